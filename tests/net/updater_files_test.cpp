// The updater's files on a disk that fails: the VDF rewrite and the old-module record replace nothing
// unless they are whole on the disk, a download never touches the module it is named after until it is
// verified, every way out of a download removes its partial file, and the next start finishes or rolls
// back what an interrupted update left.
#include "updater_fixture.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace nettest;

namespace
{
const char* const VDF_FILES[] = {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf",
                                 "tesmar_hl2mp.vdf"};
const char* const VDF_ERROR = "[Tesmar] There was an error updating the plugin vdf file\n";
const char* const INSTALLED = "[Tesmar] VDF files updated following update downloaded!\n";
const char* const OTHER_KEY_SIGNATURE =
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";

class UpdaterFilesTest : public UpdaterTest
{
protected:
    // The VDF files of the game's addons/, by name.
    std::map<std::string, std::string> Vdfs()
    {
        std::map<std::string, std::string> texts;
        for (const char* vdf : VDF_FILES)
            texts[vdf] = S().ReadGameFile(std::string("addons/") + vdf);
        return texts;
    }

    // Files in addons/ (not the logs), sorted.
    std::vector<std::string> AddonNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(GameDir() + "/addons"))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Boots with a player on the server, so that the update found waits for ts_update.
    void BootWithUpdateWaiting()
    {
        Boot();
        S().Connect("alice", "STEAM_0:1:1234", 2);
        ASSERT_TRUE(WaitForLog("[Tesmar] An update was found! (Version: 4.6)\n")) << PluginLog(S());
        S().Command("ts_autoupdate 0");
    }

    bool ConsoleHas(const std::string& text) { return Contains(S().ConsoleOutput(), text); }
    sim::FileSystem& Files() { return S().Engine().Files(); }
};

