// The updater against the reference update server: every answer to a check, the request, the cooldowns,
// and installing a download only when its digest and its release signature hold.
#include "updater_fixture.h"

#include <algorithm>
#include <curl/curl.h>

#include "held_lookup.h"
#include "net/TSUpdater.h"

using namespace nettest;

namespace
{
const char* const CORRUPTED = "[Tesmar] Error downloading update, file appears corrupted\n";
const char* const INVALID = "[Tesmar] Invalid response from update server\n[Tesmar] Update Failed\n";
// The VDF files that come with the plugin, each of which an update rewrites.
const char* const VDF_FILES[] = {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf",
                                 "tesmar_hl2mp.vdf"};

TEST_F(UpdaterTest, EveryAnswerToACheck)
{
    const struct
    {
        const char* row;
        std::vector<std::string> serverArgs;
        const char* log;    // the line the answer leads to ("" none)
        const char* status; // ts_status afterwards
    } rows[] = {
        {"N: up to date", {"--mode", "N"}, "[Tesmar] Your plugin version is up-to-date\n", "1"},
        {"I: the module failed the server's check", {"--mode", "I"}, "", "6"},
        {"an HTML page",
         {"--mode", "html"},
         "Tesmar: Looks like the update page has disappeared, please search for a Tesmar update :(\n",
         "1"},
        {"fewer than four tokens", {"--mode", "invalid"}, INVALID, "7"},
        {"four tokens, not an offer",
         {"--mode", "odd"},
         "[Tesmar] ERROR: Odd update response, there appears to be no update available (Update Failed)\n",
         "7"},
        {"an offer", {"--mode", "offer"}, "[Tesmar] An update was found! (Version: 4.6)\n", "2"},
        {"an id that is a path", {"--mode", "offer", "--id", "../../cfg/x"}, INVALID, "7"},
        {"a version that is a path", {"--mode", "offer", "--version", "4.6/../../x"}, INVALID, "7"},
        // Its module name would be longer than the next start removes.
        {"a version of ten characters", {"--mode", "offer", "--version", "1234567890"}, INVALID, "7"},
        {"a digest in upper case", {"--mode", "upper"}, INVALID, "7"},
        {"a signature that is not one", {"--mode", "offer", "--signature", "not-a-signature"}, INVALID, "7"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        StartUpdateServer(row.serverArgs);
        Boot();
        S().Command("ts_autoupdate 0");
        const bool handled = RunUntil(S(),
                                      [&]
                                      {
                                          return m_updates->Answers() == 1 &&
                                                 (!*row.log || LogHas(row.log)) &&
                                                 S().Var("ts_status") == row.status;
                                      });
        EXPECT_TRUE(handled) << "ts_status " << S().Var("ts_status") << "\n" << PluginLog(S());
        // A status that warns is named by ts_warnings in its grade.
        const size_t mark = S().ConsoleOutput().size();
        S().Command("ts_warnings");
        const std::string warnings = S().ConsoleSince(mark);
        const std::string status = row.status;
        std::string expected = "[Tesmar] No issues identified\n";
        if (status == "7")
            expected = "Notices (Non-Critical Issues):\n-The plugin is unable to contact the Tesmar site\n";
        else if (status == "6")
            expected =
                "Critical Warnings:\n-The Tesmar plugin module has become corrupted or has been modified\n";
        EXPECT_NE(std::string::npos, warnings.find(expected)) << warnings;
        S().AdvanceSeconds(1.0);
        EXPECT_FALSE(fs::exists(Addon("tesmar46_i486.so")));
    }
}

TEST_F(UpdaterTest, CheckRequestAndCooldowns)
{
    const auto UpToDateAnswers = [this]
    { return CountLines(PluginLog(S()), "[Tesmar] Your plugin version is up-to-date\n"); };
    StartUpdateServer({"--mode", "N"});
    Boot();
    ASSERT_TRUE(WaitForLog("[Tesmar] Your plugin version is up-to-date\n"));
    ASSERT_EQ(1u, m_updates->Requests().size());
    EXPECT_EQ("GET /io/update.php?MD5=" + m_ownDigest + " ua=Tesmar body=", m_updates->Requests()[0]);

    // The automatic check right after load counts as the last check for ts_update.
    S().AdvanceWallClock(1);
    size_t mark = S().ConsoleOutput().size();
    S().Command("ts_update");
    const std::string refused = S().ConsoleSince(mark);
    EXPECT_TRUE(
        Contains(refused, "[Tesmar] Insufficient time between update queries, please try again later\n"));
    EXPECT_TRUE(
        std::regex_search(refused, std::regex("\\[Tesmar\\] 29 minutes 5[89] seconds remain\\.\\.\\.\n")))
        << refused;

    const struct
    {
        const char* typed;
        const char* query;
    } manual[] = {{"ts_update BETA", "&beta=1"}, {"ts_update beta now", ""}, {"ts_update", ""}};
    for (const auto& step : manual)
    {
        S().AdvanceWallClock(30 * 60 + 1);
        mark = S().ConsoleOutput().size();
        const size_t before = m_updates->Requests().size();
        S().Command(step.typed);
        EXPECT_EQ("[Tesmar] Checking for update\n", S().ConsoleSince(mark)) << step.typed;
        // Each answer is seen by the plugin when it logs it, not when the peer sends it.
        ASSERT_TRUE(RunUntil(S(), [&] { return UpToDateAnswers() == before + 1; })) << step.typed;
        EXPECT_EQ("GET /io/update.php?MD5=" + m_ownDigest + step.query + " ua=Tesmar body=",
                  m_updates->Requests().back())
            << step.typed;
    }

    // The automatic check waits six hours after the last one, manual or not.
    const size_t checks = m_updates->Requests().size();
    S().AdvanceWallClock(6 * 3600 - 60);
    S().AdvanceSeconds(2.0);
    EXPECT_EQ(checks, m_updates->Requests().size());
    S().AdvanceWallClock(61);
    ASSERT_TRUE(RunUntil(S(), [&] { return m_updates->Requests().size() == checks + 1; }));
}

TEST_F(UpdaterTest, SignedDownloadIsInstalledAndTheNextLoadRemovesTheOldModule)
{
    StartUpdateServer({"--mode", "offer"});
    Boot();
    // On before the answer can arrive: the update server's answers are read from the next frames on.
    S().Command("log on");
    const std::string vdfBefore = S().ReadGameFile("addons/tesmar.vdf");
    ASSERT_TRUE(Contains(vdfBefore, "addons/tesmar_i486\"")) << vdfBefore;
    ASSERT_TRUE(WaitForLog("[Tesmar] VDF files updated following update downloaded!\n")) << PluginLog(S());
    const std::string& console = S().ConsoleOutput();
    const size_t found = console.find("World triggered \"tesmar_update_found\" (version \"4.6\")\n");
    EXPECT_NE(std::string::npos, found) << console;
    EXPECT_NE(std::string::npos,
              console.find("World triggered \"tesmar_update_installed\" (version \"4.6\")\n", found))
        << console;
    EXPECT_TRUE(LogHas("[Tesmar] Update Successfully Downloaded\n"));
    EXPECT_TRUE(LogHas("[Tesmar] \"tesmar.vdf\" successfully updated\n"));
    EXPECT_EQ("4", S().Var("ts_status"));
    EXPECT_EQ("GET /io/download.php?id=rel-46&ext=so ua=Tesmar body=", m_updates->Requests().back());
    EXPECT_TRUE(ReadBytes(Addon("tesmar46_i486.so")) == m_release);
    for (const char* vdf : VDF_FILES)
    {
        const std::string text = S().ReadGameFile(std::string("addons/") + vdf);
        EXPECT_TRUE(Contains(text, "tesmar46_i486\"")) << vdf << ":\n" << text;
        EXPECT_FALSE(fs::exists(Addon(std::string(vdf) + ".tmp"))) << vdf;
    }
    EXPECT_EQ("tesmar_i486.so", S().ReadGameFile("addons/tesmarold.txt"));

    // The next start loads the new module, as the VDF files now say, and it removes the old one.
    m_server.reset();
    m_updates.reset();
    ASSERT_TRUE(fs::exists(Addon("tesmar_i486.so")));
    Boot(Addon("tesmar46_i486.so"));
    EXPECT_TRUE(LogHas("[Tesmar] Completed update by removing old Tesmar version files\n")) << PluginLog(S());
    EXPECT_FALSE(fs::exists(Addon("tesmar_i486.so")));
    EXPECT_FALSE(fs::exists(Addon("tesmarold.txt")));
    EXPECT_TRUE(fs::exists(Addon("tesmar46_i486.so")));
}

// The bytes of the download on disk, whatever names it has while it is written and once installed: the
// files of addons/ that were not there before it, other than the VDF files and the old-module record.
uintmax_t DownloadBytesOnDisk(const std::string& addons, const std::vector<fs::path>& before)
{
    uintmax_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(addons, ignored))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() &&
            std::find(before.begin(), before.end(), entry.path()) == before.end() &&
            name.find(".vdf") == std::string::npos && name != "tesmarold.txt")
            bytes += entry.file_size(ignored);
    }
    return bytes;
}

