// The engine's call order around loading, connecting, frames, a map change and leaving, as the test
// plugin records it.
#include "sim_test_util.h"

#include "game/entities.h"

#include <gtest/gtest.h>

using namespace sim;
using simtest::LinesWith;

namespace
{
// Keeps the plugin's "cb: " lines except those starting with "cb: SetCommandClient", which is
// exactly the 20 characters compared. Those lines come before each client command, so dropping
// them spares the expected list one entry per command while every other callback and its order is
// still checked.
std::vector<std::string> CallbacksWithoutCommandClient(const std::string& console)
{
    std::vector<std::string> out;
    for (const std::string& line : LinesWith(console, "cb: "))
        if (line.compare(0, 20, "cb: SetCommandClient") != 0)
            out.push_back(line);
    return out;
}
} // namespace

TEST(CallbackOrder, ConnectFramesMapChangeAndDisconnect)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    // The third argument is the team, and the first client takes index 1.
    int p = s.Connect("Alice", "STEAM_0:1:1234", 2);
    ASSERT_EQ(p, 1);
    // At the 0.015 s tick interval the game reports, 40 ticks are 0.6 s, past the half second; the
    // same 40 appears as frames=40 in LevelShutdown.
    s.AdvanceTicks(40); // validation comes after 0.5 s of game time
    s.Command("changelevel de_inferno");
    s.AdvanceTicks(1); // the change happens at the next frame
    s.Disconnect(p);
    s.UnloadPlugins();

    // The whole vector is compared, so a missing, extra or reordered callback fails. After the map
    // change Alice gets ClientPutInServer and ClientActive again but no second ClientConnect.
    std::vector<std::string> expected = {
        "cb: Load",
        "cb: LevelInit de_dust2",
        "cb: ServerActivate 24",
        "cb: ClientConnect 1 Alice 127.0.0.1:27005",
        "cb: ClientPutInServer 1 Alice",
        "cb: ClientActive 1",
        // The client answers the game's request for his voice state.
        "cb: ClientCommand 1 VModEnable 1",
        "cb: ClientCommand 1 vban 0 0 0 0",
        "cb: NetworkIDValidated Alice STEAM_0:1:1234",
        "cb: LevelShutdown frames=40/0",
        // The level's entities go, the players' too.
        "cb: OnEdictFreed 1",
        "cb: LevelInit de_inferno",
        "cb: ServerActivate 24",
        "cb: ClientPutInServer 1 Alice",
        "cb: ClientActive 1",
        "cb: ClientCommand 1 VModEnable 1",
        "cb: ClientCommand 1 vban 0 0 0 0",
        "cb: ClientDisconnect 1",
        "cb: OnEdictFreed 1",
        "cb: Unload",
    };
    EXPECT_EQ(CallbacksWithoutCommandClient(s.ConsoleOutput()), expected);
}

TEST(CallbackOrder, GameEventsReachListenersWithTheirKeys)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    // The first client's events are expected with userid 2. In the lines below, keys an event does
    // not carry show as -1 or empty.
    int p = s.Connect("Alice", "STEAM_0:1:1234", 2);
    s.Say(p, "!ready");
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(1);
    // Both address and port in server_spawn must carry the port the simulated network listens on.
    std::string port = std::to_string(s.Engine().Net().Port());
    std::vector<std::string> events = LinesWith(s.ConsoleOutput(), "event: ");
    // Matches by prefix, so keys printed after the ones written here do not matter, and neither
    // does the events' order.
    auto has = [&events](const std::string& prefix)
    {
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("event: player_connect userid=2"));
    EXPECT_TRUE(has("event: player_team userid=2 team=2 oldteam=0 disconnect=0"));
    EXPECT_TRUE(has("event: player_spawn userid=2"));
    EXPECT_TRUE(has("event: player_say userid=2 team=-1 oldteam=-1 disconnect=-1 text=!ready"));
    // Fired at the second level's start, to the registration made at LevelShutdown.
    EXPECT_TRUE(has("event: server_spawn userid=0 team=-1 oldteam=-1 disconnect=-1 text= address=127.0.0.1:" +
                    port + " port=" + port));
    std::string console = s.ConsoleOutput();
    // find takes the first occurrence, and with one map change there is one LevelShutdown, so
    // server_spawn must fall between it and the second level's LevelInit.
    EXPECT_LT(console.find("event: server_spawn"), console.find("cb: LevelInit de_nuke"));
    EXPECT_GT(console.find("event: server_spawn"), console.find("cb: LevelShutdown"));
}

