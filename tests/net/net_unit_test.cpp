// The pieces of the network services that need no peer: module file names, version tags, the bounded
// write targets of a transfer, the CA store HTTPS peers are verified against, and files replaced through
// the engine's file system with its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/file_system.h"
#include "net/CaStore.h"
#include "net/HttpTransfer.h"
#include "net/ReplacementFile.h"
#include "net/TSUpdater.h"
#include "net/TransferError.h"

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

TEST(UpdateInstall, AnOfferedTagIsAcceptedExactlyWhenItsModuleCouldBeRemoved)
{
    // Tags of every length around the limit, and characters that are no tag.
    for (const std::string tag : {"4", "46", "45rc1", "123456789", "1234567890", "1234567890123456", "4-6",
                                  "4_6", "4A", "4.6", "4/6", "\x01"})
    {
        EXPECT_EQ(TSUpdater::IsModuleTag(tag), TSUpdater::IsValidTesmarFile(TSUpdater::ModuleFileName(tag)))
            << '"' << tag << '"';
    }
    EXPECT_TRUE(TSUpdater::IsModuleTag("123456789"));
    EXPECT_FALSE(TSUpdater::IsModuleTag("1234567890"));
    EXPECT_FALSE(TSUpdater::IsModuleTag(""));
    EXPECT_EQ("tesmar46_i486.so", TSUpdater::ModuleFileName("46"));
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

// The store is found as the host's OpenSSL clients find it: the environment first, then the first bundle
// of the usual places; a store the admin names is kept even when unusable, and no store at all is said.
// A failure says what happened and what to change where libcurl's text alone does not, and never shows a
// login from a URL the server sent.
TEST(TransferTargets, FailuresAreDescribedSoAnAdminCanAct)
{
    const size_t cap = 64u * 1024u * 1024u;
    const struct
    {
        const char* row;
        CURLcode code;
        const char* text;
        bool overLimit;
        std::vector<std::string> says;
    } rows[] = {
        {"a peer that speaks only TLS 1.3",
         CURLE_SSL_CONNECT_ERROR,
         "ssl_handshake returned - mbedTLS: (-0x7780) SSL - A fatal alert message was received from our peer",
         false,
         {"fatal alert", "may accept only TLS 1.3"}},
        {"a weak key",
         CURLE_PEER_FAILED_VERIFICATION,
         "Cert verify failed: flags 0x10000",
         false,
         {"flags 0x10000", "RSA key under 2048 bits", "SHA-1 signature"}},
        {"two reasons at once",
         CURLE_PEER_FAILED_VERIFICATION,
         "Cert verify failed: flags 0x4008",
         false,
         {"SHA-1 or older", "not signed by a CA this server trusts"}},
        {"the writer's cap",
         CURLE_WRITE_ERROR,
         "Failure writing output to destination",
         true,
         {"larger than the 64 MiB"}},
        {"an announced length over the cap",
         CURLE_FILESIZE_EXCEEDED,
         "Maximum file size exceeded",
         false,
         {"larger than the 64 MiB"}},
        {"a write error of the disk",
         CURLE_WRITE_ERROR,
         "Failure writing output to destination",
         false,
         {"Failure writing output to destination"}},
        {"an empty buffer", CURLE_URL_MALFORMAT, "", false, {"the URL is not valid"}},
        {"a text already clear",
         CURLE_COULDNT_CONNECT,
         "Failed to connect to 127.0.0.1 port 9",
         false,
         {"Failed to connect to 127.0.0.1 port 9"}},
    };
    for (const auto& row : rows)
    {
        const std::string text = TransferError::Describe(row.code, row.text, cap, row.overLimit);
        for (const std::string& part : row.says)
            EXPECT_NE(std::string::npos, text.find(part)) << row.row << ": " << text;
    }
    const std::string redirect =
        TransferError::DescribeStatus(302, "https://league:s3cret@mirror.example.org/x");
    EXPECT_NE(std::string::npos, redirect.find("redirect (HTTP 302) to https://mirror.example.org/x"))
        << redirect;
    EXPECT_EQ(std::string::npos, redirect.find("s3cret")) << redirect;
    EXPECT_NE(std::string::npos, TransferError::DescribeStatus(502, nullptr).find("HTTP 502"));
}

TEST(CaStore, EnvironmentFirstThenTheFirstBundleThatExists)
{
    // What exists on the pretended host: "f:<path>" a readable file, "d:<path>" a readable directory.
    const std::string debian = "/etc/ssl/certs/ca-certificates.crt";
    const std::string redHat = "/etc/pki/tls/certs/ca-bundle.crt";
    const std::string suse = "/etc/ssl/ca-bundle.pem";
    const struct
    {
        const char* certFile;
        const char* certDir;
        std::vector<std::string> existing;
        std::string file;
        std::string directory;
        const char* problem; // a text the log line holds; null: no line
    } rows[] = {
        {nullptr, nullptr, {"f:" + debian, "f:" + redHat}, debian, "", nullptr},
        {nullptr, nullptr, {"f:" + suse, "f:" + redHat}, redHat, "", nullptr},
        {nullptr, nullptr, {"f:" + suse}, suse, "", nullptr},
        {"", "", {"f:" + suse}, suse, "", nullptr},
        {"/srv/ca.pem", nullptr, {"f:/srv/ca.pem", "f:" + debian}, "/srv/ca.pem", "", nullptr},
        {nullptr, "/srv/certs", {"d:/srv/certs", "f:" + debian}, "", "/srv/certs", nullptr},
        {"/srv/ca.pem",
         "/srv/certs",
         {"f:/srv/ca.pem", "d:/srv/certs"},
         "/srv/ca.pem",
         "/srv/certs",
         nullptr},
        // Named but unusable: kept (its transfers fail), never replaced by a bundle the admin did not choose.
        {"/srv/missing.pem",
         nullptr,
         {"f:" + debian},
         "/srv/missing.pem",
         "",
         "SSL_CERT_FILE names /srv/missing.pem"},
        {"/srv/certs", nullptr, {"d:/srv/certs"}, "/srv/certs", "", "SSL_CERT_FILE names /srv/certs"},
        {nullptr, "/srv/ca.pem", {"f:/srv/ca.pem"}, "", "/srv/ca.pem", "SSL_CERT_DIR names /srv/ca.pem"},
        {nullptr, nullptr, {}, "", "", "No CA certificate store found"},
        // A directory where a bundle should be is no bundle.
        {nullptr, nullptr, {"d:" + debian}, "", "", "No CA certificate store found"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.certFile ? row.certFile : "(unset)") + " " +
                     (row.certDir ? row.certDir : "(unset)"));
        CaStore store;
        const std::string problem = store.Locate(
            [&](const char* name) -> const char*
            {
                const std::string variable = name;
                return variable == "SSL_CERT_FILE"  ? row.certFile
                       : variable == "SSL_CERT_DIR" ? row.certDir
                                                    : nullptr;
            },
            [&](const std::string& path, bool isFile)
            {
                const std::string entry = (isFile ? "f:" : "d:") + path;
                return std::find(row.existing.begin(), row.existing.end(), entry) != row.existing.end();
            });
        EXPECT_EQ(store.File(), row.file);
        EXPECT_EQ(store.Directory(), row.directory);
        if (row.problem)
            EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "");
    }
}

