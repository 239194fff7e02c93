#include "TSStrUtils.h"

#include <algorithm>
#include <cctype>

std::string TSStrUtils::replaceStr(std::string text, std::string from, std::string to)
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

std::string TSStrUtils::stringToLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string TSStrUtils::stripString(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

void TSStrUtils::cleanCommandText(const char* text, char* out, int size)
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