TEST(CallbackOrder, RefusedLoadIsNeverCalledAgain)
{
    TestServer s;
    s.AdvanceTicks(1); // the test plugin refuses a server that already runs frames
    EXPECT_FALSE(s.LoadPlugin(simtest::TestPluginPath()));
    EXPECT_EQ(s.Engine().Plugins().Count(), 0);
    // With nothing loaded, this connect, the frames and plugin_print must add no callback line,
    // leaving the refusal as the only one.
    s.Connect("Alice");
    s.AdvanceTicks(5);
    s.Command("plugin_print");
    std::vector<std::string> callbacks = LinesWith(s.ConsoleOutput(), "cb: ");
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0], "cb: Load refused: server already running");
    EXPECT_NE(s.ConsoleOutput().find("Failed to load plugin"), std::string::npos);
}

TEST(CallbackOrder, PausedPluginIsSkippedUntilUnpaused)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    // Plugins are addressed by index, 0 being the only one loaded; unpause and unload use the same
    // index.
    s.Command("plugin_pause 0");
    s.Command("plugin_print");
    EXPECT_NE(s.ConsoleOutput().find("\"Simulator test plugin\" (paused)"), std::string::npos);
    // Only output after this mark counts, so Load and earlier lines are left out of the check.
    size_t mark = s.ConsoleOutput().size();
    int p = s.Connect("Alice");
    EXPECT_EQ(LinesWith(s.ConsoleSince(mark), "cb: Client").size(), 0u);
    s.Command("plugin_unpause 0");
    s.ClientCommand(p, "hello");
    std::string since = s.ConsoleSince(mark);
    EXPECT_NE(since.find("cb: UnPause"), std::string::npos);
    EXPECT_NE(since.find("cb: ClientCommand 1 hello"), std::string::npos);
    s.Command("plugin_unload 0");
    EXPECT_NE(s.ConsoleOutput().find("cb: Unload"), std::string::npos);
    EXPECT_EQ(s.Engine().Plugins().Count(), 0);
}

TEST(CallbackOrder, EachServerLoadsAFreshCopyFromAddons)
{
    // The first server lives in the block below, so it is destroyed before the second one starts.
    std::string addonPath;
    {
        TestServer s;
        ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
        addonPath = s.Engine().AddonPath(simtest::TestPluginPath());
        // The plugin runs from its copy under the game directory's addons folder, not from the
        // path passed in.
        EXPECT_EQ(addonPath, s.GameDir() + "/addons/sim_test_plugin.so");
        EXPECT_EQ(s.Engine().Plugins().Plugins()[0].path, addonPath);
    }
    // The static state of the last server's copy is gone: the plugin loads again and starts afresh.
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    s.Connect("Bob");
    s.Command("changelevel de_dust");
    s.AdvanceTicks(3);
    // frames=0/0 at the shutdown shows that the new copy's counters start from zero.
    EXPECT_NE(s.ConsoleOutput().find("cb: LevelShutdown frames=0/0"), std::string::npos);
}

TEST(CallbackOrder, BombEdictIsAnnouncedWhenAllocatedAndFreed)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
    s.AdvanceTicks(1);
    edict_t* bomb = s.Engine().Rules().PlantBomb(Vector(1.0f, 2.0f, 3.0f));
    ASSERT_NE(bomb, nullptr);
    // mp_restartgame 1 restarts after one second, and the 1.1 s advance leaves room past it.
    s.Command("mp_restartgame 1");
    s.AdvanceSeconds(1.1); // the restart's new round clears the bomb
    std::string index = std::to_string(s.Engine().Edicts().IndexOf(bomb));
    std::string console = s.ConsoleOutput();
    // The trailing newline keeps an index such as 1 from matching the line of index 12.
    size_t allocated = console.find("cb: OnEdictAllocated " + index + "\n");
    ASSERT_NE(allocated, std::string::npos);
    EXPECT_GT(console.find("cb: OnEdictFreed " + index + "\n"), allocated);
    EXPECT_TRUE(bomb->IsFree());
}
