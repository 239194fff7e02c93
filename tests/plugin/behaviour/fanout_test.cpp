// The orders in which the plugin passes engine callbacks on, seen from outside: the sequence of what
// players receive, the frame in which queued kicks run, and which members still hear of a player after
// the plugin has been switched off.
#include <algorithm>

#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
const char* const UNAUTHED_REASON = "Tesmar - STEAM Auth Timeout, Restart Steam";

class FanOutTest : public PluginTest
{
protected:
    // A human whose Steam ID never validates, so the player manager removes him 20 s after he is active.
    int JoinUnvalidated(const std::string& name)
    {
        sim::ClientOptions options;
        options.name = name;
        options.cvars["name"] = name;
        options.validation = sim::Validation::NEVER;
        options.team = 2;
        return S().Connect(options);
    }
    // Runs simulated frames until the player manager names the player (once more than the watcher has
    // seen so far); false if it never does.
    bool RunUntilNamed(int watcher, const std::string& name)
    {
        const std::string notice = "\x03Tesmar:\x04 Removing [ " + name + " ] No STEAM Auth\n";
        const int before = CountOf(S().Texts(watcher, MessageKind::CHAT), notice);
        for (int frame = 0; frame < 2000; ++frame)
        {
            S().AdvanceTicks(1);
            if (CountOf(S().Texts(watcher, MessageKind::CHAT), notice) > before)
                return true;
        }
        return false;
    }
};

TEST_F(FanOutTest, DeactivationAndUnloadSpeakInTheirOrder)
{
    const int alice = S().Connect("Alice", "STEAM_0:0:11", 2);
    size_t mark = S().Transcript(alice).size();
    S().Command("ts_active 0");
    const std::string deactivated = "\x03Tesmar:\x04 WARNING Tesmar has been deactivated!\n";
    const Seen deactivation = {
        {MessageKind::HINT, "TESMAR HAS BEEN DISABLED"},
        {MessageKind::CHAT, deactivated},
        {MessageKind::CHAT, deactivated},
        {MessageKind::CHAT, deactivated},
        {MessageKind::MENU, "[Tesmar] Has been disabled (ts_active 0)\n"},
    };
    EXPECT_EQ(deactivation, SeenSince(S(), alice, mark));

    S().Command("ts_active 1"); // removes Alice
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 3);
    mark = S().Transcript(bob).size();
    S().UnloadPlugins();
    const std::string unloaded = "\x03Tesmar:\x04 WARNING Plugin has been deactivated! (unloaded)\n";
    const Seen unload = {
        {MessageKind::CHAT, unloaded},
        {MessageKind::CHAT, unloaded},
        {MessageKind::CHAT, unloaded},
        {MessageKind::MENU, "[Tesmar] Has been disabled (unloaded)\n"},
    };
    EXPECT_EQ(unload, SeenSince(S(), bob, mark));
}

TEST_F(FanOutTest, KickQueueRunsBeforeThePlayerManagerAndOnlyInSimulatedFrames)
{
    const int watcher = S().Connect("Watcher", "STEAM_0:0:5", 3);
    JoinUnvalidated("Pending");
    ASSERT_TRUE(RunUntilNamed(watcher, "Pending"));
    // The frame in which the player manager queued the kick had already polled the queue.
    EXPECT_TRUE(S().Kicks().empty());
    // Frames without simulation poll the updater only: the kick waits.
    for (int i = 0; i < 3; ++i)
        S().Engine().RunFrame(false);
    EXPECT_TRUE(S().Kicks().empty());
    S().AdvanceTicks(1);
    EXPECT_EQ(std::vector<std::string>{UNAUTHED_REASON}, KickReasons(S(), "Pending"));
}

