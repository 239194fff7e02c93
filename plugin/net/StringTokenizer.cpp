#include "StringTokenizer.h"

#include "ts_string_utils.h"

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

    // Keep the first copy of every run and drop the copies that follow it directly.
    std::string::size_type pos = m_tokenStr.find(m_delimiter);
    while (pos != std::string::npos)
    {
        const std::string::size_type behind = pos + delimLen;
        while (m_tokenStr.compare(behind, delimLen, m_delimiter) == 0)
            m_tokenStr.erase(behind, delimLen);
        pos = m_tokenStr.find(m_delimiter, behind);
    }

    if (m_tokenStr.compare(0, delimLen, m_delimiter) == 0)
        m_tokenStr.erase(0, delimLen);

    // A delimiter that ends exactly at the end of the text is the last occurrence there is.
    if (m_tokenStr.size() >= delimLen &&
        m_tokenStr.compare(m_tokenStr.size() - delimLen, delimLen, m_delimiter) == 0)
        m_tokenStr.erase(m_tokenStr.size() - delimLen);
}

int StringTokenizer::countTokens() const
{
    if (m_tokenStr.empty())
        return 0;

    int count = 0;
    std::string::size_type pos = m_tokenStr.find(m_delimiter);
    while (pos != std::string::npos)
    {
        ++count;
        pos = m_tokenStr.find(m_delimiter, pos + m_delimiter.size());
    }
    return count + 1;
}

bool StringTokenizer::hasMoreTokens() const
{
    return !m_tokenStr.empty();
}

std::string StringTokenizer::nextToken()
{
    return nextToken(m_delimiter);
}

std::string StringTokenizer::nextToken(const std::string& delimiter)
{
    if (m_tokenStr.empty())
        return "";

    // An empty delimiter would be "found" at the start forever and hand out "" without consuming anything,
    // so a caller looping on hasMoreTokens() would never finish.
    const std::string::size_type pos = delimiter.empty() ? std::string::npos : m_tokenStr.find(delimiter);
    if (pos == std::string::npos)
    {
        std::string token;
        token.swap(m_tokenStr);
        return token;
    }

    std::string token = m_tokenStr.substr(0, pos);
    m_tokenStr.erase(0, pos + delimiter.size());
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
    return m_tokenStr;
}

std::string StringTokenizer::filterNextToken(const std::string& filter)
{
    return TSStrUtils::replaceStr(nextToken(), filter, "");
}
