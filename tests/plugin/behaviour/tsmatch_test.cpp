// Admin match commands: team kicks, the Steam ID list for SourceTV when a recording starts, and the
// pause rule of war mode.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
const char* const DEFAULT_REASON = "Your team have been kicked from the server";

class TsMatchTest : public PluginTest
{
protected:
    void SetUp() override
    {
        sim::ServerProfile profile;
        profile.sourceTv = true;
        Boot(profile);
        m_alice = S().Connect("alice", "STEAM_0:0:11", 2);
        m_bob = S().Connect("bob", "STEAM_0:1:22", 3);
        S().AdvanceSeconds(1.0); // Steam IDs validated
        m_tv = S().Engine().Clients().SourceTvIndex();
        ASSERT_NE(0, m_tv);
    }
    int m_alice = 0;
    int m_bob = 0;
    int m_tv = 0;
};

TEST_F(TsMatchTest, TeamKicksTakeTheWholeTeamWithTheReasonGiven)
{
    const int carl = S().Connect("carl", "STEAM_0:0:33", 3);
    const int ctBot = S().AddBot("CTBot", 3);
    S().Connect("watcher", "STEAM_0:0:44", 1);
    S().Connect("newbie", "STEAM_0:0:55", 0);
    ASSERT_NE(0, carl);
    ASSERT_NE(0, ctBot);

    // Without quotes a reason of two words is two arguments: the usage, and nobody goes.
    EXPECT_EQ("ts_kickct format: ts_kickct <REASON>\n", ConsoleAnswer(S(), "ts_kickct two words"));
    EXPECT_EQ("ts_kickt format: ts_kickt <REASON>\n", ConsoleAnswer(S(), "ts_kickt a b c"));
    EXPECT_EQ("ts_kickspec format: ts_kickspec <REASON>\n", ConsoleAnswer(S(), "ts_kickspec a b"));
    EXPECT_TRUE(S().Kicks().empty());

    // Quoted, and at once: the kicks do not wait for the next frame.
    S().Command("ts_kickct \"two words\"");
    for (const char* name : {"bob", "carl", "CTBot"})
        EXPECT_EQ(std::vector<std::string>{"two words"}, KickReasons(S(), name)) << name;
    EXPECT_TRUE(KickReasons(S(), "alice").empty());

    // Spectators and players without a team go together, with the team reason; SourceTV stays.
    S().Command("ts_kickspec");
    EXPECT_EQ(std::vector<std::string>{DEFAULT_REASON}, KickReasons(S(), "watcher"));
    EXPECT_EQ(std::vector<std::string>{DEFAULT_REASON}, KickReasons(S(), "newbie"));
    EXPECT_TRUE(KickReasons(S(), "SourceTV").empty());
    EXPECT_EQ(m_tv, S().Engine().Clients().SourceTvIndex());

    // A reason cannot end the kick command and start another one.
    S().Command("ts_kickt \"bye; quit\"");
    EXPECT_EQ(std::vector<std::string>{"bye quit"}, KickReasons(S(), "alice"));
    EXPECT_FALSE(S().Engine().GetConsole().QuitRequested());
    EXPECT_EQ(6u, S().Kicks().size());
}

TEST_F(TsMatchTest, TeamKicksNeedThePluginActiveAndWarMode)
{
    S().Command("ts_warmode 0");
    S().AdvanceTicks(2); // the war mode change has removed everybody and reloaded the map
    const int carl = S().Connect("carl", "STEAM_0:0:33", 2);
    const size_t kicks = S().Kicks().size();
    EXPECT_EQ("[Tesmar] ts_warmode must be enabled to use this function\n", ConsoleAnswer(S(), "ts_kickt"));
    S().Command("ts_active 0");
    EXPECT_EQ("[Tesmar] Plugin must be active to run this command! (ts_active)\n",
              ConsoleAnswer(S(), "ts_kickt"));
    EXPECT_EQ(kicks, S().Kicks().size());
    EXPECT_NE(0, carl);
}

TEST_F(TsMatchTest, RecordingStartSendsTheSteamIDsToSourceTVOnly)
{
    const size_t aliceSeen = S().Transcript(m_alice).size();
    S().Command("tv_record match1");
    std::vector<std::string> expected(8, " \n");
    expected.push_back("Player Steam IDs:\n");
    expected.push_back("Tesmar Server Plugin [4.5RC1]\n");
    expected.push_back("alice - 0:0:11\n");
    expected.push_back("bob - 0:1:22\n");
    expected.insert(expected.end(), 8, " \n");
    EXPECT_EQ(expected, S().Texts(m_tv, MessageKind::CHAT));
    EXPECT_EQ(aliceSeen, S().Transcript(m_alice).size());
    // The recording itself went ahead.
    ASSERT_FALSE(S().Actions().empty());
    EXPECT_EQ("tv_record", S().Actions().back().command);

    // With nobody to list, nothing at all; and not while the plugin is off.
    S().Command("ts_active 0");
    S().Command("tv_record match2");
    S().Command("ts_active 1"); // removes every human player
    S().AdvanceTicks(2);
    S().Command("tv_record match3");
    EXPECT_EQ(expected, S().Texts(m_tv, MessageKind::CHAT));
}

