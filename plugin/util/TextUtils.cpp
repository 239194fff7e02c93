/*
 * Implements the text helpers; stripUserInfo hands its URL to HttpUrl, and the rest work on the
 * text alone.
 */
#include "util/TextUtils.h"

#include <algorithm>
#include <cctype>

#include "util/HttpUrl.h"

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
    // Stopping at size - 1 keeps the terminator written below inside out.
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
    return HttpUrl(std::move(url)).WithoutLogin();
}

bool TextUtils::isWebPage(const std::string& body)
{
    // Searching a lowered copy makes both tests case-insensitive.
    const std::string lower = stringToLower(body);
    if (lower.find("<!doctype html") != std::string::npos)
        return true;
    for (size_t at = lower.find("<html"); at != std::string::npos; at = lower.find("<html", at + 1))
    {
        // The 5 is the length of "<html". The next character must be the end of the text, a '>' or
        // whitespace, so a longer tag such as "<htmlx" does not count.
        const size_t behind = at + 5;
        if (behind == lower.size() || lower[behind] == '>' ||
            std::isspace(static_cast<unsigned char>(lower[behind])))
            return true;
    }
    return false;
}