TEST_F(FanOutTest, DisconnectReachesTheMembersWhileInactive)
{
    // One player queued for a kick by the player manager, one still waiting in it; the plugin is
    // switched off and both leave by themselves. Newcomers (never validated either) take their slots:
    // neither the kick queue nor the player manager may take a newcomer for the one who left.
    const int watcher = S().Connect("Watcher", "STEAM_0:0:5", 3);
    const int queued = JoinUnvalidated("Queued");
    S().AdvanceSeconds(5.0);
    const int waiting = JoinUnvalidated("Waiting");
    ASSERT_TRUE(RunUntilNamed(watcher, "Queued"));
    S().Command("ts_active 0");
    S().Disconnect(queued);
    S().Disconnect(waiting);
    EXPECT_EQ(queued, JoinUnvalidated("Newcomer"));
    EXPECT_EQ(waiting, JoinUnvalidated("Second"));
    S().AdvanceSeconds(30.0);
    EXPECT_TRUE(S().Kicks().empty());
    for (const char* name : {"Newcomer", "Second"})
    {
        EXPECT_FALSE(S().Saw(watcher, MessageKind::CHAT,
                             std::string("\x03Tesmar:\x04 Removing [ ") + name + " ] No STEAM Auth\n"))
            << name;
    }
}

TEST_F(FanOutTest, LevelChangeDropsQueuedKicksAndWatchesPlayersAfresh)
{
    const int watcher = S().Connect("Watcher", "STEAM_0:0:5", 3);
    const int pending = JoinUnvalidated("Pending");
    ASSERT_TRUE(RunUntilNamed(watcher, "Pending"));
    S().Engine().Levels().ChangeLevel("de_inferno");
    S().AdvanceTicks(5);
    EXPECT_TRUE(S().Kicks().empty());
    // Active again on the new level, he gets his 20 seconds again from there.
    const size_t mark = S().Transcript(watcher).size();
    S().AdvanceSeconds(19.5);
    EXPECT_EQ(Seen{}, SeenSince(S(), watcher, mark));
    ASSERT_TRUE(RunUntilNamed(watcher, "Pending"));
    S().AdvanceTicks(1);
    EXPECT_EQ(std::vector<std::string>{UNAUTHED_REASON}, KickReasons(S(), "Pending"));
    EXPECT_FALSE(S().Engine().Clients().Client(pending)->connected);
}

class PauseTest : public FanOutTest
{
protected:
    int CountReloads() { return ExecutedCount(S(), "changelevel de_dust2"); }
};

TEST_F(PauseTest, PauseAndUnpauseEmptyTheServerAndReloadTheMap)
{
    const struct
    {
        bool pause;
        const char* chat;
        const char* reason;
        const char* log;
    } cases[] = {
        {true, "\x03Tesmar:\x04 Plugin Paused! Removing All Players\n", "Tesmar WARNING, Plugin Paused!",
         "] Tesmar: Plugin PAUSED!\n"},
        {false, "\x03Tesmar:\x04 Plugin Unpaused! Removing All Players\n", "Tesmar WARNING, Plugin Unpaused!",
         "] Tesmar: Plugin UNPAUSED!\n"},
    };
    const int id = S().Engine().Plugins().Plugins().at(0).id;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const std::string name = c.pause ? "Paula" : "Una";
        const int player = S().Connect(name, "STEAM_0:0:31", 2);
        const int bot = S().AddBot("Bot" + name, 3);
        const size_t mark = S().ConsoleOutput().size();
        ASSERT_TRUE(c.pause ? S().Engine().Plugins().Pause(id) : S().Engine().Plugins().UnPause(id));
        EXPECT_TRUE(S().Saw(player, MessageKind::CHAT, c.chat));
        EXPECT_EQ(std::vector<std::string>{c.reason}, KickReasons(S(), name));
        EXPECT_TRUE(KickReasons(S(), "Bot" + name).empty());
        EXPECT_NE(std::string::npos, S().ConsoleSince(mark).find(std::string(c.log).substr(2)));
        EXPECT_NE(std::string::npos, ReadLog(S()).find(c.log));
        // The reload is queued, not run inside the callback.
        const int reloads = CountReloads();
        S().AdvanceTicks(2);
        EXPECT_EQ(reloads + 1, CountReloads());
        EXPECT_TRUE(S().Engine().Clients().Client(bot)->connected);
    }
}
} // namespace

