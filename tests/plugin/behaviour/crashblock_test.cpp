// The command guard (clients not in the game, command spam) and the remote console's failure ban, which
// stays in force with the protection on.
#include "plugin_test_util.h"

#include "../../sim/rcon_client.h"

#include <memory>

using namespace plugintest;

namespace
{
const char* const SPAM_NOTICE = "[Tesmar] Command blocked due to anti-spam settings\n";

int SaysOf(sim::TestServer& server, int userId)
{
    int count = 0;
    for (const sim::FiredEvent& event : server.Events())
    {
        auto key = event.keys.find("userid");
        if (event.name == "player_say" && key != event.keys.end() && key->second == std::to_string(userId))
            ++count;
    }
    return count;
}

class CrashBlockTest : public PluginTest
{
protected:
    void SetUp() override
    {
        Boot();
        m_alice = S().Connect("Alice", "STEAM_0:0:11", 2);
        ASSERT_NE(0, m_alice);
        m_aliceId = S().Engine().Clients().Client(m_alice)->userId;
    }

    // Says n lines in the same tick; how many reached the game.
    int SayBurst(int client, int userId, int n)
    {
        const int before = SaysOf(S(), userId);
        for (int i = 0; i < n; ++i)
            S().Say(client, "hello " + std::to_string(i));
        return SaysOf(S(), userId) - before;
    }

