#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Standard encoder with padding, only for round trips in this test.
std::string EncodeForTest(const std::string& bytes)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned int group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? ALPHABET[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return out;
}

struct DecodeCase
{
    std::string encoded;
    std::string expected;
};

TEST(Base64, Decode)
{
    const DecodeCase cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"SGVsbG8sIFdvcmxkIQ==", "Hello, World!"},
        {"SGVsbG8sIFdvcmxkIQ", "Hello, World!"},
        // Tails of three and two characters, with and without their padding.
        {"TWE=", "Ma"},
        {"TWE", "Ma"},
        {"TQ==", "M"},
        {"TQ", "M"},
        // A single pending character is not a byte.
        {"TWFuT", "Man"},
        {"T", ""},
        // Decoding stops at the first "=" or character outside the alphabet.
        {" TWFu", ""},
        {"TWFu\nTWFu", "Man"},
        {"TWFu\r\n", "Man"},
        {"TW=Fu", "M"},
        {"TWFu,TWFu", "Man"},
        {"-_-_", ""},
        {"TWFu-_", "Man"},
        // Zero bytes are data, not terminators.
        {"AAEA", std::string("\0\x01\0", 3)},
        {"AAAA", std::string(3, '\0')},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE("encoded \"" + c.encoded + "\"");
        EXPECT_EQ(base64_decode(c.encoded), c.expected);
    }
}

TEST(Base64, RoundTripsEveryByteValueWithAndWithoutPadding)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);

    // Every length up to a few groups, so each tail length meets every position.
    for (std::size_t length = 0; length <= 256; ++length)
    {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string original = bytes.substr(256 - length);
        const std::string encoded = EncodeForTest(original);
        EXPECT_EQ(base64_decode(encoded), original);
        const std::string unpadded = encoded.substr(0, encoded.find('='));
        EXPECT_EQ(base64_decode(unpadded), original);
    }
}
} // namespace