TEST_F(TsMatchTest, PauseOnlyInFreezeTimeOrAfterTheRoundEnded)
{
    S().Command("sv_pausable 1");
    auto pauseWorks = [&]()
    {
        S().Command("pause");
        const bool paused = S().Engine().Clock().IsPaused();
        if (paused)
            S().Command("pause"); // and unpauses the same way
        EXPECT_FALSE(S().Engine().Clock().IsPaused());
        return paused;
    };
    ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
    EXPECT_TRUE(pauseWorks()) << "freeze time";

    S().AdvanceSeconds(6.0);
    ASSERT_FALSE(S().Engine().Rules().IsFreezeTime());
    ASSERT_TRUE(S().Engine().Rules().IsRoundRunning());
    const size_t console = S().ConsoleOutput().size();
    EXPECT_FALSE(pauseWorks()) << "mid-round";
    // Players are told nothing; the admin's console says why.
    EXPECT_NE(std::string::npos,
              S().ConsoleSince(console).find("[Tesmar] pause refused: in war mode the game pauses only in "
                                             "freeze time or after the round\n"));

    S().Kill(m_bob, m_alice);
    ASSERT_FALSE(S().Engine().Rules().IsRoundRunning());
    EXPECT_TRUE(pauseWorks()) << "after the round ended";

    // The next round's freeze time and then its live part.
    S().AdvanceSeconds(5.5);
    ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
    EXPECT_TRUE(pauseWorks()) << "next freeze time";
    S().AdvanceSeconds(6.5);
    EXPECT_FALSE(pauseWorks()) << "next round";

    // The engine's own rule when the server is not pausable; the plugin's rule only while active.
    S().Command("sv_pausable 0");
    EXPECT_EQ("Pause not allowed on this server.\n", ConsoleAnswer(S(), "pause"));
    S().Command("sv_pausable 1");
    EXPECT_NE(
        std::string::npos,
        ConsoleAnswer(S(), "ts_active 0")
            .find("[Tesmar] Unhooked Server ConCommand \"tv_record\"\n[Tesmar] Unhooked Server ConCommand "
                  "\"pause\"\n"));
    EXPECT_TRUE(pauseWorks()) << "plugin inactive";
    const std::string activation = ConsoleAnswer(S(), "ts_active 1");
    EXPECT_NE(std::string::npos, activation.find("[Tesmar] Hooked Server ConCommand \"tv_record\"\n"
                                                 "[Tesmar] Hooked Server ConCommand \"pause\"\n"))
        << activation;
}

TEST_F(TsMatchTest, SetpauseAndUnpauseFollowThePauseRule)
{
    S().Command("sv_pausable 1");
    S().Command("log on");
    ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
    S().Command("setpause");
    EXPECT_TRUE(S().Engine().Clock().IsPaused()) << "setpause in freeze time";
    S().Command("unpause");
    EXPECT_FALSE(S().Engine().Clock().IsPaused()) << "unpause in freeze time";

    S().AdvanceSeconds(6.0);
    ASSERT_TRUE(S().Engine().Rules().IsRoundRunning());
    for (const char* command : {"setpause", "unpause", "pause"})
    {
        SCOPED_TRACE(command);
        const std::string answer = ConsoleAnswer(S(), command);
        EXPECT_FALSE(S().Engine().Clock().IsPaused());
        EXPECT_NE(std::string::npos, answer.find(std::string("[Tesmar] ") + command +
                                                 " refused: in war mode the game pauses only in freeze time "
                                                 "or after the round\n"))
            << answer;
        EXPECT_NE(
            std::string::npos,
            answer.find("\"Console<0><Console><Console>\" triggered \"tesmar_refused_command\" (protection "
                        "\"pause\") (command \"" +
                        std::string(command) + "\")"))
            << answer;
    }
}
} // namespace

namespace
{
// The command hooks point into the plugin's library: no way out of it may leave them behind.
TEST(TsMatchHooks, RefusedLoadAndUnloadLeaveTheEnginesCommandsWorking)
{
    for (bool refused : {true, false})
    {
        SCOPED_TRACE(refused ? "refused load" : "unload");
        sim::ServerProfile profile;
        profile.sourceTv = true;
        // A tick rate other than 66 is refused after the command hooks went in.
        profile.tickInterval = refused ? 0.01f : 0.015f;
        sim::TestServer server(profile);
        ASSERT_TRUE(server.IsReady()) << server.Error();
        ASSERT_NE(refused, server.LoadPlugin());
        ASSERT_NE(std::string::npos,
                  server.ConsoleOutput().find("[Tesmar] Hooked Server ConCommand \"pause\"\n"));
        server.AdvanceTicks(1);
        if (!refused)
            server.UnloadPlugins();
        server.Command("sv_pausable 1");
        server.AdvanceSeconds(7.0); // mid-round
        server.Connect("alice", "STEAM_0:0:11", 2);
        server.Command("pause");
        EXPECT_TRUE(server.Engine().Clock().IsPaused());
        server.Command("tv_record demo");
        EXPECT_TRUE(server.Texts(server.Engine().Clients().SourceTvIndex(), MessageKind::CHAT).empty());
    }
}
} // namespace
