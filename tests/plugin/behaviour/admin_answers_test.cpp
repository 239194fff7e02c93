// Every admin command answers where it was typed (the server console, and so an rcon reply), and the
// player reports run there too, printing what a player would see in his console.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
class AdminAnswersTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        m_alice = S().Connect("alice", "STEAM_0:1:1234", 2);
        m_bob = S().Connect("bob", "STEAM_0:0:5678", 3);
        S().AdvanceSeconds(1.0); // Steam IDs validated
    }

    int m_alice = 0;
    int m_bob = 0;
};

TEST_F(AdminAnswersTest, MatchCommandsSayWhatTheyDidOrWhyNot)
{
    const struct
    {
        const char* command;
        const char* answerEnd; // the end of what the console printed
    } steps[] = {
        {"ts_lo3", "[Tesmar] Live on three restarts started\n"},
        {"ts_lo3", "[Tesmar] Unable to execute LO3, LO3/KO3 already in progress\n"},
        {"ts_ko3", "[Tesmar] Unable to execute KO3, LO3/KO3 already in progress\n"},
        {"ts_kickspec", "[Tesmar] ts_kickspec: kicked 0 players\n"},
        {"ts_kickt", "[Tesmar] ts_kickt: kicked 1 player\n"},
        {"ts_kickct \"see you\"", "[Tesmar] ts_kickct: kicked 1 player\n"},
        {"ts_readyup 0", "[Tesmar] Ready-Up Mode is not running\n"},
        {"ts_authhost none", "[Tesmar] No auth-host is currently configured\n"},
        {"ts_warmode 0", ""},
        {"ts_lo3", "[Tesmar] ts_warmode must be enabled to use this function\n"},
        {"ts_readyup", "[Tesmar] ts_warmode must be enabled to use this function\n"},
    };
    for (const auto& step : steps)
    {
        const std::string answer = ConsoleAnswer(S(), step.command);
        const std::string end = step.answerEnd;
        EXPECT_TRUE(answer.size() >= end.size() &&
                    answer.compare(answer.size() - end.size(), end.size(), end) == 0)
            << step.command << " answered:\n"
            << answer;
    }
    EXPECT_EQ(std::vector<std::string>{"see you"}, KickReasons(S(), "bob"));
}

TEST_F(AdminAnswersTest, PlayerReportsPrintWhatAPlayerSees)
{
    // What the console prints is what the player's console gets, line for line.
    for (const char* report : {"ts_netinfo", "ts_warnings", "ts_players"})
    {
        SCOPED_TRACE(report);
        const std::string atConsole = ConsoleAnswer(S(), report);
        EXPECT_FALSE(atConsole.empty());
        EXPECT_EQ(PlayerAnswer(S(), m_alice, report), atConsole);
    }
    const std::string netinfo = ConsoleAnswer(S(), "ts_netinfo");
    EXPECT_NE(std::string::npos, netinfo.find("\nTesmar Client Net Settings:\nUID  | Name ")) << netinfo;
    EXPECT_NE(std::string::npos, netinfo.find("| alice                      | 0:1:1234     |")) << netinfo;
    EXPECT_NE(std::string::npos, netinfo.find("| bob                        | 0:0:5678     |")) << netinfo;

    // The ready list as a spectator would see it.
    S().Command("ts_readyup");
    EXPECT_EQ("\nPlayers Not-Ready:\nalice - 0:1:1234\nbob - 0:0:5678\n", ConsoleAnswer(S(), "ts_readylist"));
}

TEST_F(AdminAnswersTest, TeamCashAtTheConsoleShowsBothTeams)
{
    S().Engine().Rules().SetPlayerCash(m_alice, 1200);
    S().Engine().Rules().SetPlayerCash(m_bob, 3400);
    ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
    EXPECT_EQ("[Tesmar] Team Cash (Terrorists):\nalice: $1200\n[Tesmar] Team Cash "
              "(Counter-Terrorists):\nbob: $3400\n",
              ConsoleAnswer(S(), "ts_teamcash"));
    S().AdvanceSeconds(6.0);
    EXPECT_EQ("[Tesmar] This command is only available during freeze-time\n",
              ConsoleAnswer(S(), "ts_teamcash"));
}

TEST_F(AdminAnswersTest, StatusNamesTheMeaningOfItsNumber)
{
    // The test build's update server is not there: the status reads 7 once the first check failed.
    const std::string status = S().Var("ts_status");
    const std::string meaning = status == "7" ? "Plugin could not contact the Tesmar site" : "Ok";
    ASSERT_TRUE(status == "1" || status == "7") << status;
    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "ts_status")
                                     .find(" - Tesmar Status (0=Off / 1=On / >1=Status ID); now " + status +
                                           ": " + meaning + "\n"));
    S().Command("ts_active 0");
    EXPECT_NE(std::string::npos,
              ConsoleAnswer(S(), "ts_status").find("; now 0: Off (the plugin is inactive"));
    EXPECT_EQ("[Tesmar] Plugin must be active to run this command! (ts_active)\n",
              ConsoleAnswer(S(), "ts_netinfo"));
}
} // namespace