TEST_F(UpdaterFilesTest, VdfRewriteOnAFailingDiskLeavesEveryVdfAsItWas)
{
    const struct
    {
        const char* row;
        const char* fault;
        // For a full disk: how many bytes it takes after the module (-1: no limit).
        long long spaceAfterModule;
        const char* report;
    } rows[] = {
        // The module fits, and the start of the log's next line.
        {"the disk fills", nullptr, 20, "[Tesmar] Unable to write \"tesmar.vdf\"\n"},
        {"a write fails at the third VDF", "write:*/tesmar_dods.vdf.tmp", -1,
         "[Tesmar] Unable to write \"tesmar_dods.vdf\"\n"},
        {"a flush fails", "flush:*/tesmar_tf2.vdf.tmp", -1, "[Tesmar] Unable to write \"tesmar_tf2.vdf\"\n"},
        {"a close fails", "close:*/tesmar_css.vdf.tmp", -1, nullptr},
        {"a partial VDF cannot be made", "open:*/tesmar_hl2mp.vdf.tmp", -1,
         "[Tesmar] Unable to open \"tesmar_hl2mp.vdf\" for writing\n"},
        {"a complete VDF cannot be renamed", "rename:*/tesmar_dods.vdf.new", -1,
         "[Tesmar] Unable to replace \"tesmar_dods.vdf\" with its new version\n"},
        // The engine loads whatever each VDF names: none may be left naming another module than the rest.
        {"the first VDF cannot be replaced", "rename:*/addons/tesmar.vdf", -1,
         "[Tesmar] Unable to replace \"tesmar.vdf\" with its new version\n"},
        {"a VDF after two replaced ones cannot be", "rename:*/addons/tesmar_dods.vdf", -1,
         "[Tesmar] Unable to replace \"tesmar_dods.vdf\" with its new version\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        StartUpdateServer({"--mode", "offer"});
        BootWithUpdateWaiting();
        const std::map<std::string, std::string> before = Vdfs();
        std::string error;
        if (row.fault)
        {
            ASSERT_TRUE(Files().AddFaultSpec(row.fault, error)) << error;
        }
        if (row.spaceAfterModule >= 0)
            Files().SetSpaceLeft(static_cast<long long>(m_release.size()) + row.spaceAfterModule);
        S().Command("ts_update");
        ASSERT_TRUE(RunUntil(S(), [&] { return ConsoleHas(INSTALLED) || ConsoleHas(VDF_ERROR); }))
            << S().ConsoleOutput();
        if (!row.report)
        {
            // The flush before the close left it nothing to lose.
            EXPECT_TRUE(ConsoleHas(INSTALLED)) << S().ConsoleOutput();
            continue;
        }
        EXPECT_TRUE(ConsoleHas(row.report)) << S().ConsoleOutput();
        EXPECT_TRUE(ConsoleHas(VDF_ERROR));
        EXPECT_FALSE(ConsoleHas("successfully updated"));
        EXPECT_EQ(before, Vdfs());
        // The verified module is in place; nothing of the rewrite is left.
        EXPECT_EQ(
            (std::vector<std::string>{"tesmar.vdf", "tesmar46_i486.so", "tesmar_css.vdf", "tesmar_dods.vdf",
                                      "tesmar_hl2mp.vdf", "tesmar_i486.so", "tesmar_tf2.vdf"}),
            AddonNames());
        EXPECT_EQ(0, Files().OpenHandles());
        // Nothing was installed: the update is still to come, and is fetched again.
        EXPECT_EQ("2", S().Var("ts_status"));
    }
}

// Two files of the plugin named by different VDFs (an update whose rewrite was cut short by an older
// version): the first to load runs, every other one refuses, and neither removes the other's file.
TEST_F(UpdaterFilesTest, TwoFilesOfThePluginNeverRunTogether)
{
    fs::create_directories(GameDir() + "/addons");
    for (const char* vdf : VDF_FILES)
        std::ofstream(Addon(vdf)) << "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar46_i486\"\n}\n";
    std::ofstream(Addon("tesmar.vdf")) << "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar_i486\"\n}\n";
    std::ofstream(Addon("tesmar_i486.so"), std::ios::binary) << m_release;
    std::ofstream(Addon("tesmar46_i486.so"), std::ios::binary) << m_release;
    std::ofstream(Addon("tesmarold.txt")) << "tesmar_i486.so";
    sim::ServerProfile profile;
    profile.gameDir = GameDir();
    m_server = std::make_unique<sim::TestServer>(profile);
    ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
    EXPECT_EQ(1, S().Engine().LoadAddonPlugins());
    const std::string& console = S().ConsoleOutput();
    EXPECT_EQ(1u, CountLines(console, "[Tesmar] Plugin Successfully Loaded!\n")) << console;
    EXPECT_EQ(4u, CountLines(console, "[Tesmar] Multiple loads detected! (Unloading)\n")) << console;
    EXPECT_TRUE(fs::exists(Addon("tesmar_i486.so")));
    EXPECT_TRUE(fs::exists(Addon("tesmar46_i486.so")));

    // Once the running one is unloaded (before the first frame), another file of the plugin may load.
    S().UnloadPlugins();
    EXPECT_TRUE(S().Engine().Plugins().Load(Addon("tesmar46_i486.so"))) << S().ConsoleOutput();
}

TEST_F(UpdaterFilesTest, OldModuleRecordIsWholeOrAbsent)
{
    StartUpdateServer({"--mode", "offer"});
    BootWithUpdateWaiting();
    Files().AddFault(sim::FileOp::FLUSH, "*/tesmarold.txt.tmp");
    S().Command("ts_update");
    ASSERT_TRUE(RunUntil(S(), [&] { return LogHas(INSTALLED); })) << PluginLog(S());
    EXPECT_TRUE(LogHas("[Tesmar] Error: Unable to save old filename...\n"));
    EXPECT_FALSE(fs::exists(Addon("tesmarold.txt")));
    EXPECT_FALSE(fs::exists(Addon("tesmarold.txt.tmp")));
}

TEST_F(UpdaterFilesTest, AnOfferThatFailsNeverTouchesTheInstalledModule)
{
    // 4.6 is installed and the VDF files name it; the server has not restarted yet.
    StartUpdateServer({"--mode", "offer"});
    Boot();
    ASSERT_TRUE(WaitForLog(INSTALLED)) << PluginLog(S());
    const std::map<std::string, std::string> installed = Vdfs();
    ASSERT_TRUE(Contains(installed.at("tesmar.vdf"), "tesmar46_i486\""));

    const struct
    {
        const char* row;
        std::vector<std::string> serverArgs;
        bool sign;
        bool diskFills; // the disk takes half the module
        const char* log;
    } rows[] = {
        {"a signature of another key",
         {"--mode", "offer", "--signature", OTHER_KEY_SIGNATURE},
         false,
         false,
         "[Tesmar] Removed a corrupted download\n"},
        {"a corrupted download",
         {"--mode", "offer", "--download", "corrupt"},
         true,
         false,
         "[Tesmar] Removed a corrupted download\n"},
        {"a disk that fills",
         {"--mode", "offer"},
         true,
         true,
         "[Tesmar] Unable to write \"tesmar46_i486.so.part\"\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        // The old module starts again (the engine was not restarted onto the new one) and is offered 4.6
        // once more.
        m_server.reset();
        m_updates.reset();
        StartUpdateServer(row.serverArgs, row.sign);
        Boot();
        if (row.diskFills)
            Files().SetSpaceLeft(static_cast<long long>(m_release.size()) / 2);
        ASSERT_TRUE(RunUntil(S(), [&] { return ConsoleHas(row.log); })) << S().ConsoleOutput();
        S().AdvanceSeconds(1.0);
        EXPECT_TRUE(ReadBytes(Addon("tesmar46_i486.so")) == m_release);
        EXPECT_FALSE(fs::exists(Addon("tesmar46_i486.so.part")));
        EXPECT_EQ(installed, Vdfs());
    }
}

TEST_F(UpdaterFilesTest, EveryWayOutOfADownloadRemovesItsPartialFile)
{
    const struct
    {
        const char* row;
        std::function<void(sim::TestServer&)> leave;
    } rows[] = {
        {"plugin_unload", [](sim::TestServer& s) { s.UnloadPlugins(); }},
        {"a level change",
         [](sim::TestServer& s)
         {
             s.Command("changelevel de_nuke");
             s.AdvanceTicks(2);
         }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        m_updates.reset();
        fs::remove_all(GameDir());
        // A module of that version is already there; the new download stops half-way.
        fs::create_directories(GameDir() + "/addons");
        std::ofstream(Addon("tesmar46_i486.so"), std::ios::binary) << "installed earlier";
        StartUpdateServer({"--mode", "offer", "--download", "stall"});
        Boot();
        const std::string partial = Addon("tesmar46_i486.so.part");
        ASSERT_TRUE(RunUntil(S(),
                             [&]
                             {
                                 std::error_code ignored;
                                 const uintmax_t size = fs::file_size(partial, ignored);
                                 return !ignored && size > 0;
                             }))
            << PluginLog(S());
        row.leave(S());
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_EQ("installed earlier", ReadBytes(Addon("tesmar46_i486.so")));
    }
}

TEST_F(UpdaterFilesTest, NextStartRemovesOnlyThePartialFilesOfAnUpdate)
{
    fs::create_directories(GameDir() + "/addons");
    const std::vector<std::string> partial = {"tesmar46_i486.so.part", "tesmar_i486.so.part",
                                              "tesmarold.txt.tmp", "tesmar_css.vdf.tmp"};
    // Names this updater never makes: a tag too long for a module, other files of addons/.
    const std::vector<std::string> other = {"tesmar1234567890_i486.so.part", "notes.part", "tesmar46_i486.so",
                                            "other.vdf.tmp"};
    for (const auto& names : {partial, other})
        for (const std::string& name : names)
            std::ofstream(Addon(name)) << "x";
    Boot();
    for (const std::string& name : partial)
    {
        EXPECT_FALSE(fs::exists(Addon(name))) << name;
        EXPECT_TRUE(LogHas("[Tesmar] Removed \"" + name + "\" left by an interrupted update\n")) << name;
    }
    for (const std::string& name : other)
        EXPECT_TRUE(fs::exists(Addon(name))) << name;
}

TEST_F(UpdaterFilesTest, NextStartCompletesOrRollsBackAnInterruptedVdfRewrite)
{
    const std::string OLD = "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar_i486\"\n}\n";
    const std::string NEW = "\"Plugin\"\n{\n\t\"file\"\t\"addons/tesmar46_i486\"\n}\n";
    const struct
    {
        const char* row;
        std::vector<std::string> renamed;  // VDFs already replaced by their new text
        std::vector<std::string> complete; // "<vdf>.new" files
        std::vector<std::string> partial;  // "<vdf>.tmp" files
        bool runNew;                       // the engine loaded the new module
        const std::string& expected;
        bool oldModuleGone;
        bool recorded = true; // the old-module record had been written
    } rows[] = {
        {"killed between two VDF renames, the new module runs",
         {"tesmar.vdf", "tesmar_css.vdf"},
         {"tesmar_dods.vdf", "tesmar_tf2.vdf", "tesmar_hl2mp.vdf"},
         {},
         true,
         NEW,
         true},
        {"killed before the first VDF rename, the old module runs",
         {},
         {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf", "tesmar_hl2mp.vdf"},
         {},
         false,
         NEW,
         false},
        {"killed after the new VDFs were complete, before the record was written",
         {},
         {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf", "tesmar_hl2mp.vdf"},
         {},
         false,
         NEW,
         false,
         false},
        {"killed while the new VDFs were written",
         {},
         {"tesmar.vdf", "tesmar_css.vdf"},
         {"tesmar_dods.vdf"},
         false,
         OLD,
         false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        m_server.reset();
        fs::remove_all(GameDir());
        fs::create_directories(GameDir() + "/addons");
        for (const char* vdf : VDF_FILES)
            std::ofstream(Addon(vdf)) << OLD;
        for (const std::string& vdf : row.renamed)
            std::ofstream(Addon(vdf)) << NEW;
        for (const std::string& vdf : row.complete)
            std::ofstream(Addon(vdf + ".new")) << NEW;
        for (const std::string& vdf : row.partial)
            std::ofstream(Addon(vdf + ".tmp")) << NEW.substr(0, 9);
        std::ofstream(Addon("tesmar46_i486.so"), std::ios::binary) << m_release;
        std::ofstream(Addon("tesmar_i486.so"), std::ios::binary) << m_release;
        if (row.recorded)
            std::ofstream(Addon("tesmarold.txt")) << "tesmar_i486.so";
        Boot(row.runNew ? Addon("tesmar46_i486.so") : Addon("tesmar_i486.so"));
        for (const char* vdf : VDF_FILES)
            EXPECT_EQ(row.expected, S().ReadGameFile(std::string("addons/") + vdf)) << vdf;
        EXPECT_EQ(row.oldModuleGone, !fs::exists(Addon("tesmar_i486.so")));
        EXPECT_EQ((std::vector<std::string>{"tesmar.vdf", "tesmar46_i486.so", "tesmar_css.vdf",
                                            "tesmar_dods.vdf", "tesmar_hl2mp.vdf", "tesmar_tf2.vdf"}),
                  [&]
                  {
                      std::vector<std::string> names = AddonNames();
                      for (const char* keep : {"tesmar_i486.so", "tesmarold.txt"})
                          names.erase(std::remove(names.begin(), names.end(), keep), names.end());
                      return names;
                  }());
        // With the old module running, the record stays (or is made) for the start that runs the new one.
        EXPECT_EQ(row.expected == NEW && !row.runNew, fs::exists(Addon("tesmarold.txt")));
        if (row.expected == NEW && !row.runNew)
        {
            EXPECT_EQ("tesmar_i486.so", S().ReadGameFile("addons/tesmarold.txt"));
            // The next start runs the new module, and it removes the old one.
            m_server.reset();
            Boot(Addon("tesmar46_i486.so"));
            EXPECT_FALSE(fs::exists(Addon("tesmar_i486.so")));
            EXPECT_FALSE(fs::exists(Addon("tesmarold.txt")));
        }
    }
}
} // namespace
