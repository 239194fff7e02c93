// Loading the plugin into the simulated server: what it registers and logs, what it refuses, unloading.
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <regex>

#include "plugin_test_util.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

using namespace plugintest;

namespace
{
TEST(PluginLoad, LoadsRegistersAndLogsWithTimestamp)
{
    sim::TestServer server;
    ASSERT_TRUE(server.LoadPlugin()) << server.ConsoleOutput();
    const std::string console = server.ConsoleOutput();
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Attempting to load plugin\n"));
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Game: \"Counter-Strike: Source\"\n"));
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Plugin Successfully Loaded!\n"));

    const std::regex lines(
        "\\[\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d\\] \\[Tesmar\\] Attempting to load plugin\n"
        "\\[\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d\\] \\[Tesmar\\] Plugin Successfully Loaded!\n");
    EXPECT_TRUE(std::regex_match(ReadLog(server), lines)) << ReadLog(server);

    EXPECT_EQ("4.5RC1", server.Var("ts_version"));
    EXPECT_EQ("1", server.Var("ts_active"));
    EXPECT_EQ("1", server.Var("ts_status"));
    EXPECT_EQ("1", server.Var("ts_warmode"));
    EXPECT_EQ("tesmar,ts_warmode", server.Var("sv_tags"));
    EXPECT_STREQ("Tesmar Server Plugin [4.5RC1]",
                 server.Engine().Plugins().Plugins().at(0).callbacks->GetPluginDescription());

    // Server variables hidden from and announced to clients.
    ConVar* coop = server.FindVar("coop");
    ASSERT_NE(nullptr, coop);
    EXPECT_EQ(0, coop->GetFlags() & (FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_SPONLY));
    ConVar* buytime = server.FindVar("mp_buytime");
    ASSERT_NE(nullptr, buytime);
    EXPECT_TRUE(buytime->IsFlagSet(FCVAR_NOTIFY));
}

struct RefusalCase
{
    const char* what;
    void (*adjust)(sim::ServerProfile&);
    bool runFrameFirst;
    bool loads;
    const char* message;              // must appear on the console; null: no "[Tesmar]" line at all
    const char* missingVar = nullptr; // a server variable this game build does not have
};

const RefusalCase REFUSALS[] = {
    {"tick interval 0.01", [](sim::ServerProfile& p) { p.tickInterval = 0.01f; }, false, false,
     "[Tesmar] This server has been modified in a way which is not supported (Unloading)\n"},
    {"another game", [](sim::ServerProfile& p) { p.gameDescription = "Day of Defeat: Source"; }, false, false,
     "[Tesmar] Game: \"Day of Defeat: Source\"\n[Tesmar] Does not support this game/mod currently\nPlease "
     "contact "
     "the development team at the Tesmar site\n"},
    {"game name in other case", [](sim::ServerProfile& p) { p.gameDescription = "COUNTER-STRIKE: SOURCE"; },
     false, true, "[Tesmar] Plugin Successfully Loaded!\n"},
    {"server already running", [](sim::ServerProfile&) {}, true, false,
     "[Tesmar] This plugin must be loaded when you start the server (Unloading)\n"},
    {"no tv_delay", [](sim::ServerProfile& p) { p.noTvDelay = true; }, false, true,
     "[Tesmar] Plugin Successfully Loaded!\n"},
    {"game client", [](sim::ServerProfile& p) { p.clientBuild = true; }, false, false, nullptr},
    {"no sv_pausable", [](sim::ServerProfile&) {}, false, false,
     "[Tesmar] Unable to locate all server cvars! (Unloading)\nYour server must be up-to-date to run this "
     "plugin\nif it is, then the plugin itself may be out-of-date\n",
     "sv_pausable"},
    {"no sv_maxupdaterate", [](sim::ServerProfile&) {}, false, false,
     "[Tesmar] Unable to locate all server cvars! (Unloading)\n", "sv_maxupdaterate"},
    {"no sv_tags", [](sim::ServerProfile&) {}, false, false,
     "[Tesmar] Failed to initialise internal classes\n", "sv_tags"},
};

