#include "util/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SplitCase
{
    const char* text;
    const char* delimiter;
    std::vector<std::string> tokens;
};

std::string Describe(const SplitCase& c)
{
    return std::string("text \"") + c.text + "\" delimiter \"" + c.delimiter + "\"";
}

const SplitCase SPLIT_CASES[] = {
    {"", ",", {}},
    {"abc", "", {}},
    {"", "", {}},
    {"x", ",", {"x"}},
    {"a,b,c", ",", {"a", "b", "c"}},
    {"a,,b", ",", {"a", "b"}},
    {",a,", ",", {"a"}},
    {",,,,", ",", {}},
    {",", ",", {}},
    {",,a,,,b,,c,,", ",", {"a", "b", "c"}},
    {"one two  three ", " ", {"one", "two", "three"}},
    {" ", " ", {}},
    {"a::b::::c", "::", {"a", "b", "c"}},
    {"::a::", "::", {"a"}},
    {"a:b::c", "::", {"a:b", "c"}},
    // Only whole copies of a long delimiter collapse; the odd colon stays with the next token.
    {"a:::b", "::", {"a", ":b"}},
    {"1,MWE=,Mg==\n", ",", {"1", "MWE=", "Mg==\n"}},
};

TEST(StringTokenizer, SplitsNormalisedTextIntoNonEmptyTokens)
{
    for (const SplitCase& c : SPLIT_CASES)
    {
        SCOPED_TRACE(Describe(c));
        StringTokenizer tok(c.text, c.delimiter);

        int expectedLeft = static_cast<int>(c.tokens.size());
        for (const std::string& expected : c.tokens)
        {
            EXPECT_EQ(tok.countTokens(), expectedLeft);
            ASSERT_TRUE(tok.hasMoreTokens());
            EXPECT_EQ(tok.nextToken(), expected);
            --expectedLeft;
        }
        EXPECT_EQ(tok.countTokens(), 0);
        EXPECT_FALSE(tok.hasMoreTokens());
        EXPECT_EQ(tok.nextToken(), "");
        EXPECT_EQ(tok.remainingString(), "");
    }
}

TEST(StringTokenizer, RemainingStringIsTheNormalisedText)
{
    StringTokenizer tok(",,a,,b,,", ",");
    EXPECT_EQ(tok.remainingString(), "a,b");
    EXPECT_EQ(tok.nextToken(), "a");
    EXPECT_EQ(tok.remainingString(), "b");
}

TEST(StringTokenizer, NextTokenWithOtherDelimiterDoesNotRenormalise)
{
    StringTokenizer tok("key=value;;other=2", ";");
    EXPECT_EQ(tok.remainingString(), "key=value;other=2");
    EXPECT_EQ(tok.nextToken("="), "key");
    EXPECT_EQ(tok.nextToken(), "value");
    // Runs of "=" were never collapsed, so the empty token between them comes out.
    StringTokenizer raw("a==b", ",");
    EXPECT_EQ(raw.nextToken("="), "a");
    EXPECT_EQ(raw.nextToken("="), "");
    EXPECT_EQ(raw.remainingString(), "b");
    // A delimiter that is not there hands out the rest.
    EXPECT_EQ(tok.nextToken("#"), "other=2");
    EXPECT_FALSE(tok.hasMoreTokens());
}

TEST(StringTokenizer, NextTokenWithEmptyDelimiterConsumesTheRest)
{
    // Must not hand out "" forever while hasMoreTokens() stays true.
    StringTokenizer tok("a,b", ",");
    EXPECT_EQ(tok.nextToken(""), "a,b");
    EXPECT_FALSE(tok.hasMoreTokens());
}

TEST(StringTokenizer, NumericTokensFollowAtoiAndAtof)
{
    StringTokenizer ints("12,-3,x,7abc", ",");
    EXPECT_EQ(ints.nextIntToken(), 12);
    EXPECT_EQ(ints.nextIntToken(), -3);
    EXPECT_EQ(ints.nextIntToken(), 0);
    EXPECT_EQ(ints.nextIntToken(), 7);
    EXPECT_EQ(ints.nextIntToken(), 0); // nothing left

    StringTokenizer floats("1.5,2e3,-0.25,abc", ",");
    EXPECT_DOUBLE_EQ(floats.nextFloatToken(), 1.5);
    EXPECT_DOUBLE_EQ(floats.nextFloatToken(), 2000.0);
    EXPECT_DOUBLE_EQ(floats.nextFloatToken(), -0.25);
    EXPECT_DOUBLE_EQ(floats.nextFloatToken(), 0.0);
    EXPECT_FALSE(floats.hasMoreTokens());
}

TEST(StringTokenizer, FilterNextTokenRemovesTheFilterFromOneToken)
{
    StringTokenizer tok("a-b--c,d-e", ",");
    EXPECT_EQ(tok.filterNextToken("-"), "abc");
    EXPECT_EQ(tok.remainingString(), "d-e"); // the rest is untouched
    EXPECT_EQ(tok.filterNextToken("--"), "d-e");
    EXPECT_EQ(tok.filterNextToken("-"), "");

    StringTokenizer nested("xaabby,z", ",");
    EXPECT_EQ(nested.filterNextToken("ab"), "xy");
    EXPECT_EQ(nested.filterNextToken(""), "z");
}

TEST(StringTokenizer, CountTokensCountsNonOverlappingOccurrences)
{
    // After normalisation "aaaa" with "aa" is empty; "xaaay" keeps one copy and an odd "a".
    StringTokenizer empty("aaaa", "aa");
    EXPECT_EQ(empty.countTokens(), 0);
    StringTokenizer odd("xaaay", "aa");
    EXPECT_EQ(odd.remainingString(), "xaaay");
    EXPECT_EQ(odd.countTokens(), 2);
    EXPECT_EQ(odd.nextToken(), "x");
    EXPECT_EQ(odd.nextToken(), "ay");
}
} // namespace