// A scratch directory reached through the engine's file system as the simulator plays it, faults and all.
class ScratchFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("tesmar-net-unit-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Dir() const { return m_dir.string() + "/"; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
    sim::FileSystem m_files;
};

TEST_F(ScratchFiles, DownloadOpensItsFileOnTheFirstBytesTakesASliceAPollAndStopsAtTheLimit)
{
    DownloadableFile target;
    target.file.reset(new ReplacementFile(&m_files, Dir(), "tesmar46_i486.so", "tesmar46_i486.so.part"));
    char data[] = "module";
    EXPECT_EQ(6u, TSUpdater::NetFileWriter(data, 1, 6, &target));
    ASSERT_TRUE(target.file->IsOpen());
    target.written = TS_UPDATER_MAX_DOWNLOAD_BYTES - 2;
    EXPECT_EQ(0u, TSUpdater::NetFileWriter(data, 1, 3, &target));
    ASSERT_TRUE(target.file->Finish());
    EXPECT_EQ("module", Read("tesmar46_i486.so.part"));
    target.file.reset();
    // Never put in place, so dropped with its owner.
    EXPECT_EQ(std::vector<std::string>{}, Names());

    // Once a poll's slice is taken, the writer holds further bytes back (libcurl keeps them) until the next
    // poll starts a new slice.
    target.file.reset(new ReplacementFile(&m_files, Dir(), "tesmar47_i486.so", "tesmar47_i486.so.part"));
    target.written = 0;
    target.slice = 0;
    std::string block(CURL_MAX_WRITE_SIZE, 'm');
    size_t taken = 0;
    while (TSUpdater::NetFileWriter(&block[0], 1, block.size(), &target) == block.size())
        taken += block.size();
    EXPECT_EQ(static_cast<size_t>(CURL_WRITEFUNC_PAUSE), TSUpdater::NetFileWriter(&block[0], 1, 1, &target));
    EXPECT_GE(taken, static_cast<size_t>(TS_UPDATER_DOWNLOAD_SLICE_BYTES));
    EXPECT_LT(taken, TS_UPDATER_DOWNLOAD_SLICE_BYTES + block.size());
    target.slice = 0;
    EXPECT_EQ(block.size(), TSUpdater::NetFileWriter(&block[0], 1, block.size(), &target));
    ASSERT_TRUE(target.file->Finish());
    EXPECT_EQ(taken + block.size(), Read("tesmar47_i486.so.part").size());
    target.file.reset();

    DownloadableFile unwritable;
    unwritable.file.reset(
        new ReplacementFile(&m_files, Dir() + "missing-dir/", "tesmar46_i486.so", "tesmar46_i486.so.part"));
    EXPECT_EQ(0u, TSUpdater::NetFileWriter(data, 1, 6, &unwritable));
    EXPECT_EQ(ReplacementFile::FAILED_OPEN, unwritable.file->GetFailure());
}

