// ts_active, ts_warmode, ts_status, ts_version and the sv_cheats watcher, seen by players and the engine.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
// Each human receives this chat line, escape bytes included, exactly three times when ts_active
// drops to 0.
const char* const DEACTIVATED_CHAT = "\x03Tesmar:\x04 WARNING Tesmar has been deactivated!\n";
// This is the kick reason that every human gets when ts_active returns to 1.
const char* const ACTIVE_REASON = "Tesmar is now active, retry your connection to the server";

// Boots with SourceTV enabled, so a relay client exists beside two humans and a bot. The tests can
// then check that only the humans are told or kicked.
class ActivationTest : public PluginTest
{
protected:
    void SetUp() override
    {
        sim::ServerProfile profile;
        profile.sourceTv = true;
        Boot(profile);
        // Connect and AddBot return a client index, and 0 means the join failed, so the asserts
        // below stop the fixture before any test runs on a missing client.
        m_alice = S().Connect("Alice", "STEAM_0:0:11", 2);
        m_bob = S().Connect("Bob", "STEAM_0:1:22", 3);
        m_bot = S().AddBot("Bot", 2);
        ASSERT_NE(0, m_alice);
        ASSERT_NE(0, m_bob);
        ASSERT_NE(0, m_bot);
    }

    int m_alice = 0;
    int m_bob = 0;
    int m_bot = 0;
};

TEST_F(ActivationTest, DeactivationTellsHumansOnlyAndKicksNobody)
{
    S().Command("ts_active 0");
    for (int player : {m_alice, m_bob})
    {
        // A single disable leaves each human one hint, three copies of the chat warning and one
        // menu.
        EXPECT_EQ(std::vector<std::string>{"TESMAR HAS BEEN DISABLED"}, S().Texts(player, MessageKind::HINT));
        EXPECT_EQ(3, CountOf(S().Texts(player, MessageKind::CHAT), DEACTIVATED_CHAT));
        EXPECT_EQ(std::vector<std::string>{"[Tesmar] Has been disabled (ts_active 0)\n"},
                  S().Texts(player, MessageKind::MENU));
        for (const sim::TranscriptEntry& entry : S().Transcript(player))
        {
            if (entry.kind != MessageKind::MENU)
                continue;
            // Every menu entry is shown for six seconds and offers no keys (-1).
            EXPECT_EQ(6, entry.menuSeconds);
            EXPECT_EQ(-1, entry.menuKeys);
        }
    }
    // Neither the bot nor the SourceTV relay may receive anything; a relay index of 0 would mean
    // the profile gave no relay.
    EXPECT_TRUE(S().Transcript(m_bot).empty());
    const int tv = S().Engine().Clients().SourceTvIndex();
    ASSERT_NE(0, tv);
    EXPECT_TRUE(S().Transcript(tv).empty());
    // These ticks let any kick deferred to a later frame appear before the check.
    S().AdvanceTicks(5);
    EXPECT_TRUE(S().Kicks().empty());
    EXPECT_EQ("0", S().Var("ts_status"));
    // While inactive the plugin publishes no tags at all.
    EXPECT_EQ("", S().Var("sv_tags"));

    // Read-only while inactive, and the plugin's commands go to the game.
    S().Command("ts_status 5");
    EXPECT_EQ("0", S().Var("ts_status"));
    // While inactive, a player's ts_status goes to the game, so the answer must lack the plugin's
    // WarMode text.
    EXPECT_EQ(std::string::npos, PlayerAnswer(S(), m_alice, "ts_status").find("Tesmar WarMode"));
}

TEST_F(ActivationTest, ActivationRemovesEveryHumanAndReloadsTheMap)
{
    S().Command("ts_active 0");
    S().Command("ts_active 1");
    EXPECT_EQ(std::vector<std::string>{ACTIVE_REASON}, KickReasons(S(), "Alice"));
    EXPECT_EQ(std::vector<std::string>{ACTIVE_REASON}, KickReasons(S(), "Bob"));
    EXPECT_TRUE(KickReasons(S(), "Bot").empty());
    // The reload targets the map the default profile booted, de_dust2.
    EXPECT_TRUE(Executed(S(), "changelevel de_dust2"));
    EXPECT_EQ("1", S().Var("ts_status"));
    EXPECT_EQ("tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    const std::string log = ReadLog(S());
    EXPECT_NE(std::string::npos, log.find("] ts_active changed now \"1\"\n"));
    EXPECT_NE(std::string::npos, log.find("] Tesmar: ts_active 1, Removing all players\n"));
}

TEST_F(ActivationTest, SettingTheCurrentValueDoesNothing)
{
    // The transcript length is taken before the commands; an unchanged length after three ticks
    // proves nothing was sent.
    const size_t aliceSaw = S().Transcript(m_alice).size();
    S().Command("ts_active 1");
    S().Command("ts_warmode 1");
    S().AdvanceTicks(3);
    EXPECT_TRUE(S().Kicks().empty());
    EXPECT_EQ(aliceSaw, S().Transcript(m_alice).size());
}

TEST_F(ActivationTest, WarModeChangesWhileActiveRemovePlayers)
{
    const struct
    {
        const char* value;
        const char* tags;
    } cases[] = {
        {"0", "tesmar,sv_pure2"},
        {"1", "tesmar,sv_pure2,ts_warmode"},
        {"1.0", "tesmar,sv_pure2,ts_warmode"}, // a new text, same meaning
    };
    // The round number makes each case's player unique, e.g. round 1 gives "Player1" with
    // "STEAM_0:0:31", so KickReasons by name sees only that case's kick.
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const std::string name = "Player" + std::to_string(++round);
        const int player = S().Connect(name, "STEAM_0:0:3" + std::to_string(round), 2);
        ASSERT_NE(0, player);
        // The cases run in order, so "1.0" arrives while the value is already "1" and must still
        // remove players.
        S().Command(std::string("ts_warmode ") + c.value);
        EXPECT_TRUE(
            S().Saw(player, MessageKind::CHAT, "\x03Tesmar:\x04 War Mode changed, Removing all players\n"));
        EXPECT_EQ(std::vector<std::string>{"ts_warmode changed, retry your connection to the server"},
                  KickReasons(S(), name));
        EXPECT_EQ(c.tags, S().Var("sv_tags"));
        // These ticks let this round's kick finish before the next player connects.
        S().AdvanceTicks(2);
    }
}