// A download is taken in (written, digested, checked) a bounded slice per frame, however fast the peer
// sends, and it still installs: its digest and signature were computed from those slices.
TEST_F(UpdaterTest, DownloadIsTakenABoundedSliceAFrame)
{
    StartUpdateServer({"--mode", "offer"});
    Boot();
    S().Command("ts_autoupdate 0");
    ASSERT_TRUE(WaitForLog("[Tesmar] An update was found! (Version: 4.6)\n")) << PluginLog(S());
    std::vector<fs::path> before;
    for (const auto& entry : fs::directory_iterator(GameDir() + "/addons"))
        before.push_back(entry.path());
    // One slice of the updater, one read of libcurl's beyond it, and what the file stream still buffers.
    const uintmax_t bound = TS_UPDATER_DOWNLOAD_SLICE_BYTES + CURL_MAX_WRITE_SIZE + BUFSIZ;
    S().Command("ts_update");
    uintmax_t last = 0, largestStep = 0;
    int frames = 0;
    const bool installed =
        RunUntil(S(),
                 [&]
                 {
                     const uintmax_t now = DownloadBytesOnDisk(GameDir() + "/addons", before);
                     largestStep = std::max(largestStep, now - std::min(now, last));
                     last = now;
                     ++frames;
                     return LogHas("[Tesmar] VDF files updated following update downloaded!\n");
                 });
    ASSERT_TRUE(installed) << PluginLog(S());
    EXPECT_EQ(m_release.size(), last);
    EXPECT_LE(largestStep, bound) << "in " << frames << " frames";
    EXPECT_GT(frames, static_cast<int>(m_release.size() / bound));
}

