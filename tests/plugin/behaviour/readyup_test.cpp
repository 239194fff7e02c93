// Ready-up mode as the players see it: the menu with its counts, "!ready"/"!unready", the ready list,
// and the moment the match goes live on three.
#include <algorithm>

#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
const char* const READY = "\x03[Tesmar]\x04 You have been marked as ready\n";
const char* const NOT_READY = "\x03[Tesmar]\x04 You have been marked as not-ready\n";
const char* const ENDED_MENU = "[Tesmar] Ready-Up Ended";
const char* const LIVE_CENTER = "LIVE ON THREE RESTARTS";

std::string Menu(int tReady, int tTotal, int ctReady, int ctTotal)
{
    return "[Tesmar] Ready-Up\n \nThe match will begin when all players are ready\nSay: \"!ready\" to "
           "confirm you "
           "are ready\n\"!unready\" to remove ready status\nConsole command: ts_readylist to see ready "
           "players\n "
           "\nT Team: " +
           std::to_string(tReady) + "/" + std::to_string(tTotal) + "\nCT Team: " + std::to_string(ctReady) +
           "/" + std::to_string(ctTotal);
}

class ReadyUpTest : public PluginTest
{
protected:
    // Humans named T1.. and CT1.. on the two teams.
    void Fill(int terrorists, int counterTerrorists)
    {
        for (int i = 1; i <= terrorists; ++i)
            m_t.push_back(S().Connect("T" + std::to_string(i), "STEAM_0:0:" + std::to_string(100 + i), 2));
        for (int i = 1; i <= counterTerrorists; ++i)
            m_ct.push_back(S().Connect("CT" + std::to_string(i), "STEAM_0:1:" + std::to_string(200 + i), 3));
    }
    std::string LastMenu(int client) const
    {
        const std::vector<std::string> menus = m_server->Texts(client, MessageKind::MENU);
        return menus.empty() ? std::string() : menus.back();
    }
    int MenuCount(int client) const
    {
        return static_cast<int>(m_server->Texts(client, MessageKind::MENU).size());
    }
    bool WentLive(int client) const { return m_server->Saw(client, MessageKind::CENTER, LIVE_CENTER); }

    std::vector<int> m_t;
    std::vector<int> m_ct;
};

TEST_F(ReadyUpTest, MenuCountsHumansOnTheTwoTeamsOnly)
{
    Fill(2, 1);
    const int bot = S().AddBot("Bot", 3);
    const int spectator = S().Connect("Spec", "STEAM_0:0:9", 1);
    const size_t console = S().ConsoleOutput().size();
    S().Command("ts_readyup");
    EXPECT_EQ("[Tesmar] Ready-Up Mode Started\n", S().ConsoleSince(console));
    for (int client : {m_t[0], m_t[1], m_ct[0], spectator})
    {
        EXPECT_EQ(Menu(0, 2, 0, 1), LastMenu(client)) << client;
        EXPECT_EQ(5, S().Transcript(client).back().menuSeconds);
        EXPECT_EQ(-1, S().Transcript(client).back().menuKeys);
    }
    EXPECT_TRUE(S().Transcript(bot).empty());

    S().Say(m_t[1], "!READY"); // chat words ignore letter case
    EXPECT_TRUE(S().Saw(m_t[1], MessageKind::CHAT, READY));
    EXPECT_EQ(Menu(1, 2, 0, 1), LastMenu(m_ct[0]));
    // A spectator's "!ready", or one with anything around the word, changes nothing and sends nothing.
    const std::pair<int, const char*> ignored[] = {
        {spectator, "!ready"}, {m_t[0], "!ready "}, {m_t[0], "x !ready"}};
    for (const auto& [client, text] : ignored)
    {
        const int before = MenuCount(spectator);
        S().Say(client, text);
        EXPECT_EQ(before, MenuCount(spectator)) << '"' << text << '"';
    }
    EXPECT_FALSE(S().Saw(spectator, MessageKind::CHAT, READY));
    EXPECT_FALSE(S().Saw(m_t[0], MessageKind::CHAT, READY));

    // A bot joining a team is not counted either.
    S().AddBot("Bot2", 2);
    EXPECT_EQ(Menu(1, 2, 0, 1), LastMenu(m_ct[0]));
}

