// Team cash in freeze time: the order of the list, who gets it, and the refusals.
#include "plugin_test_util.h"

#include "game/entities.h"

using namespace plugintest;

namespace
{
// Second line of every team cash reply; the expected lists compare whole lines byte for byte, so
// this must match exactly.
const char* const HEADER = "\x03[Tesmar] Team Cash:\n";

class TeamCashTest : public PluginTest
{
protected:
    // Joins a player with the given cash and, if rifle is set, an M4A1; the Steam ID comes from
    // the name's length and the cash, e.g. "Alice" with 3000 gives STEAM_0:0:3065 (5 * 13 + 3000).
    int Join(const std::string& name, int team, int cash, bool rifle)
    {
        const int client = S().Connect(name, "STEAM_0:0:" + std::to_string(name.size() * 13 + cash), team);
        // The cash can only be set once Connect has returned the client index.
        S().Engine().Rules().SetPlayerCash(client, cash);
        if (rifle)
            S().Engine().Rules().GiveWeapon(client, "weapon_m4a1");
        return client;
    }
    // Chat lines the client got from one ts_teamcash, and what his console got.
    std::vector<std::string> Ask(int client, std::string* console = nullptr)
    {
        // Transcript length before the command, so lines received earlier, such as announcements,
        // are left out.
        const size_t mark = S().Transcript(client).size();
        S().ClientCommand(client, "ts_teamcash");
        if (console)
            *console = ConsoleTextSince(S(), client, mark);
        return ChatSince(S(), client, mark);
    }
};

TEST_F(TeamCashTest, RichestFirstAndARifleBreaksATie)
{
    // Both orders of joining: the tie must not depend on the slot order.
    for (bool armedJoinsFirst : {false, true})
    {
        // A fresh server each pass, so the first pass's players are gone before the second pass
        // joins them in the other order.
        m_server.reset();
        Boot();
        ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
        const int alice = Join("Alice", 3, 3000, armedJoinsFirst);
        Join("Bob", 3, 3000, !armedJoinsFirst);
        Join("Carl", 3, 800, false);
        // A bot on the same team with the most cash: it is listed, and first.
        const int bot = S().AddBot("Bert", 3);
        S().Engine().Rules().SetPlayerCash(bot, 16000);
        // Richer than all of team 3 but on team 2, so Terry must not appear in Alice's list.
        Join("Terry", 2, 9000, true);
        const std::string armed = armedJoinsFirst ? "Alice" : "Bob";
        const std::string unarmed = armedJoinsFirst ? "Bob" : "Alice";
        // A blank line, the header, then team 3 from most cash to least; of the two with 3000, the
        // armed one comes first and carries the "+".
        const std::vector<std::string> expected = {
            " \n",
            HEADER,
            "\x04"
            "Bert:\x03 $16000\n",
            "\x04" + armed + ":\x03 $3000+\n",
            "\x04" + unarmed + ":\x03 $3000\n",
            "\x04"
            "Carl:\x03 $800\n",
        };
        EXPECT_EQ(expected, Ask(alice)) << "armed joins first: " << armedJoinsFirst;
    }
}

TEST_F(TeamCashTest, RefusalsAndSilence)
{
    const int alice = Join("Alice", 3, 1000, false);
    const int sam = Join("Sam", 1, 1000, false);
    std::string console;

    EXPECT_TRUE(Ask(sam, &console).empty()) << "a spectator gets nothing at all";
    EXPECT_EQ("", console);

    // Refusals go to the asker's console only; cash calling is switched back on so that the next
    // step meets only the freeze-time rule.
    S().Command("ts_allowcashcalling 0");
    EXPECT_TRUE(Ask(alice, &console).empty());
    EXPECT_EQ("[Tesmar] This command is currently disabled\n", console);
    S().Command("ts_allowcashcalling 1");

    // Waits out mp_freezetime, with 6 as the fallback given, plus 0.1 so the round is live.
    S().AdvanceSeconds(S().Engine().GetConsole().VarFloat("mp_freezetime", 6.0f) + 0.1);
    ASSERT_FALSE(S().Engine().Rules().IsFreezeTime());
    EXPECT_TRUE(Ask(alice, &console).empty());
    EXPECT_EQ("[Tesmar] This command is only available during freeze-time\n", console);

    // round_end, then the next round_start opens freeze time again.
    S().Kill(alice);
    // Terry joins team 2 only to be killed, so neither team has anyone alive and the round ends.
    const int terry = Join("Terry", 2, 1000, false);
    S().Kill(terry);
    S().AdvanceSeconds(S().Engine().GetConsole().VarFloat("mp_round_restart_delay", 5.0f) + 0.1);
    ASSERT_TRUE(S().Engine().Rules().IsFreezeTime());
    // The blank line, the header and Alice's own entry, since she is the only one on team 3.
    EXPECT_EQ(3u, Ask(alice).size());

    S().Command("ts_warmode 0"); // removes everybody and reloads the map
    S().AdvanceTicks(2);
    const int bob = Join("Bob", 3, 1000, false);
    EXPECT_TRUE(Ask(bob, &console).empty());
    EXPECT_EQ("[Tesmar] This command may only be used when ts_warmode is enabled\n", console);
}

TEST_F(TeamCashTest, SwitchingItIsAnnouncedOnlyWhileActive)
{
    const int alice = Join("Alice", 3, 1000, false);
    S().Command("ts_allowcashcalling 0");
    S().Command("ts_allowcashcalling 1");
    EXPECT_EQ(1,
              CountOf(S().Texts(alice, MessageKind::CHAT), "\x03Tesmar:\x04 Team cash calling disabled\n"));
    EXPECT_EQ(1, CountOf(S().Texts(alice, MessageKind::CHAT), "\x03Tesmar:\x04 Team cash calling enabled\n"));
    EXPECT_NE(std::string::npos, ReadLog(S()).find("ts_allowcashcalling changed now \"0\"\n"));

    // While inactive, switching the variable is neither announced nor logged; the chat count and
    // the whole log are kept so both can be checked.
    S().Command("ts_active 0");
    const size_t chats = S().Texts(alice, MessageKind::CHAT).size();
    const std::string log = ReadLog(S());
    S().Command("ts_allowcashcalling 0");
    EXPECT_EQ(chats, S().Texts(alice, MessageKind::CHAT).size());
    EXPECT_EQ(log, ReadLog(S()));
    std::string console;
    EXPECT_TRUE(Ask(alice, &console).empty());
    EXPECT_EQ("Unknown command: ts_teamcash\n", console) << "inactive, the game gets the command";
}
} // namespace