TEST_F(ActivationTest, WarModeChangeWhileInactiveIsQuiet)
{
    S().Command("ts_active 0");
    // A War Mode change made while inactive must add nothing to Alice's transcript and must not
    // publish tags.
    const size_t aliceSaw = S().Transcript(m_alice).size();
    S().Command("ts_warmode 0");
    EXPECT_EQ(aliceSaw, S().Transcript(m_alice).size());
    EXPECT_TRUE(S().Kicks().empty());
    EXPECT_EQ("", S().Var("sv_tags"));
}

TEST_F(ActivationTest, PublishedVariablesAreReadOnlyAndNothingIsAnnounced)
{
    const struct
    {
        const char* command;
        const char* var;
        const char* expected;
    } cases[] = {
        {"ts_status 5", "ts_status", "1"},
        {"ts_status 1", "ts_status", "1"},
        {"ts_version 4.5rc1", "ts_version", "4.5RC1"},
        {"ts_version 9.9", "ts_version", "4.5RC1"},
    };
    for (const auto& c : cases)
    {
        // Both marks are taken per case, so the checks below cover only this command's output.
        const size_t seen = S().Transcript(m_alice).size();
        const size_t console = S().ConsoleOutput().size();
        S().Command(c.command);
        EXPECT_EQ(c.expected, S().Var(c.var)) << c.command;
        const std::string said = S().ConsoleSince(console);
        // Even setting ts_status to its current value "1" prints exactly one read-only notice.
        // ts_version stays "4.5RC1" whatever case or value is typed.
        EXPECT_EQ(1, CountSubstr(said, std::string("[Tesmar] ") + c.var + " is read-only, not changed\n"))
            << c.command << "\n"
            << said;
        // No "server_cvar" line may appear, because a refused change must not be announced.
        EXPECT_EQ(0, CountSubstr(said, "server_cvar")) << c.command;
        const auto& transcript = S().Transcript(m_alice);
        for (size_t i = seen; i < transcript.size(); ++i)
            EXPECT_FALSE(EngineAnnouncement(transcript[i])) << c.command << ": " << transcript[i].text;
    }
    // The plugin's own changes of its status still reach the server browsers.
    S().Command("ts_active 0");
    EXPECT_EQ("0", S().Var("ts_status"));
}

TEST_F(ActivationTest, CheatsSwitchedOffRemovePlayersSwitchedOnDoesNot)
{
    // Switching cheats on kicks nobody; only the 1 to 0 transition removes players.
    S().Command("sv_cheats 1");
    EXPECT_TRUE(S().Kicks().empty());
    S().Command("sv_cheats 0");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT,
                        "\x03Tesmar:\x04 sv_cheats changed - now Disabled, Removing all players\n"));
    EXPECT_EQ(std::vector<std::string>{"sv_cheats is now disabled, retry your connection to the server"},
              KickReasons(S(), "Alice"));
    EXPECT_NE(std::string::npos, ReadLog(S()).find("] Tesmar: sv_cheats 1->0, Removing all players\n"));
}

TEST(ActivationCommands, MapNameCannotSmuggleACommand)
{
    sim::ServerProfile profile;
    // The semicolon in the map name must not split the reload into two commands. It is dropped, so
    // "de_dust2;quit" becomes "changelevel de_dust2quit".
    profile.map = "de_dust2;quit";
    sim::TestServer server(profile);
    ASSERT_TRUE(server.LoadPlugin());
    server.AdvanceTicks(1);
    server.Command("ts_active 0");
    server.Command("ts_active 1");
    server.AdvanceTicks(2);
    EXPECT_TRUE(Executed(server, "changelevel de_dust2quit"));
    EXPECT_FALSE(server.Engine().GetConsole().QuitRequested());
}

TEST(ActivationLevels, InactiveFromTheLevelStart)
{
    sim::TestServer server;
    ASSERT_TRUE(server.LoadPlugin());
    // ts_active is set to 0 before the first tick, so the level starts inactive and the players
    // connect to an already disabled plugin.
    server.Command("ts_active 0");
    server.AdvanceTicks(1);
    const int alice = server.Connect("Alice", "STEAM_0:0:11", 2);
    const int bob = server.Connect("Bob", "STEAM_0:0:12", 3);
    EXPECT_TRUE(server.Saw(alice, MessageKind::CONSOLE,
                           "\n[Tesmar] NOTICE: Tesmar is installed on this server but is currently disabled! "
                           "[ts_active 0]\n\n"));
    // Nobody watches him: no greeting, no removal. The next round start warns the players.
    server.AdvanceSeconds(25.0);
    // Killing Bob and then waiting six seconds reaches the next round start, which is where the
    // warning is expected.
    server.Kill(bob);
    server.AdvanceSeconds(6.0);
    EXPECT_FALSE(server.Saw(alice, MessageKind::CONSOLE, "This server is protected by Tesmar"));
    EXPECT_TRUE(
        server.Saw(alice, MessageKind::CONSOLE,
                   "\n*\n* [Tesmar] Warning: Tesmar is installed on this server, but is currently NOT "
                   "Active!\n*\n\n"));
}
} // namespace