    int m_alice = 0;
    int m_aliceId = 0;
};

TEST_F(CrashBlockTest, LoadHooksEveryCommand)
{
    EXPECT_NE(std::string::npos, S().ConsoleOutput().find("[Tesmar] Hooked ConCommands\n"));
}

TEST_F(CrashBlockTest, SpamOverTheLimitIsRefusedUntilTheWindowEnds)
{
    S().AdvanceSeconds(1.5);
    const size_t mark = S().Transcript(m_alice).size();
    EXPECT_EQ(5, SayBurst(m_alice, m_aliceId, 8));
    EXPECT_EQ(3, CountSubstr(ConsoleTextSince(S(), m_alice, mark), SPAM_NOTICE));
    // Still inside the second that began with the first line: refused, and counted.
    S().AdvanceSeconds(0.9);
    EXPECT_EQ(0, SayBurst(m_alice, m_aliceId, 1));
    S().AdvanceSeconds(0.2);
    EXPECT_EQ(5, SayBurst(m_alice, m_aliceId, 6));
}

TEST_F(CrashBlockTest, LimitZeroAndTheConsoleAreNeverRefused)
{
    S().Command("ts_antispam_max_cmds_per_sec 0");
    S().AdvanceTicks(2);
    EXPECT_EQ(20, SayBurst(m_alice, m_aliceId, 20));
    S().Command("ts_antispam_max_cmds_per_sec 5");
    const size_t mark = S().ConsoleOutput().size();
    for (int i = 0; i < 20; ++i)
        S().Command("echo console " + std::to_string(i));
    EXPECT_NE(std::string::npos, S().ConsoleSince(mark).find("console 19\n"));
}

TEST_F(CrashBlockTest, ClientNotYetInTheGameHasEveryCommandRefused)
{
    sim::ClientOptions options;
    options.name = "Carol";
    options.cvars["name"] = "Carol";
    options.steamId = "STEAM_0:0:13";
    options.holdBeforePutInServer = true;
    const int carol = S().Connect(options);
    ASSERT_NE(0, carol);
    const int carolId = S().Engine().Clients().Client(carol)->userId;
    S().AdvanceTicks(2);
    EXPECT_EQ(0, SayBurst(carol, carolId, 3));
    EXPECT_EQ(std::string::npos, ConsoleTextSince(S(), carol, 0).find(SPAM_NOTICE)); // silently

    ASSERT_TRUE(S().Engine().Clients().CompleteConnect(carol));
    EXPECT_EQ(1, SayBurst(carol, carolId, 1));

    // The slot's next client starts with an empty window and must be put in the server again.
    S().Disconnect(carol);
    const int dave = S().Connect(options);
    ASSERT_EQ(carol, dave);
    const int daveId = S().Engine().Clients().Client(dave)->userId;
    EXPECT_EQ(0, SayBurst(dave, daveId, 1));
    ASSERT_TRUE(S().Engine().Clients().CompleteConnect(dave));
    EXPECT_EQ(5, SayBurst(dave, daveId, 5));
}

TEST_F(CrashBlockTest, SwitchingOffTakesTheGuardOut)
{
    const std::string said = ConsoleAnswer(S(), "ts_crashblock 0");
    EXPECT_NE(std::string::npos, said.find("[Tesmar] Unhooked ConCommands\n"));
    EXPECT_NE(std::string::npos, said.find("ts_crashblock changed now \"0\"\n"));
    EXPECT_EQ(12, SayBurst(m_alice, m_aliceId, 12));

    S().Command("ts_crashblock 1");
    S().AdvanceTicks(2);
    EXPECT_EQ(5, SayBurst(m_alice, m_aliceId, 7));

    // Deactivation takes it out too; ts_crashblock then changes nothing until activation.
    S().Command("ts_active 0");
    S().Command("ts_crashblock 0");
    S().Command("ts_crashblock 1");
    S().AdvanceTicks(70);
    EXPECT_EQ(9, SayBurst(m_alice, m_aliceId, 9));
}

TEST_F(CrashBlockTest, UnloadFromTheConsoleLeavesNoHookBehind)
{
    S().Command("plugin_unload 0");
    S().AdvanceTicks(2);
    EXPECT_NE(std::string::npos, S().ConsoleOutput().find("[Tesmar] Unhooked ConCommands\n"));
    EXPECT_EQ(9, SayBurst(m_alice, m_aliceId, 9));
}

// Another plugin's commands: registered after the guard went in, then gone with their library.
// Tesmar, then the simulator's test plugin loaded as an admin's +plugin_load would: after the guard hooked
// the registry; one frame run.
std::unique_ptr<sim::TestServer> BootWithOtherPlugin()
{
    auto server = std::make_unique<sim::TestServer>();
    EXPECT_TRUE(server->IsReady()) << server->Error();
    EXPECT_TRUE(server->LoadPlugin()) << server->ConsoleOutput();
    EXPECT_TRUE(server->LoadPlugin(SIM_TEST_PLUGIN_PATH)) << server->ConsoleOutput();
    server->AdvanceTicks(1);
    return server;
}

// A player joins and sends the other plugin's command 8 times in one go: how many of them ran (a guarded
// command stops a burst after its first few).
int OtherPluginCommandsThatRun(sim::TestServer& server)
{
    const int alice = server.Connect("Alice", "STEAM_0:0:11", 2);
    if (alice == 0)
        return -1;
    server.AdvanceSeconds(1.5);
    const size_t mark = server.ConsoleOutput().size();
    for (int i = 0; i < 8; ++i)
        server.ClientCommand(alice, "tp_whoami");
    return CountSubstr(server.ConsoleSince(mark), "tp_whoami ");
}

TEST(CrashBlockOtherPlugin, CommandsRegisteredAfterHookingAreGuardedFromTheNextFrame)
{
    std::unique_ptr<sim::TestServer> server = BootWithOtherPlugin();
    EXPECT_EQ(5, OtherPluginCommandsThatRun(*server));
    // Ours goes first, while the other plugin's commands are still there to be unhooked.
    server->Command("plugin_unload 0");
}

// An admin reloads the other plugin within one frame: its library usually comes back at the same address, so
// its commands sit where they were, in the same order, with vtables that look the same but hold no hook.
TEST(CrashBlockOtherPlugin, CommandsOfAPluginReloadedWithinAFrameAreGuardedAgain)
{
    // The other plugin loads only before the first frame: it goes first, so that the guard hooks its
    // commands as it goes in, and is reloaded before that frame.
    auto server = std::make_unique<sim::TestServer>();
    ASSERT_TRUE(server->IsReady()) << server->Error();
    ASSERT_TRUE(server->LoadPlugin(SIM_TEST_PLUGIN_PATH)) << server->ConsoleOutput();
    ASSERT_TRUE(server->LoadPlugin()) << server->ConsoleOutput();
    server->Command("plugin_unload 0");
    ASSERT_TRUE(server->LoadPlugin(SIM_TEST_PLUGIN_PATH)) << server->ConsoleOutput();
    EXPECT_EQ(5, OtherPluginCommandsThatRun(*server));
}

TEST(CrashBlockOtherPlugin, EveryWayOutAfterTheOtherPluginLeftKeepsTheServerRunning)
{
    struct Case
    {
        const char* exit;
        bool frameBetween; // a frame runs between the other plugin's unload and the exit
    };
    const Case cases[] = {
        {"ts_crashblock 0", false}, {"ts_crashblock 0", true}, {"ts_active 0", false}, {"ts_active 0", true},
        {"plugin_unload 0", false}, {"plugin_unload 0", true}, {"quit", false},        {"quit", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.exit) + (c.frameBetween ? " after a frame" : " at once"));
        std::unique_ptr<sim::TestServer> server = BootWithOtherPlugin();
        // Its commands are hooked both ways: by the frame and by switching the guard off and on.
        server->Command("ts_crashblock 0");
        server->Command("ts_crashblock 1");
        server->Command("plugin_unload 1");
        ASSERT_NE(std::string::npos, server->ConsoleOutput().find("Unloaded plugin"));
        if (c.frameBetween)
            server->AdvanceTicks(1);
        server->Command(c.exit);
        if (std::string(c.exit) == "quit")
        {
            ASSERT_TRUE(server->Engine().GetConsole().QuitRequested());
            server->UnloadPlugins(); // what the engine does on its way out
            continue;
        }
        // Still running: frames pass and the engine's commands answer.
        server->AdvanceTicks(3);
        EXPECT_NE(std::string::npos, ConsoleAnswer(*server, "echo still here").find("still here\n"));
    }
}