TEST_F(ReadyUpTest, TenthReadyOfTwelveGoesLive)
{
    Fill(6, 6);
    S().AddBot("Bot", 2);
    S().Command("ts_readyup");
    std::vector<int> everyone = m_t;
    everyone.insert(everyone.end(), m_ct.begin(), m_ct.end());
    for (int i = 0; i < 9; ++i)
        S().Say(everyone[static_cast<size_t>(i)], "!ready");
    EXPECT_EQ(Menu(6, 6, 3, 6), LastMenu(everyone[11]));
    EXPECT_FALSE(WentLive(everyone[11]));

    const size_t mark = S().Transcript(everyone[11]).size();
    const size_t console = S().ConsoleOutput().size();
    S().Say(everyone[9], "!ready");
    // The end replaces the menu for a second, then the live sequence begins at once.
    const auto& transcript = S().Transcript(everyone[11]);
    ASSERT_LT(mark + 1, transcript.size());
    EXPECT_EQ(ENDED_MENU, transcript[mark].text);
    EXPECT_EQ(1, transcript[mark].menuSeconds);
    EXPECT_EQ(LIVE_CENTER, transcript[mark + 1].text);
    EXPECT_NE(std::string::npos, S().ConsoleSince(console).find("[Tesmar] Ready Mode Ended\n"));
    EXPECT_TRUE(Executed(S(), "mp_restartgame 1"));
    // A live sequence started by ready-up prints no Steam IDs.
    EXPECT_FALSE(S().Saw(everyone[11], MessageKind::CHAT, "Player Steam IDs:\n"));

    // Over: no more menus, and "!ready" is ordinary chat again.
    const int menus = MenuCount(everyone[11]);
    S().AdvanceSeconds(6.0);
    S().Say(everyone[10], "!ready");
    EXPECT_EQ(menus, MenuCount(everyone[11]));
    EXPECT_FALSE(S().Saw(everyone[10], MessageKind::CHAT, READY));
}

TEST_F(ReadyUpTest, LoweringTheMaximumGoesLiveBeforeItsAnnouncement)
{
    Fill(4, 4);
    S().Command("ts_readyup");
    for (int player : m_t)
        S().Say(player, "!ready");
    for (int player : m_ct)
        S().Say(player, "!ready");
    EXPECT_EQ(Menu(4, 4, 4, 4), LastMenu(m_t[0]));
    EXPECT_FALSE(WentLive(m_t[0]));

    const size_t mark = S().Transcript(m_t[0]).size();
    S().Command("ts_readyup_max 8");
    const auto& transcript = S().Transcript(m_t[0]);
    auto at = [&](MessageKind kind, const std::string& text)
    {
        for (size_t i = mark; i < transcript.size(); ++i)
            if (transcript[i].kind == kind && transcript[i].text == text)
                return i;
        return transcript.size();
    };
    const size_t live = at(MessageKind::CENTER, LIVE_CENTER);
    const size_t restart = at(MessageKind::CHAT, "\x03[Tesmar]\x04 Restart 1\n");
    const size_t announced = at(MessageKind::CHAT, "\x03Tesmar:\x04 ts_readyup_max changed - now \"8\"\n");
    EXPECT_LT(at(MessageKind::MENU, ENDED_MENU), live);
    EXPECT_LT(live, restart);
    EXPECT_LT(restart, announced);
    EXPECT_LT(announced, transcript.size());

    // The announcement comes with every change, ready-up or not; the same value again says nothing.
    S().Command("ts_readyup_max 8");
    S().Command("ts_readyup_max 5");
    EXPECT_EQ(1, CountOf(S().Texts(m_ct[0], MessageKind::CHAT),
                         "\x03Tesmar:\x04 ts_readyup_max changed - now \"8\"\n"));
    EXPECT_TRUE(S().Saw(m_ct[0], MessageKind::CHAT, "\x03Tesmar:\x04 ts_readyup_max changed - now \"5\"\n"));
}

