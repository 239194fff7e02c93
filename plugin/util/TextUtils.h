#ifndef TESMAR_UTIL_TEXT_UTILS_H
#define TESMAR_UTIL_TEXT_UTILS_H

#include <string>

// Text clean-up for player names and console arguments. Every function takes its texts by value and returns
// a new text.
class TextUtils
{
public:
    // Every occurrence of `from` replaced by `to`; the search resumes behind the inserted text. When `to` is
    // empty the result holds no occurrence at all, including those the removals join together ("aabb"
    // without "ab" is ""), so a forbidden sequence cannot be smuggled through by nesting it in itself.
    // An empty `from` changes nothing.
    static std::string replaceStr(std::string text, std::string from, std::string to);
    // Every byte passed through tolower (the C locale's rules).
    static std::string stringToLower(std::string text);
    // Every double quote and every carriage return removed.
    static std::string stripString(std::string text);
    // Copies text for use inside a server command line (a kick reason, a map name), dropping the characters
    // that end a command or start another: ';', carriage return and line feed. Every other character stays
    // (once those are gone a double quote can only group words). The result is cut to size - 1 characters
    // and always terminated (size > 0).
    static void cleanCommandText(const char* text, char* out, int size);
    // The URL without its user information ("http://user:pw@host/x" gives "http://host/x"), for every place
    // a URL is shown or logged. A text without a scheme is read as libcurl reads it, as host and path.
    static std::string stripUserInfo(std::string url);
    // True when a body is an HTML page in any common form ("<html>", "<HTML lang=...>", "<!DOCTYPE html>"):
    // what a web server sends in place of an answer when something in front of the script failed.
    static bool isWebPage(const std::string& body);
};

#endif
