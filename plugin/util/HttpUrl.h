#pragma once
// A URL as an admin types it or the build fixes it, read just far enough to know where it points and
// whether it carries a login. libcurl does the real parsing; this only decides what may be sent and shown.
#include <string>

class HttpUrl
{
public:
    // A text without "scheme://" is read as libcurl reads it: host, then path.
    explicit HttpUrl(std::string text);

    // The host name or address, lower case, without port or brackets; "" when there is none.
    const std::string& Host() const { return m_host; }
    // False when the host is empty or under the reserved ".invalid" domain, which never resolves: the URL
    // names nobody, and nothing is looked up or sent for it.
    bool IsConfigured() const;
    // True when a login in the text holds a '/', '?', '#', '\' or space that was not percent-encoded. Such
    // a text splits the password between host and path, so any part of it could end up shown; it is
    // refused whole.
    bool HasUnencodedLogin() const { return m_unencodedLogin; }
    // The text without its login, for every place a URL is shown or logged.
    std::string WithoutLogin() const;

private:
    std::string m_text;
    size_t m_authority = 0;
    // Where the login ends (its '@'); npos when there is none.
    size_t m_loginEnd = std::string::npos;
    std::string m_host;
    bool m_unencodedLogin = false;
};