TEST(PluginLoad, RefusesWhatItMustRefuse)
{
    for (const RefusalCase& c : REFUSALS)
    {
        SCOPED_TRACE(c.what);
        sim::ServerProfile profile;
        c.adjust(profile);
        sim::TestServer server(profile);
        ASSERT_TRUE(server.IsReady()) << server.Error();
        if (c.runFrameFirst)
            server.AdvanceTicks(1);
        if (c.missingVar)
        {
            ConVar* var = server.FindVar(c.missingVar);
            ASSERT_NE(nullptr, var);
            server.Engine().GetConsole().Registry().UnregisterConCommand(var);
            ASSERT_EQ(nullptr, server.FindVar(c.missingVar));
        }
        const size_t mark = server.ConsoleOutput().size();
        EXPECT_EQ(c.loads, server.LoadPlugin());
        const std::string console = server.ConsoleSince(mark);
        if (c.message)
        {
            EXPECT_NE(std::string::npos, console.find(c.message)) << console;
        }
        else
        {
            EXPECT_EQ(std::string::npos, console.find("[Tesmar]")) << console;
        }
        if (!c.loads)
        {
            EXPECT_EQ(std::string::npos, console.find("Successfully Loaded")) << console;
        }
    }
}

TEST(PluginLoad, SecondLoadIsRefused)
{
    sim::TestServer server;
    ASSERT_TRUE(server.LoadPlugin());
    const size_t mark = server.ConsoleOutput().size();
    EXPECT_FALSE(server.LoadPlugin());
    EXPECT_NE(std::string::npos,
              server.ConsoleSince(mark).find("[Tesmar] Multiple loads detected! (Unloading)\n"));
    // The first load keeps running.
    server.AdvanceTicks(1);
    EXPECT_EQ("1", server.Var("ts_active"));
}

class UnloadTest : public PluginTest
{
};

TEST_F(UnloadTest, WarnsPlayersAndLeavesNothingRegistered)
{
    const int player = S().Connect("Alice");
    ASSERT_NE(0, player);
    S().UnloadPlugins();

    const std::string warning = "\x03Tesmar:\x04 WARNING Plugin has been deactivated! (unloaded)\n";
    EXPECT_EQ(3, CountOf(S().Texts(player, MessageKind::CHAT), warning));
    EXPECT_EQ(std::vector<std::string>{"[Tesmar] Has been disabled (unloaded)\n"},
              S().Texts(player, MessageKind::MENU));
    // The deactivation that follows stays quiet: Unload made the announcement.
    EXPECT_TRUE(S().Texts(player, MessageKind::HINT).empty());
    EXPECT_EQ(0, CountOf(S().Texts(player, MessageKind::CHAT),
                         "\x03Tesmar:\x04 WARNING Tesmar has been deactivated!\n"));
    EXPECT_TRUE(S().Kicks().empty());

    EXPECT_EQ(nullptr, S().FindVar("ts_version"));
    EXPECT_EQ(nullptr, S().FindVar("ts_active"));
    EXPECT_EQ("", S().Var("sv_tags"));
    EXPECT_NE(std::string::npos, ReadLog(S()).find("] Tesmar: Plugin UNLOADED!\n"));
}

// The log: rotation at 409600 bytes, a failed rotation that keeps appending, and outside text.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.reset(); // one live server per process
        m_server = std::make_unique<sim::TestServer>();
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        std::filesystem::create_directories(m_server->LogDir());
        // The rotated name is the wall-clock minute: start each case at the top of a minute, so that the
        // name the test works out and the one the plugin picks cannot fall on two sides of a boundary.
        m_server->AdvanceWallClock(60 - Plat_WallTime() % 60);
    }
    // The rotated file name for the current wall-clock minute; a suffix N > 0 gives its "_N" variant.
    static std::string RotatedName(long long offsetSeconds = 0, int suffix = 0)
    {
        struct tm now;
        Plat_LocalTime(Plat_WallTime() + offsetSeconds, &now);
        char name[64];
        std::snprintf(name, sizeof(name), "ts%02i%02i%02i_%02i%02i", now.tm_year - 100, now.tm_mon + 1,
                      now.tm_mday, now.tm_hour, now.tm_min);
        return std::string(name) + (suffix ? "_" + std::to_string(suffix) : std::string()) + ".log";
    }

    std::unique_ptr<sim::TestServer> m_server;
};

