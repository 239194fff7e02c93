#include "util/StringTokenizer.h"

#include "util/TextUtils.h"

#include <cstdlib>

StringTokenizer::StringTokenizer(const std::string& text, const std::string& delimiter)
{
    if (text.empty() || delimiter.empty())
        return;

    m_tokenStr = text;
    m_delimiter = delimiter;
    Normalise();
}

void StringTokenizer::Normalise()
{
    const std::string::size_type delimLen = m_delimiter.size();

    // Keep the first copy of every run and drop the copies that follow it directly. Built in one pass: the
    // text can come from a peer, and erasing copy after copy in place costs the square of its length.
    std::string normal;
    normal.reserve(m_tokenStr.size());
    std::string::size_type from = 0;
    for (std::string::size_type pos = m_tokenStr.find(m_delimiter); pos != std::string::npos;
         pos = m_tokenStr.find(m_delimiter, from))
    {
        normal.append(m_tokenStr, from, pos + delimLen - from);
        from = pos + delimLen;
        while (m_tokenStr.compare(from, delimLen, m_delimiter) == 0)
            from += delimLen;
    }
    normal.append(m_tokenStr, from, std::string::npos);

    std::string::size_type begin = 0;
    std::string::size_type end = normal.size();
    if (normal.compare(0, delimLen, m_delimiter) == 0)
        begin = delimLen;
    // A delimiter that ends exactly at the end of the text is the last occurrence there is.
    if (end - begin >= delimLen && normal.compare(end - delimLen, delimLen, m_delimiter) == 0)
        end -= delimLen;
    m_tokenStr = normal.substr(begin, end - begin);
}

int StringTokenizer::countTokens() const
{
    if (!hasMoreTokens())
        return 0;

    int count = 0;
    std::string::size_type pos = m_tokenStr.find(m_delimiter, m_pos);
    while (pos != std::string::npos)
    {
        ++count;
        pos = m_tokenStr.find(m_delimiter, pos + m_delimiter.size());
    }
    return count + 1;
}

bool StringTokenizer::hasMoreTokens() const
{
    return m_pos < m_tokenStr.size();
}

std::string StringTokenizer::nextToken()
{
    return nextToken(m_delimiter);
}

std::string StringTokenizer::nextToken(const std::string& delimiter)
{
    if (!hasMoreTokens())
        return "";

    // An empty delimiter would be "found" at the start forever and hand out "" without consuming anything,
    // so a caller looping on hasMoreTokens() would never finish.
    const std::string::size_type pos =
        delimiter.empty() ? std::string::npos : m_tokenStr.find(delimiter, m_pos);
    if (pos == std::string::npos)
    {
        std::string token = m_tokenStr.substr(m_pos);
        m_pos = m_tokenStr.size();
        return token;
    }

    std::string token = m_tokenStr.substr(m_pos, pos - m_pos);
    m_pos = pos + delimiter.size();
    return token;
}

int StringTokenizer::nextIntToken()
{
    return std::atoi(nextToken().c_str());
}

double StringTokenizer::nextFloatToken()
{
    return std::atof(nextToken().c_str());
}

std::string StringTokenizer::remainingString() const
{
    return hasMoreTokens() ? m_tokenStr.substr(m_pos) : std::string();
}

std::string StringTokenizer::filterNextToken(const std::string& filter)
{
    return TextUtils::replaceStr(nextToken(), filter, "");
}