namespace
{
// Round starts: the warnings of war mode, the inactive warning, and event names in any letter case.
TEST(FanOutRoundStart, WarningsFollowModeCheatsAndVac)
{
    const char* const CHEATS = "\x03Tesmar:\x04 Notice - sv_cheats Enabled\n";
    const char* const VAC = "\x03WARNING:\x04 VAC has been disabled\n";
    const char* const INACTIVE =
        "\n*\n* [Tesmar] Warning: Tesmar is installed on this server, but is currently NOT Active!\n*\n\n";
    const struct
    {
        const char* what;
        const char* event;
        bool insecure;
        bool lan;
        const char* setup;
        std::vector<const char*> chat; // the chat lines of the round start, in order
        bool inactiveWarning;
    } cases[] = {
        {"war mode, cheats, no VAC", "round_start", true, false, "sv_cheats 1", {CHEATS, VAC}, false},
        {"name in capitals", "ROUND_START", true, false, "sv_cheats 1", {CHEATS, VAC}, false},
        {"clean server", "round_start", false, false, "", {}, false},
        {"no VAC on a LAN server", "round_start", true, true, "", {}, false},
        {"war mode off", "round_start", true, false, "sv_cheats 1; ts_warmode 0", {}, false},
        {"inactive", "Round_Start", true, false, "sv_cheats 1; ts_active 0", {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::ServerProfile profile;
        profile.insecure = c.insecure;
        profile.lan = c.lan;
        sim::TestServer server(profile);
        ASSERT_TRUE(server.LoadPlugin());
        server.AdvanceTicks(1);
        if (*c.setup)
            server.Command(c.setup);
        const int alice = server.Connect("Alice", "STEAM_0:0:11", 2);
        const int bot = server.AddBot("Bot", 3);
        const size_t mark = server.Transcript(alice).size();
        const size_t botMark = server.Transcript(bot).size();
        sim::GameEvent event(c.event);
        server.Engine().Events().Fire(event);
        Seen expected;
        for (const char* line : c.chat)
            expected.emplace_back(MessageKind::CHAT, line);
        if (c.inactiveWarning)
            expected.emplace_back(MessageKind::CONSOLE, INACTIVE);
        EXPECT_EQ(expected, SeenSince(server, alice, mark));
        EXPECT_EQ(Seen{}, SeenSince(server, bot, botMark));
    }
}
} // namespace

namespace
{
// A level start forces the map file in war mode and raises sv_pure, only while active.
TEST(FanOutLevelStart, ForcesTheMapAndPureWhileActive)
{
    const struct
    {
        const char* what;
        const char* setup;
        bool forced;
        bool pure;
    } cases[] = {
        {"war mode", "", true, true},
        // The first level start raised the level to 2; without war mode a level of 1 or 2 is kept.
        {"no war mode", "ts_warmode 0", false, false},
        {"inactive", "ts_active 0", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::TestServer server;
        ASSERT_TRUE(server.LoadPlugin());
        server.AdvanceTicks(1);
        if (*c.setup)
            server.Command(c.setup);
        server.AdvanceTicks(1);
        const size_t executedMark = server.ExecutedCommands().size();
        const size_t consoleMark = server.ConsoleOutput().size();
        server.Engine().Levels().ChangeLevel("de_inferno");
        // The engine keeps the forced files of the running level.
        const std::vector<std::string>& forced = server.ForcedFiles();
        EXPECT_EQ(c.forced ? 1 : 0, std::count(forced.begin(), forced.end(), "maps/de_inferno.bsp"));
        EXPECT_EQ(c.forced,
                  server.ConsoleSince(consoleMark).find("[Tesmar] Forcing map: \"maps/de_inferno.bsp\"\n") !=
                      std::string::npos);
        bool pure = false;
        for (size_t i = executedMark; i < server.ExecutedCommands().size(); ++i)
            pure = pure || server.ExecutedCommands()[i].line == "sv_pure 2";
        EXPECT_EQ(c.pure, pure);
    }
}
} // namespace