TEST_F(LogTest, LineThatReachesTheLimitStaysAndTheNextStartsANewFile)
{
    // Load writes two lines. A log one byte short takes the first line and is moved aside before the
    // second; a full log is moved aside before the first.
    const struct
    {
        size_t size;
        const char* rotatedTail; // what follows the old content in the rotated file
        const char* current;     // the new log, prefixes stripped
    } cases[] = {
        {409599, "[Tesmar] Attempting to load plugin\n", "[Tesmar] Plugin Successfully Loaded!\n"},
        {409600, "", "[Tesmar] Attempting to load plugin\n[Tesmar] Plugin Successfully Loaded!\n"},
    };
    const std::regex prefix("\\[\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d\\] ");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        SetUp();
        const std::string old(c.size, 'x');
        m_server->WriteGameFile("addons/ts_logs/tesmar.log", old);
        const std::string rotatedName = RotatedName();
        ASSERT_TRUE(m_server->LoadPlugin());
        const std::string rotated = ReadLog(*m_server, rotatedName);
        ASSERT_GE(rotated.size(), old.size());
        EXPECT_TRUE(rotated.compare(0, old.size(), old) == 0);
        EXPECT_EQ(c.rotatedTail, std::regex_replace(rotated.substr(old.size()), prefix, ""));
        EXPECT_EQ(c.current, std::regex_replace(ReadLog(*m_server), prefix, ""));
    }
}

TEST_F(LogTest, FailedRotationKeepsAppending)
{
    // Every rotated name of this minute and the next (in case the clock turns while the test runs) is
    // taken, so there is nowhere to move the full log.
    for (long long offset : {0, 60})
    {
        for (int suffix = 0; suffix <= 99; ++suffix)
            std::filesystem::create_directories(m_server->LogDir() + "/" + RotatedName(offset, suffix));
    }
    const std::string old(409600, 'y');
    m_server->WriteGameFile("addons/ts_logs/tesmar.log", old);
    ASSERT_TRUE(m_server->LoadPlugin());
    const std::string log = ReadLog(*m_server);
    ASSERT_GT(log.size(), old.size());
    EXPECT_TRUE(log.compare(0, old.size(), old) == 0);
    EXPECT_NE(std::string::npos, log.find("Plugin Successfully Loaded!\n", old.size()));
}

TEST_F(LogTest, FullLogWithEveryNameTakenStopsAtItsBoundSaysWhyOnceAndRotatesNextMinute)
{
    for (long long offset : {0, 60})
    {
        for (int suffix = 0; suffix <= 99; ++suffix)
            std::filesystem::create_directories(m_server->LogDir() + "/" + RotatedName(offset, suffix));
    }
    // Ten bytes short of the bound that a log which cannot be moved aside may reach: the first line of the
    // load still gets in, nothing after it does.
    const size_t bound = 4 * 409600;
    const std::string old(bound - 10, 'y');
    m_server->WriteGameFile("addons/ts_logs/tesmar.log", old);
    ASSERT_TRUE(m_server->LoadPlugin());
    m_server->Command("ts_active 0");
    m_server->Command("ts_active 1");
    const std::string log = ReadLog(*m_server);
    ASSERT_GT(log.size(), old.size());
    EXPECT_LT(log.size(), bound + 1024);
    EXPECT_NE(std::string::npos, log.find("Attempting to load plugin\n", old.size()));
    EXPECT_EQ(std::string::npos, log.find("ts_active changed now", old.size()));
    const std::string console = m_server->ConsoleOutput();
    EXPECT_EQ(1, CountSubstr(console,
                             "[Tesmar] Cannot write to ts_logs/tesmar.log: it is full and every rotated "
                             "name of this minute is taken; log lines go to the console until it can\n"))
        << console;
    EXPECT_EQ(1, CountSubstr(console, "ts_active changed now \"0\"\n")) << "the line reached the console";

    // Two minutes on, a name is free: the full log moves aside and lines reach the file again.
    m_server->AdvanceWallClock(120);
    const std::string rotated = RotatedName();
    m_server->Command("ts_active 0");
    EXPECT_EQ(log, ReadLog(*m_server, rotated));
    EXPECT_NE(std::string::npos, ReadLog(*m_server).find("ts_active changed now \"0\"\n"));
}

