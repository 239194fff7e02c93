#include "util/HttpUrl.h"

#include <algorithm>
#include <cctype>

#include "util/TextUtils.h"

namespace
{
// The characters that end a URL's authority; libcurl reads a backslash as a slash.
const char* const AUTHORITY_END = "/?#\\";
const char* const RESERVED_DOMAIN = "invalid";

bool IsSchemeChar(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}
} // namespace

HttpUrl::HttpUrl(std::string text) : m_text(std::move(text))
{
    // "scheme:/" starts an absolute URL; anything else is a host name (and maybe a path) to libcurl.
    const size_t colon = m_text.find(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < m_text.size() && m_text[colon + 1] == '/' &&
        std::isalpha(static_cast<unsigned char>(m_text[0])) &&
        std::all_of(m_text.begin(), m_text.begin() + static_cast<long>(colon), IsSchemeChar))
    {
        m_authority = colon + 1;
        while (m_authority < m_text.size() && (m_text[m_authority] == '/' || m_text[m_authority] == '\\'))
            ++m_authority;
    }
    const size_t end = std::min(m_text.find_first_of(AUTHORITY_END, m_authority), m_text.size());
    const std::string authority = m_text.substr(m_authority, end - m_authority);
    // The last '@' of the authority ends the login: a password may itself hold an '@'.
    const size_t at = authority.rfind('@');
    std::string hostPort = authority;
    if (at != std::string::npos)
    {
        m_loginEnd = m_authority + at;
        m_unencodedLogin = authority.find(' ') < at;
        hostPort = authority.substr(at + 1);
    }
    else if (authority.find(':') != std::string::npos && m_text.find('@', end) != std::string::npos)
    {
        // "user:pa/ss@host": the authority ends inside the password, and an '@' follows in what would be
        // the path. Read as a URL it names the host "user" and shows the rest of the password as a path.
        m_unencodedLogin = true;
    }
    if (!hostPort.empty() && hostPort[0] == '[')
    {
        const size_t close = hostPort.find(']');
        m_host = hostPort.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    else
    {
        m_host = hostPort.substr(0, hostPort.rfind(':'));
    }
    m_host = TextUtils::stringToLower(m_host);
    // A fully qualified name may end with a dot.
    if (!m_host.empty() && m_host.back() == '.')
        m_host.pop_back();
}

bool HttpUrl::IsConfigured() const
{
    if (m_host.empty() || m_host == RESERVED_DOMAIN)
        return false;
    const std::string suffix = std::string(".") + RESERVED_DOMAIN;
    return !(m_host.size() > suffix.size() &&
             m_host.compare(m_host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::string HttpUrl::WithoutLogin() const
{
    if (m_loginEnd == std::string::npos)
        return m_text;
    std::string shown = m_text;
    shown.erase(m_authority, m_loginEnd + 1 - m_authority);
    // What is left can read as a URL with a login of its own ("x@y:/z@w"): nothing shown may.
    return HttpUrl(shown).WithoutLogin();
}