TEST_F(ReadyUpTest, ReadyTwiceUnreadyAndTeamChanges)
{
    Fill(2, 2);
    S().Command("ts_readyup");
    const int alice = m_t[0];
    auto chatSince = [&](size_t mark) { return ChatSince(S(), alice, mark); };

    // "!unready" from a player who is not ready: nothing at all, not even the menu.
    size_t mark = S().Transcript(alice).size();
    S().Say(alice, "!unready");
    EXPECT_EQ(mark, S().Transcript(alice).size());

    S().Say(alice, "!ready");
    mark = S().Transcript(alice).size();
    S().Say(alice, "!ready");
    EXPECT_EQ((std::vector<std::string>{NOT_READY, READY}), chatSince(mark));
    EXPECT_EQ(Menu(1, 2, 0, 2), LastMenu(alice));

    // A team change costs the ready status; the counts follow the player.
    mark = S().Transcript(alice).size();
    S().JoinTeam(alice, 3);
    EXPECT_EQ(std::vector<std::string>{NOT_READY}, chatSince(mark));
    EXPECT_EQ(Menu(0, 1, 0, 3), LastMenu(m_ct[0]));
    S().Say(alice, "!ready");
    EXPECT_EQ(Menu(0, 1, 1, 3), LastMenu(m_ct[0]));
    S().Say(alice, "!unready");
    EXPECT_EQ(NOT_READY, chatSince(mark).back());
    EXPECT_EQ(Menu(0, 1, 0, 3), LastMenu(m_ct[0]));

    // Going to the spectators takes him off the teams.
    S().JoinTeam(alice, 1);
    EXPECT_EQ(Menu(0, 1, 0, 2), LastMenu(m_ct[0]));
}

TEST_F(ReadyUpTest, LeavingPlayersAndAnEmptiedServer)
{
    Fill(1, 1);
    S().Command("ts_readyup_max 2");
    S().Command("ts_readyup");
    const int t = m_t[0];
    S().Say(t, "!ready");
    S().Disconnect(t);
    EXPECT_EQ(Menu(0, 0, 0, 1), LastMenu(m_ct[0]));
    // The newcomer in the same slot is not ready: the other's "!ready" does not make two.
    const int newcomer = S().Connect("Newcomer", "STEAM_0:0:77", 2);
    ASSERT_EQ(t, newcomer);
    S().Say(m_ct[0], "!ready");
    EXPECT_FALSE(WentLive(m_ct[0]));
    EXPECT_EQ(Menu(0, 1, 1, 1), LastMenu(m_ct[0])) << "a newcomer joins the counts at his team change";

    // Both teams emptied: ready-up ends without the ended menu or a console line.
    const size_t console = S().ConsoleOutput().size();
    S().Disconnect(newcomer);
    const int watcher = S().Connect("Watcher", "STEAM_0:0:5", 1);
    S().Disconnect(m_ct[0]);
    EXPECT_EQ(std::string::npos, S().ConsoleSince(console).find("Ready Mode Ended"));
    const int menus = MenuCount(watcher);
    S().AdvanceSeconds(6.0);
    EXPECT_EQ(menus, MenuCount(watcher));
    EXPECT_FALSE(S().Saw(watcher, MessageKind::MENU, ENDED_MENU));
}

TEST_F(ReadyUpTest, MenuIsSentAgainHalfASecondBeforeItExpires)
{
    Fill(1, 1);
    S().Command("ts_readyup");
    const float shown = S().Now();
    const int menus = MenuCount(m_t[0]);
    // Resent in the first frame more than 4.5 s after the last sending.
    while (S().Now() - shown <= 4.5f - 0.02f)
        S().AdvanceTicks(1);
    EXPECT_EQ(menus, MenuCount(m_t[0]));
    S().AdvanceTicks(3);
    EXPECT_EQ(menus + 1, MenuCount(m_t[0]));
    // Every sending restarts the interval.
    S().Say(m_t[0], "!ready");
    const int afterReady = MenuCount(m_t[0]);
    S().AdvanceSeconds(4.4);
    EXPECT_EQ(afterReady, MenuCount(m_t[0]));
}