TEST(CrashBlockRcon, WrongPasswordsStillGetTheAddressBanned)
{
    sim::TestServer server;
    ASSERT_TRUE(server.LoadPlugin());
    server.AdvanceTicks(1);
    server.FindVar("rcon_password")->SetValue("right one");
    // The engine's failure limits are left as they were.
    EXPECT_EQ("5", server.Var("sv_rcon_minfailures"));
    EXPECT_EQ("10", server.Var("sv_rcon_maxfailures"));
    EXPECT_EQ("30", server.Var("sv_rcon_minfailuretime"));
    float max = 0.0f;
    ASSERT_TRUE(server.FindVar("sv_rcon_maxfailures")->GetMax(max));
    EXPECT_EQ(20.0f, max);

    rcontest::RconClient client;
    ASSERT_TRUE(client.Connect(server.Engine().Rcon().Port()));
    for (int i = 1; i <= 6 && !client.Closed(); ++i)
    {
        const size_t before = client.Packets().size();
        client.Send(i, rcontest::AUTH, "guess" + std::to_string(i));
        for (int frame = 0; frame < 400 && client.Packets().size() < before + 2 && !client.Closed(); ++frame)
        {
            server.Engine().RunFrame(false);
            client.Receive(5);
        }
    }
    for (int frame = 0; frame < 400 && !client.Closed(); ++frame)
    {
        server.Engine().RunFrame(false);
        client.Receive(5);
    }
    EXPECT_TRUE(client.Closed());
    ASSERT_EQ(1u, server.Engine().Rcon().Bans().size());
    EXPECT_EQ("127.0.0.1", server.Engine().Rcon().Bans()[0].ip);
}
} // namespace
