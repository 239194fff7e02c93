#include "util/TextUtils.h"

#include <algorithm>
#include <cctype>

std::string TextUtils::replaceStr(std::string text, std::string from, std::string to)
{
    // An empty search text matches everywhere; with an empty replacement the search would never advance.
    if (from.empty())
        return text;

    std::string::size_type pos = text.find(from);
    while (pos != std::string::npos)
    {
        text.replace(pos, from.size(), to);
        // Step back far enough that an occurrence closed by the removal (its head before `pos`) is found.
        const std::string::size_type resume =
            to.empty() ? (pos >= from.size() - 1 ? pos - (from.size() - 1) : 0) : pos + to.size();
        pos = text.find(from, resume);
    }
    return text;
}

std::string TextUtils::stringToLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string TextUtils::stripString(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

void TextUtils::cleanCommandText(const char* text, char* out, int size)
{
    if (!out || size <= 0)
        return;
    int written = 0;
    for (const char* p = text ? text : ""; *p && written < size - 1; ++p)
    {
        if (*p == ';' || *p == '\r' || *p == '\n')
            continue;
        out[written++] = *p;
    }
    out[written] = '\0';
}

std::string TextUtils::stripUserInfo(std::string url)
{
    // "scheme:/" starts an absolute URL; anything else is a host name (and maybe a path) to libcurl.
    size_t authority = 0;
    const size_t colon = url.find(':');
    const auto isSchemeChar = [](unsigned char c)
    { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
    if (colon != std::string::npos && colon > 0 && colon + 1 < url.size() && url[colon + 1] == '/' &&
        std::isalpha(static_cast<unsigned char>(url[0])) &&
        std::all_of(url.begin(), url.begin() + static_cast<long>(colon), isSchemeChar))
    {
        authority = colon + 1;
        while (authority < url.size() && (url[authority] == '/' || url[authority] == '\\'))
            ++authority;
    }
    const size_t end = std::min(url.find_first_of("/?#\\", authority), url.size());
    // The last '@' before the host: a password may itself hold an '@'.
    const size_t at = url.find_last_of('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= authority && at < end)
        url.erase(authority, at + 1 - authority);
    return url;
}
