/*
 * Checks the MD5 routines for strings, files, incremental contexts and hex printing. They are
 * compared against the RFC 1321 suite and against fixed digests of patterned bytes, whose lengths
 * straddle padding, block and file-read boundaries. File tests write into a private temporary
 * directory that TempDir deletes afterwards. Functions that return a char* hand it to TakeText,
 * which frees it with delete[] and turns a null result into "<null>" so a comparison fails
 * readably.
 */
#include "util/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Digest
{
    const char* text;
    const char* hex;
};

// The test suite of RFC 1321, appendix A.5.
const Digest RFC1321_SUITE[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Length of a PatternBytes input and its expected lowercase hex digest.
struct PatternDigest
{
    std::size_t length;
    const char* hex;
};

// Digests of PatternBytes(length) from an independent implementation. The lengths sit on both sides of
// the padding boundary (56 bytes mod 64), the block size and the 1024-byte file read size.
const PatternDigest PATTERN_DIGESTS[] = {
    {0, "d41d8cd98f00b204e9800998ecf8427e"},    {1, "89e74e640b8c46257a29de0616794d5d"},
    {55, "852e13533f66e414bbbbb3348de4f81f"},   {56, "98e8cb3457434649644b5fe9f4e5e4fa"},
    {63, "c9803ddca3b148d91d5f214be64197d4"},   {64, "bc00c8534af1e5aef0ede584d8ad5bc3"},
    {65, "4e114d3e0baf5ace365e0552a3273291"},   {119, "e0c0cb3cbc027ba4d5a6c983754f2dc1"},
    {120, "3d7a96a57e721a4e2c2cbe55937e10e2"},  {1023, "2e23427f01b25690e19edb85ca0da263"},
    {1024, "15ee510138a80d0470331212a023ab66"}, {1025, "642ef7bb1127b54d5199d7fa562c1cfa"},
    {3000, "0e28af5811d6c6890e51fba9f03856bd"},
};

// Every byte value occurs, zero included, so a reader that stops at a zero byte is caught.
std::vector<unsigned char> PatternBytes(std::size_t length)
{
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + 7) % 256);
    return bytes;
}

std::string TakeText(char* text)
{
    // Owns the returned buffer whether or not the comparison that follows passes.
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, hence the writable, terminated copy
        // below. On failure m_path stays empty and IsValid is false.
        std::string pattern = ::testing::TempDir() + "plugin_util_md5_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            m_path = buffer.data();
    }
    ~TempDir()
    {
        // Files are removed first because rmdir removes only an empty directory.
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }

    bool IsValid() const { return !m_path.empty(); }

    // Writes the bytes to a new file in the directory and returns its path ("" when writing failed).
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = m_path + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return "";
        // Recorded before writing, so a file whose write fails is still removed by the destructor.
        m_files.push_back(path);
        // An empty vector skips fwrite and counts as written.
        const bool written =
            bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose is checked too, because buffered data can fail to reach the file only when it is
        // closed.
        return (std::fclose(file) == 0 && written) ? path : "";
    }

    // Builds the path without creating anything. An empty name gives the directory itself, which
    // UnreadableFileGivesNoDigest uses.
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

TEST(Md5, StringDigestsMatchRfc1321Suite)
{
    for (const Digest& d : RFC1321_SUITE)
    {
        SCOPED_TRACE(d.text);
        // MD5String takes a non-const char*, so it gets a terminated copy instead of the literal.
        std::vector<char> mutableText(d.text, d.text + std::strlen(d.text) + 1);
        EXPECT_EQ(TakeText(MD5String(mutableText.data())), d.hex);
        EXPECT_EQ(MD5StringHex(d.text), d.hex);
    }
}

TEST(Md5, FileDigestsMatchRfc1321Suite)
{
    TempDir dir;
    ASSERT_TRUE(dir.IsValid());
    int n = 0;
    for (const Digest& d : RFC1321_SUITE)
    {
        SCOPED_TRACE(d.text);
        const std::string path = dir.Write("rfc" + std::to_string(n++),
                                           std::vector<unsigned char>(d.text, d.text + std::strlen(d.text)));
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(TakeText(MD5File(path.c_str())), d.hex);
        EXPECT_EQ(MD5FileHex(path.c_str()), d.hex);
    }
}

TEST(Md5, FileDigestsAcrossBlockBoundaries)
{
    TempDir dir;
    ASSERT_TRUE(dir.IsValid());
    for (const PatternDigest& d : PATTERN_DIGESTS)
    {
        SCOPED_TRACE("file of " + std::to_string(d.length) + " bytes");
        const std::string path = dir.Write("pattern" + std::to_string(d.length), PatternBytes(d.length));
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(TakeText(MD5File(path.c_str())), d.hex);
    }
}

TEST(Md5, UnreadableFileGivesNoDigest)
{
    TempDir dir;
    ASSERT_TRUE(dir.IsValid());
    // A missing file gives null from MD5File and an empty string from MD5FileHex.
    EXPECT_EQ(MD5File(dir.Path("missing").c_str()), nullptr);
    EXPECT_EQ(MD5FileHex(dir.Path("missing").c_str()), "");
    EXPECT_EQ(MD5File(nullptr), nullptr);
    // A directory opens on Linux but fails on the first read; that must not pass for an empty file.
    EXPECT_EQ(MD5File(dir.Path("").c_str()), nullptr);
}

TEST(Md5, IncrementalUpdatesMatchOneShot)
{
    // Feeding the same bytes in uneven pieces exercises the partial-block buffer.
    const std::size_t pieceSizes[] = {1, 3, 55, 63, 64, 65, 200};
    const std::vector<unsigned char> bytes = PatternBytes(3000);
    // Every piece size must reach the same digest as the 3000-byte entry of PATTERN_DIGESTS,
    // whether pieces fill, straddle or exactly match 64-byte blocks.
    for (std::size_t piece : pieceSizes)
    {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        md5 context;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
        {
            const std::size_t n = std::min(piece, bytes.size() - at);
            context.Update(bytes.data() + at, static_cast<unsigned int>(n));
        }
        context.Finalize();
        EXPECT_EQ(DigestHex(context.Digest()), "0e28af5811d6c6890e51fba9f03856bd");
    }
}

TEST(Md5, FinalizeIsFinal)
{
    md5 context;
    const unsigned char abc[] = {'a', 'b', 'c'};
    context.Update(abc, 3);
    context.Finalize();
    // Update and Finalize after the first Finalize must leave the digest of "abc" unchanged.
    context.Update(abc, 3);
    context.Finalize();
    EXPECT_EQ(TakeText(PrintMD5(context.Digest())), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, PrintMD5FormatsEveryByteAsTwoLowerCaseDigits)
{
    // Bytes chosen at each place where the hex digits change: 0x09/0x0a, 0x0f/0x10, 0x7f/0x80,
    // plus 0x00 and 0xff, so a missing leading zero or uppercase letter shows.
    unsigned char digest[16] = {0x00, 0x01, 0x09, 0x0a, 0x0f, 0x10, 0x7f, 0x80,
                                0xa0, 0xab, 0xcd, 0xef, 0xf0, 0xfe, 0xff, 0x5c};
    EXPECT_EQ(TakeText(PrintMD5(digest)), "0001090a0f107f80a0abcdeff0feff5c");
    EXPECT_EQ(DigestHex(digest), "0001090a0f107f80a0abcdeff0feff5c");
    // A null digest gives a null string.
    EXPECT_EQ(PrintMD5(nullptr), nullptr);
}
} // namespace
