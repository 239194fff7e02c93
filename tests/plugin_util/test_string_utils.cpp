#include "util/HttpUrl.h"
#include "util/TextUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct ReplaceCase
{
    std::string text;
    std::string from;
    std::string to;
    std::string expected;
};

TEST(TextUtils, ReplaceStr)
{
    const ReplaceCase cases[] = {
        {"hello world", "o", "0", "hell0 w0rld"},
        {"aaa", "a", "", ""},
        {"no match", "z", "", "no match"},
        {"", "a", "", ""},
        {std::string("Pl\x07"
                     "ay\x07"
                     "er\x07",
                     9),
         "\x07", "", "Player"},
        // Removing "ab" from the middle of "aabb" joins a new "ab"; it goes too.
        {"aabb", "ab", "", ""},
        {"xaaabbbx", "ab", "", "xx"},
        {"abcabc", "abc", "", ""},
        {"[[x]]", "[]", "", "[[x]]"},
        // The search resumes behind a non-empty replacement, even one that contains the searched text.
        {"abc", "b", "bb", "abbc"},
        {"aaaa", "aa", "a", "aa"},
        // An empty search text matches nothing.
        {"abc", "", "x", "abc"},
        {"abc", "", "", "abc"},
    };
    for (const ReplaceCase& c : cases)
    {
        SCOPED_TRACE("text \"" + c.text + "\" from \"" + c.from + "\" to \"" + c.to + "\"");
        EXPECT_EQ(TextUtils::replaceStr(c.text, c.from, c.to), c.expected);
    }
}

TEST(TextUtils, StringToLowerChangesOnlyAsciiLetters)
{
    EXPECT_EQ(TextUtils::stringToLower("ESEA"), "esea");
    EXPECT_EQ(TextUtils::stringToLower("MiXeD 123 _-!"), "mixed 123 _-!");
    EXPECT_EQ(TextUtils::stringToLower(""), "");
    // Bytes above 127 (and a zero byte) go through unchanged in the C locale.
    const std::string high("A\xc4\0Z", 4);
    EXPECT_EQ(TextUtils::stringToLower(high), std::string("a\xc4\0z", 4));
}

TEST(TextUtils, StripStringRemovesQuotesAndCarriageReturns)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"esea\"\r", "esea"}, {"a\"b\"c", "abc"},           {"\r\n", "\n"},
        {"\"\"\r\r", ""},       {"plain text", "plain text"}, {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextUtils::stripString(c.text), c.expected);
    }
}

TEST(TextUtils, CleanCommandTextDropsOnlyCommandSeparatorsAndCuts)
{
    const struct
    {
        const char* in;
        int size;
        const char* out;
    } cases[] = {
        {"bye;quit", 64, "byequit"},
        {"say \"hi\"\nquit\r", 64, "say \"hi\"quit"},
        {"must be set to at least \"66\"\n", 64, "must be set to at least \"66\""},
        {"plain reason, with (punctuation)!", 64, "plain reason, with (punctuation)!"},
        {"abcdef", 4, "abc"},
        {";;;", 8, ""},
    };
    for (const auto& c : cases)
    {
        char out[64];
        TextUtils::cleanCommandText(c.in, out, c.size);
        EXPECT_STREQ(c.out, out) << "input \"" << c.in << "\"";
    }
}

TEST(TextUtils, StripUserInfoLeavesNoCredentialsInAUrl)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://user:pw@auth.example.org/tesmar.php", "http://auth.example.org/tesmar.php"},
        {"https://user@auth.example.org:8443/a?b=1", "https://auth.example.org:8443/a?b=1"},
        {"HTTP://u:p%40ss@host", "HTTP://host"},
        {"http://u:p@ss@host/x", "http://host/x"},
        {"user:pw@host/auth.php", "host/auth.php"},
        {"http://u:p@host?next=a@b", "http://host?next=a@b"},
        {"http://host/path@with/at", "http://host/path@with/at"},
        {"http://host#frag@x", "http://host#frag@x"},
        {"http://[::1]:80/auth", "http://[::1]:80/auth"},
        {"thesgl", "thesgl"},
        {"", ""},
        {"@", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, TextUtils::stripUserInfo(c.in)) << "input \"" << c.in << "\"";
}

// What a URL names and whether a login in it can be told from its host and path.
TEST(HttpUrl, HostLoginAndWhetherItNamesAnyone)
{
    const struct
    {
        const char* in;
        const char* host;
        bool configured;
        bool unencodedLogin;
    } cases[] = {
        {"http://auth.example.org/tesmar.php", "auth.example.org", true, false},
        {"https://u:Pa%2Fss1@Auth.Example.ORG.:8443/a", "auth.example.org", true, false},
        {"http://[::1]:80/auth", "::1", true, false},
        {"127.0.0.1:9/auth.php", "127.0.0.1", true, false},
        {"http://update.tesmar.invalid", "update.tesmar.invalid", false, false},
        {"http://boe.auth.tesmar.INVALID./auth.php", "boe.auth.tesmar.invalid", false, false},
        {"http://invalid/x", "invalid", false, false},
        {"http://notinvalid/x", "notinvalid", true, false},
        {"http://:80/auth.php", "", false, false},
        {"http://u:p@/auth.php", "", false, false},
        {"", "", false, false},
        // A '/', '?', '#' or '\\' in a password ends the authority inside it; a space splits the words.
        {"http://leagueuser:Pa/ss1@127.0.0.1:9/auth.php", "leagueuser", true, true},
        {"http://u:Pa?ss@host/x", "u", true, true},
        {"http://u:Pa#ss@host/x", "u", true, true},
        {"http://u:Pa\\ss@host/x", "u", true, true},
        {"http://u:Pa ss@host/x", "host", true, true},
        {"http://u:Pa ss/x@host/x", "u", true, true},
        // An '@' in the path of a URL without a login is only refused beside a port.
        {"http://host/path@with/at", "host", true, false},
        {"http://host:8080/path@with/at", "host", true, true},
    };
    for (const auto& c : cases)
    {
        const HttpUrl url(c.in);
        EXPECT_EQ(c.host, url.Host()) << "input \"" << c.in << "\"";
        EXPECT_EQ(c.configured, url.IsConfigured()) << "input \"" << c.in << "\"";
        EXPECT_EQ(c.unencodedLogin, url.HasUnencodedLogin()) << "input \"" << c.in << "\"";
    }
}

TEST(TextUtils, WebPagesInTheFormsServersWriteThem)
{
    const struct
    {
        const char* body;
        bool page;
    } cases[] = {
        {"<html><body>500</body></html>", true},
        {"<!DOCTYPE html>\n<html lang=\"en-US\">\n<head></head>", true},
        {"<!doctype HTML><title>x</title>", true},
        {"\r\n<HTML>\n<BODY>Bad Gateway</BODY></HTML>", true},
        {"<html\n>", true},
        {"<html", true},
        {"1,VGVhbQ==", false},
        {"<htmlx>", false},
        {"html", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.page, TextUtils::isWebPage(c.body)) << "body \"" << c.body << "\"";
}
} // namespace