TEST_F(ReadyUpTest, CommandArgumentsToggleStartOrEnd)
{
    Fill(1, 1);
    const int t = m_t[0];
    // Fourteen chat lines in one instant: the command rate limit must not be what is tested here.
    S().Command("ts_antispam_max_cmds_per_sec 0");
    struct Step
    {
        const char* command;
        bool runningAfter;
        const char* answer; // what the console shows
    };
    const char* const STARTED = "[Tesmar] Ready-Up Mode Started\n";
    const char* const ENDED = "[Tesmar] Ready Mode Ended\n";
    const Step steps[] = {
        {"ts_readyup 0", false, "[Tesmar] Ready-Up Mode is not running\n"},
        {"ts_readyup", true, STARTED},
        {"ts_readyup 1", true, "[Tesmar] Ready-Up Mode is already running\n"},
        {"ts_readyup 2", false, ENDED},
        {"ts_readyup 1", true, STARTED},
        {"ts_readyup 1 1", false, ENDED},
        {"ts_readyup 0", false, "[Tesmar] Ready-Up Mode is not running\n"},
    };
    for (const Step& step : steps)
    {
        EXPECT_EQ(step.answer, ConsoleAnswer(S(), step.command)) << step.command;
        // Only a running ready-up answers "!ready".
        const size_t mark = S().Transcript(t).size();
        S().Say(t, "!ready");
        const bool answered = S().Transcript(t).size() > mark;
        EXPECT_EQ(step.runningAfter, answered) << step.command;
        S().Say(t, "!unready");
    }
    EXPECT_EQ(2, CountOf(S().Texts(t, MessageKind::MENU), ENDED_MENU));

    // War mode off or inactive: the console says why.
    S().Command("ts_warmode 0");
    size_t console = S().ConsoleOutput().size();
    S().Command("ts_readyup");
    EXPECT_EQ("[Tesmar] ts_warmode must be enabled to use this function\n", S().ConsoleSince(console));
    S().Command("ts_active 0");
    console = S().ConsoleOutput().size();
    S().Command("ts_readyup");
    EXPECT_EQ("[Tesmar] Plugin must be active to run this command! (ts_active)\n", S().ConsoleSince(console));
}

TEST_F(ReadyUpTest, ReadyListShowsBothSectionsInSlotOrder)
{
    Fill(2, 1);
    const int spectator = S().Connect("Spec", "STEAM_0:0:9", 1);
    S().AdvanceSeconds(1.0); // Steam IDs validated
    auto ask = [&](int client) { return PlayerAnswer(S(), client, "ts_readylist"); };
    EXPECT_EQ("\n[Tesmar] Unable to display Ready/Not-Ready list whilst Ready-Up Mode not active\n",
              ask(spectator));

    S().Command("ts_readyup");
    EXPECT_EQ("\nPlayers Not-Ready:\nT1 - 0:0:101\nT2 - 0:0:102\nCT1 - 0:1:201\n", ask(spectator));
    S().Say(m_ct[0], "!ready");
    S().Say(m_t[1], "!ready");
    EXPECT_EQ("Note: At least 10 players must also be ready to go live (ts_readyup_max)\n"
              "\nPlayers Ready:\nT2 - 0:0:102\nCT1 - 0:1:201\n\nPlayers Not-Ready:\nT1 - 0:0:101\n",
              ask(m_t[0]));
    S().Say(m_t[0], "!ready");
    EXPECT_EQ("Note: At least 10 players must also be ready to go live (ts_readyup_max)\n"
              "\nPlayers Ready:\nT1 - 0:0:101\nT2 - 0:0:102\nCT1 - 0:1:201\n",
              ask(m_t[0]));
}
} // namespace
