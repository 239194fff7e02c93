// The pieces of the network services that need no peer: module file names, version tags, and the
// bounded write targets of a transfer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "net/HttpTransfer.h"
#include "net/TSUpdater.h"

namespace
{
TEST(UpdateInstall, OnlyAPlainModuleNameMayBeRemovedByTheRecord)
{
    const struct
    {
        const char* name;
        bool valid;
    } rows[] = {
        {"tesmar_i486.so", true},
        {"tesmar46_i486.so", true},
        {"tesmar45rc1_i486.so", true},
        {"tesma_i486.so", false},
        {"Tesmar_i486.so", false},
        {"tesmar_i486.sox", false},
        {"tesmar_i486", false},
        {"tesmar/_i486.so", false},
        {"tesmar\\_i486.so", false},
        {"tesmar.._i486.so", false},
        {"tesmar_i486.so/", false},
        {"", false},
        // Length limits: more than 9 and fewer than 24 characters.
        {"tesmar123456789_i486.so", true},
        {"tesmar1234567890_i486.so", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.valid, TSUpdater::IsValidTesmarFile(row.name)) << '"' << row.name << '"';
}

TEST(UpdateInstall, VersionTagDropsDotsAndLowersLetters)
{
    EXPECT_EQ("45rc1", TSUpdater::ParseVersionNumber("4.5RC1"));
    EXPECT_EQ("46", TSUpdater::ParseVersionNumber("4.6"));
    EXPECT_EQ("", TSUpdater::ParseVersionNumber("..."));
    EXPECT_EQ("4/x", TSUpdater::ParseVersionNumber("4./X"));
}

TEST(TransferTargets, TextBodyStopsAtItsLimit)
{
    std::string body;
    BoundedText sink{&body, 8};
    char data[] = "abcdefgh";
    EXPECT_EQ(5u, HttpTransfer::NetWriter(data, 1, 5, &sink));
    EXPECT_EQ(3u, HttpTransfer::NetWriter(data, 1, 3, &sink));
    // One byte more than the limit is a write error, and nothing of it is kept.
    EXPECT_EQ(0u, HttpTransfer::NetWriter(data, 1, 1, &sink));
    EXPECT_EQ("abcdeabc", body);
    EXPECT_EQ(0u, HttpTransfer::NetWriter(data, 1, 1, nullptr));
}

TEST(TransferTargets, DownloadOpensItsFileOnTheFirstBytesTakesASliceAPollAndStopsAtTheLimit)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tesmar-net-unit-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    DownloadableFile target;
    target.fileName = (dir / "tesmar46_i486.so").string();
    std::filesystem::remove(target.fileName);
    char data[] = "module";
    EXPECT_EQ(6u, TSUpdater::NetFileWriter(data, 1, 6, &target));
    ASSERT_NE(nullptr, target.stream);
    target.written = TS_UPDATER_MAX_DOWNLOAD_BYTES - 2;
    EXPECT_EQ(0u, TSUpdater::NetFileWriter(data, 1, 3, &target));
    std::fclose(target.stream);
    EXPECT_EQ(6u, std::filesystem::file_size(target.fileName));

    // Once a poll's slice is taken, the writer holds further bytes back (libcurl keeps them) until the next
    // poll starts a new slice.
    target.stream = std::fopen(target.fileName.c_str(), "wb");
    ASSERT_NE(nullptr, target.stream);
    target.written = 0;
    std::string block(CURL_MAX_WRITE_SIZE, 'm');
    size_t taken = 0;
    while (TSUpdater::NetFileWriter(&block[0], 1, block.size(), &target) == block.size())
        taken += block.size();
    EXPECT_EQ(static_cast<size_t>(CURL_WRITEFUNC_PAUSE), TSUpdater::NetFileWriter(&block[0], 1, 1, &target));
    EXPECT_GE(taken, static_cast<size_t>(TS_UPDATER_DOWNLOAD_SLICE_BYTES));
    EXPECT_LT(taken, TS_UPDATER_DOWNLOAD_SLICE_BYTES + block.size());
    target.slice = 0;
    EXPECT_EQ(block.size(), TSUpdater::NetFileWriter(&block[0], 1, block.size(), &target));
    std::fclose(target.stream);
    EXPECT_EQ(taken + block.size(), std::filesystem::file_size(target.fileName));

    DownloadableFile unwritable;
    unwritable.fileName = (dir / "missing-dir" / "tesmar46_i486.so").string();
    EXPECT_EQ(0u, TSUpdater::NetFileWriter(data, 1, 6, &unwritable));
    std::filesystem::remove_all(dir);
}
} // namespace