TEST_F(UpdaterTest, DownloadThatFailsVerificationIsDeleted)
{
    const struct
    {
        const char* row;
        std::vector<std::string> serverArgs;
        bool sign;
    } rows[] = {
        {"a corrupted download", {"--mode", "offer", "--download", "corrupt"}, true},
        {"a truncated download", {"--mode", "offer", "--download", "truncated"}, true},
        {"an HTML page for a module", {"--mode", "offer", "--download", "html"}, true},
        {"a matching digest, signed by another key",
         {"--mode", "offer", "--signature",
          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="},
         false},
        // A server that does not sign (four fields) is still heard, but what it offers is never installed.
        {"an unsigned offer", {"--mode", "offer"}, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        StartUpdateServer(row.serverArgs, row.sign);
        Boot();
        const std::string vdfBefore = S().ReadGameFile("addons/tesmar.vdf");
        ASSERT_TRUE(WaitForLog(CORRUPTED)) << PluginLog(S());
        EXPECT_TRUE(LogHas("[Tesmar] Removed a corrupted download\n"));
        EXPECT_FALSE(fs::exists(Addon("tesmar46_i486.so")));
        EXPECT_EQ(vdfBefore, S().ReadGameFile("addons/tesmar.vdf"));
        EXPECT_FALSE(fs::exists(Addon("tesmarold.txt")));
        EXPECT_NE("4", S().Var("ts_status"));
    }
}
} // namespace

namespace
{
TEST_F(UpdaterTest, OnlyTheVdfFilesThatExistAreRewrittenAndOnlyTheirModuleLines)
{
    for (const char* vdf : VDF_FILES)
        fs::remove(m_dir.File(std::string("plugin/") + vdf));
    fs::create_directories(GameDir() + "/addons");
    std::ofstream(Addon("tesmar.vdf"))
        << "\"Plugin\"\n{\n\t// tesmar, the plugin\n\t\"file\"\t\"addons/tesmar\"\n}\n";
    StartUpdateServer({"--mode", "offer"});
    Boot();
    ASSERT_TRUE(WaitForLog("[Tesmar] VDF files updated following update downloaded!\n")) << PluginLog(S());
    EXPECT_EQ("\"Plugin\"\n{\n\t// tesmar, the plugin\n\t\"file\"\t\"addons/tesmar46_i486\"\n}\n",
              S().ReadGameFile("addons/tesmar.vdf"));
    EXPECT_TRUE(LogHas("[Tesmar] Unable to open \"tesmar_css.vdf\" for reading\n"));
    EXPECT_FALSE(fs::exists(Addon("tesmar_css.vdf")));
    EXPECT_EQ("tesmar_i486.so", S().ReadGameFile("addons/tesmarold.txt"));
}

TEST_F(UpdaterTest, RecordNamingAnythingButAModuleRemovesNothing)
{
    fs::create_directories(GameDir() + "/cfg");
    fs::create_directories(GameDir() + "/addons");
    std::ofstream(GameDir() + "/cfg/server.cfg") << "hostname keep\n";
    std::ofstream(Addon("tesmarold.txt")) << "../cfg/server.cfg";
    Boot();
    EXPECT_FALSE(LogHas("Completed update"));
    EXPECT_EQ("hostname keep\n", S().ReadGameFile("cfg/server.cfg"));
    EXPECT_FALSE(fs::exists(Addon("tesmarold.txt")));
}

TEST_F(UpdaterTest, UpdateCommandWhileInactiveIsRefused)
{
    Boot();
    S().Command("ts_active 0");
    const size_t mark = S().ConsoleOutput().size();
    S().Command("ts_update");
    EXPECT_EQ("[Tesmar] This command is only available whilst the plugin is active!\n",
              S().ConsoleSince(mark));
}
} // namespace

namespace
{
// An update found automatically waits for an empty server (or an admin); one asked for is fetched at once.
TEST_F(UpdaterTest, WaitingUpdateIsFetchedWhenTheServerEmptiesOrAnAdminAsks)
{
    for (const bool admin : {false, true})
    {
        SCOPED_TRACE(admin ? "ts_update" : "the last player leaves");
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        StartUpdateServer({"--mode", "offer"});
        Boot();
        const int alice = S().Connect("alice", "STEAM_0:1:1234", 2);
        ASSERT_TRUE(WaitForLog("[Tesmar] An update was found! (Version: 4.6)\n"));
        S().Command("ts_autoupdate 0");
        S().AdvanceSeconds(2.0);
        EXPECT_EQ(1u, m_updates->Requests().size()) << "downloaded with a player on the server";
        EXPECT_EQ("2", S().Var("ts_status"));
        if (admin)
            S().Command("ts_update");
        else
            S().Disconnect(alice);
        ASSERT_TRUE(WaitForLog("[Tesmar] Update Successfully Downloaded\n")) << PluginLog(S());
        EXPECT_EQ("GET /io/download.php?id=rel-46&ext=so ua=Tesmar body=", m_updates->Requests().back());
    }
}
} // namespace

namespace
{
const char* const RETRY = "[Tesmar] The update was not installed; it is downloaded again at the next check\n";

// A download that fails, whatever ends it, says so, publishes "update found" rather than "downloading",
// and is downloaded again: at once when an admin asks, else at the next automatic check.
TEST_F(UpdaterTest, FailedDownloadIsFetchedAgainAtTheNextCheck)
{
    const struct
    {
        const char* row;
        const char* download;
        const char* cause; // what the log says ended it
        bool levelChange;
        bool admin; // asks again with ts_update, else waits for the next automatic check
    } rows[] = {
        {"cut short by the server, an admin asks", "cut-once", "[Tesmar] TSUpdater returned - ", false, true},
        {"cut short by the server, six hours later", "cut-once", "[Tesmar] TSUpdater returned - ", false,
         false},
        {"a level change during the download", "stall-once",
         "[Tesmar] The update download was cancelled by the level change\n", true, true},
        {"announced larger than any module", "oversize-once",
         "[Tesmar] TSUpdater returned - the answer is larger than the 64 MiB the plugin takes in\n", false,
         true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        StartUpdateServer({"--mode", "offer", "--download", row.download});
        Boot();
        if (row.levelChange)
        {
            ASSERT_TRUE(RunUntil(S(), [&] { return m_updates->Requests().size() == 2; }));
            S().AdvanceTicks(5);
            S().Command("changelevel de_inferno");
            S().AdvanceTicks(5);
        }
        ASSERT_TRUE(WaitForLog(RETRY)) << PluginLog(S());
        EXPECT_TRUE(LogHas(row.cause)) << PluginLog(S());
        EXPECT_EQ("2", S().Var("ts_status"));
        EXPECT_FALSE(fs::exists(Addon("tesmar46_i486.so")));
        if (row.admin)
        {
            const size_t mark = S().ConsoleOutput().size();
            S().Command("ts_update");
            EXPECT_TRUE(Contains(S().ConsoleSince(mark), "[Tesmar] Checking for update\n"))
                << S().ConsoleSince(mark);
        }
        else
        {
            S().AdvanceSeconds(2.0);
            EXPECT_EQ(2u, m_updates->Requests().size()) << "checked again before six hours";
            S().AdvanceWallClock(6 * 3600 + 60);
        }
        ASSERT_TRUE(WaitForLog("[Tesmar] Update Successfully Downloaded\n")) << PluginLog(S());
        EXPECT_EQ("4", S().Var("ts_status"));
        ASSERT_EQ(4u, m_updates->Requests().size());
        EXPECT_EQ("GET /io/download.php?id=rel-46&ext=so ua=Tesmar body=", m_updates->Requests().back());
    }
}

// The module that installs, built without a league's settings: its update server and league hosts are
// under ".invalid". It looks nothing up, changes nothing players or browsers see, and says so when asked.
TEST_F(UpdaterTest, ModuleWithoutSettingsContactsNobodyAndSaysSo)
{
    heldlookup::Reset();
    Boot((fs::path(sim::TesmarPluginPath()).parent_path() / "tesmar_i486.so").string());
    const int alice = S().Connect("alice", "STEAM_0:1:1234", 2);
    S().AdvanceSeconds(3.0);
    const struct
    {
        const char* typed;
        const char* said;
    } rows[] = {
        {"ts_update", "[Tesmar] No update server is configured in this build\n"},
        {"ts_update", "[Tesmar] No update server is configured in this build\n"},
        {"ts_authhost boe", "[Tesmar] The auth-host \"boe\" is not configured in this build\n"},
        {"ts_authhost http://league.example.invalid/auth.php",
         "[Tesmar] The auth-host \"http://league.example.invalid/auth.php\" is not configured: it names no "
         "host that can be reached\n"},
        {"ts_authhost", "[Tesmar] No auth-host is currently configured\n"},
    };
    for (const auto& row : rows)
    {
        const size_t mark = S().ConsoleOutput().size();
        S().Command(row.typed);
        EXPECT_TRUE(Contains(S().ConsoleSince(mark), row.said))
            << row.typed << ": " << S().ConsoleSince(mark);
    }
    S().AdvanceWallClock(7 * 3600);
    S().AdvanceSeconds(3.0);
    EXPECT_EQ(0u, heldlookup::Lookups());
    EXPECT_EQ("1", S().Var("ts_status"));
    for (const std::string& line : S().Texts(alice, sim::MessageKind::CHAT))
        EXPECT_FALSE(Contains(line, "could not contact")) << line;
}
} // namespace