TEST_F(LogTest, RotationNeverReplacesAnEarlierRotatedLog)
{
    // Two rotations in one minute, or a clock set back: the rotated name is taken, and so is its "_1".
    const std::string name = RotatedName();
    const std::string second = RotatedName(0, 1);
    const std::string next = RotatedName(0, 2);
    m_server->WriteGameFile("addons/ts_logs/" + name, "first rotation\n");
    m_server->WriteGameFile("addons/ts_logs/" + second, "second rotation\n");
    const std::string full(409600, 'f');
    m_server->WriteGameFile("addons/ts_logs/tesmar.log", full);
    if (RotatedName() != name)
        GTEST_SKIP() << "the minute turned while the test was set up";
    ASSERT_TRUE(m_server->LoadPlugin());
    EXPECT_EQ("first rotation\n", ReadLog(*m_server, name));
    EXPECT_EQ("second rotation\n", ReadLog(*m_server, second));
    const std::string third = ReadLog(*m_server, next);
    ASSERT_GE(third.size(), full.size());
    EXPECT_EQ(full, third.substr(0, full.size()));
    EXPECT_NE(std::string::npos, ReadLog(*m_server).find("[Tesmar] Plugin Successfully Loaded!\n"));
}

TEST_F(LogTest, LinesThatCannotBeWrittenReachTheConsoleOnce)
{
    // A device that takes every write into the buffer and refuses it when the file is closed: a full disk.
    std::filesystem::create_symlink("/dev/full", m_server->LogDir() + "/tesmar.log");
    ASSERT_TRUE(m_server->LoadPlugin());
    m_server->AdvanceTicks(1);
    const size_t mark = m_server->ConsoleOutput().size();
    m_server->Command("ts_active 0"); // logged without echo
    m_server->UnloadPlugins();
    const std::string console = m_server->ConsoleOutput();
    EXPECT_EQ(1, CountSubstr(console, "[Tesmar] Attempting to load plugin\n"));
    EXPECT_EQ(1, CountSubstr(console, "[Tesmar] Plugin Successfully Loaded!\n"));
    const std::string after = m_server->ConsoleSince(mark);
    EXPECT_EQ(1, CountSubstr(after, "ts_active changed now \"0\"\n")) << after;
    EXPECT_EQ(1, CountSubstr(after, "Tesmar: Plugin UNLOADED!\n")) << after;
}

TEST_F(LogTest, LineCutByAFullDiskGoesToTheConsoleAndTheNextStartsItsOwnLine)
{
    // The file may grow by `room` bytes more, then the "disk" is full: the next line is cut in the middle,
    // or does not get in at all. The line after it starts on a line of its own, with no empty line between.
    for (unsigned room : {30u, 0u})
    {
        SCOPED_TRACE(room);
        SetUp();
        ASSERT_TRUE(m_server->LoadPlugin());
        m_server->AdvanceTicks(1);
        const std::string path = m_server->LogDir() + "/tesmar.log";
        const auto size = std::filesystem::file_size(path);

        struct rlimit saved;
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
        struct rlimit full = saved;
        full.rlim_cur = size + room;
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &full));
        const size_t mark = m_server->ConsoleOutput().size();
        m_server->Command("ts_active 0");
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(size + room, std::filesystem::file_size(path));
        EXPECT_EQ(1, CountSubstr(m_server->ConsoleSince(mark), "ts_active changed now \"0\"\n"));
        m_server->Command("ts_active 1");
        const std::regex ownLine(
            "\n\\[\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d\\] Tesmar: ts_active 1, Removing all players\n");
        EXPECT_TRUE(std::regex_search(ReadLog(*m_server), ownLine)) << ReadLog(*m_server);
        EXPECT_EQ(std::string::npos, ReadLog(*m_server).find("\n\n")) << "no empty line";
        m_server.reset();
    }
}

TEST_F(LogTest, MovedWallClockStampsLinesAndNamesRotations)
{
    ASSERT_TRUE(m_server->LoadPlugin());
    m_server->AdvanceWallClock(6 * 3600);
    m_server->WriteGameFile("addons/ts_logs/tesmar.log", std::string(409600, 'z'));
    const std::string rotated = RotatedName();
    m_server->Command("ts_active 0");
    struct tm now;
    Plat_LocalTime(Plat_WallTime(), &now);
    char prefix[40];
    std::snprintf(prefix, sizeof(prefix), "[%02i/%02i/%02i-%02i:%02i] ", now.tm_mday, now.tm_mon + 1,
                  now.tm_year - 100, now.tm_hour, now.tm_min);
    EXPECT_EQ(std::string(prefix) + "ts_active changed now \"0\"\n", ReadLog(*m_server));
    EXPECT_EQ(409600u, ReadLog(*m_server, rotated).size());
}
} // namespace
