#pragma once
// What an admin reads when a transfer fails: libcurl's own text, and where that text alone does not say
// what happened (an alert code of the TLS library, a bit mask, nothing at all), what it means and what to
// change. Everything that knows the TLS library's texts and codes is in one table here.
#include <cstddef>
#include <curl/curl.h>
#include <string>

class TransferError
{
public:
    // A transfer that ended with a libcurl error. errorText is libcurl's error buffer (may be empty);
    // limit is the most the owner takes in, overLimit whether its writer stopped there.
    static std::string Describe(CURLcode code, const char* errorText, size_t limit, bool overLimit);
    // A transfer that completed with an HTTP status that is not 2xx; redirect is where a 3xx points
    // (null or empty when it names nothing).
    static std::string DescribeStatus(long status, const char* redirect);
};
