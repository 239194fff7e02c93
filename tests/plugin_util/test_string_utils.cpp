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
} // namespace