TEST_F(ScratchFiles, AReplacementTakesThePlaceOfItsTargetOnlyWhole)
{
    const std::string OLD = "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar_i486\"\n}\n";
    const std::string NEW = "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar46_i486\"\n}\n";
    const struct
    {
        const char* row;
        const char* fault; // a --fs-fault of the simulator
        ReplacementFile::Failure failure;
    } rows[] = {
        {"no fault", nullptr, ReplacementFile::FAILED_NOTHING},
        {"the partial file cannot be created", "open:*/t.vdf.tmp", ReplacementFile::FAILED_OPEN},
        {"a write fails", "write:*/t.vdf.tmp", ReplacementFile::FAILED_WRITE},
        {"the flush fails", "flush:*/t.vdf.tmp", ReplacementFile::FAILED_WRITE},
        // The flush before it left the close nothing to lose.
        {"the close fails", "close:*/t.vdf.tmp", ReplacementFile::FAILED_NOTHING},
        {"the disk is full", "disk-full:0", ReplacementFile::FAILED_WRITE},
        {"the disk fills part-way", "disk-full:10", ReplacementFile::FAILED_WRITE},
        {"the rename fails", "rename:*/t.vdf", ReplacementFile::FAILED_REPLACE},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_files.ClearFaults();
        Write("t.vdf", OLD);
        std::string error;
        if (row.fault)
        {
            ASSERT_TRUE(m_files.AddFaultSpec(row.fault, error)) << error;
        }
        ReplacementFile file(&m_files, Dir(), "t.vdf", "t.vdf.tmp");
        const bool committed = file.Open() && file.Write(NEW.data(), NEW.size()) && file.Commit();
        EXPECT_EQ(row.failure == ReplacementFile::FAILED_NOTHING, committed);
        EXPECT_EQ(row.failure, file.GetFailure());
        EXPECT_EQ(committed ? NEW : OLD, Read("t.vdf"));
        EXPECT_EQ(std::vector<std::string>{"t.vdf"}, Names());
        EXPECT_EQ(0, m_files.OpenHandles());
    }
}
} // namespace
