// Live and knives on three: the sequence as the game's round starts drive it, the match configuration,
// the start money, refusals and a map change in the middle.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
// Every test here matches these chat lines by exact text, so any change to the plugin's wording
// must be copied into these constants.
const char* const LIVE_CHAT = "\x03[Tesmar]\x04 LIVE on three restarts!!!\n";
const char* const LIVE_CHAT_END = "\x03[Tesmar]\x04 MATCH IS LIVE!!!\n";
const char* const KNIVES_CHAT = "\x03[Tesmar]\x04 KNIVES on three restarts!!!\n";
const char* const KNIVES_CHAT_END = "\x03[Tesmar]\x04 KNIVES!\n";
const char* const INVALID_CONFIG = "[Tesmar] Invalid ts_matchconfig value, not executed\n";

// Appends `times` copies of one message, matching the plugin's blocks of identical lines (eight in
// every use below); a count of zero or less appends nothing.
void Repeat(Seen& seen, MessageKind kind, const std::string& text, int times)
{
    for (int i = 0; i < times; ++i)
        seen.emplace_back(kind, text);
}

// Each test starts with alice and bob connected and one second of game time run, so the Steam ID
// list that ts_lo3 prints already holds both of them.
class OnThreeTest : public PluginTest
{
protected:
    void SetUp() override
    {
        Boot();
        // The indices Connect returns are kept here; a test that rebuilds the server must connect
        // again and overwrite them.
        m_alice = S().Connect("alice", "STEAM_0:0:11", 2);
        m_bob = S().Connect("bob", "STEAM_0:1:22", 3);
        S().AdvanceSeconds(1.0); // Steam IDs validated
    }
    // Simulated frames until the game has carried out one more restart; false if none comes in 10 s.
    bool RunUntilRestart()
    {
        // Progress is judged by the game's own restart counter, not by the plugin's messages, so a
        // step is recognised whatever the plugin prints.
        const int before = S().Engine().Rules().RoundRestarts();
        // The count is checked after every tick, so this returns on the first frame where it
        // grows; a sequence that stalls gives false instead of hanging the test.
        for (int tick = 0; tick < 700; ++tick)
        {
            S().AdvanceTicks(1);
            if (S().Engine().Rules().RoundRestarts() > before)
                return true;
        }
        return false;
    }
    // Ends whatever sequence runs by a map change, as a level change does.
    void ChangeMap()
    {
        // Called at the end of loop cases so that the next case's ts_lo3 is not refused as already
        // in progress; the one tick lets the level change happen.
        S().Command("changelevel de_dust2");
        S().AdvanceTicks(1);
    }
    bool ConsoleHas(size_t mark, const std::string& text) const
    {
        // `mark` is a console size taken earlier, so text from the boot or from earlier cases can
        // never match.
        return m_server->ConsoleSince(mark).find(text) != std::string::npos;
    }

    int m_alice = 0;
    int m_bob = 0;
};

TEST_F(OnThreeTest, LiveSequenceFollowsTheGamesRoundStarts)
{
    // A value other than the reset value, so the test can see the money kept through the restarts
    // and reset only at the end.
    S().Command("mp_startmoney 16000");
    // Transcript sizes serve as marks: SeenSince returns only the messages alice received after
    // this point.
    size_t mark = S().Transcript(m_alice).size();
    S().Command("ts_lo3");
    Seen start;
    // The Steam ID list comes first, without the SourceTV line.
    Repeat(start, MessageKind::CHAT, " \n", 8);
    start.emplace_back(MessageKind::CHAT, "Player Steam IDs:\n");
    start.emplace_back(MessageKind::CHAT, "alice - 0:0:11\n");
    start.emplace_back(MessageKind::CHAT, "bob - 0:1:22\n");
    Repeat(start, MessageKind::CHAT, " \n", 8);
    start.emplace_back(MessageKind::CENTER, "LIVE ON THREE RESTARTS");
    Repeat(start, MessageKind::CHAT, LIVE_CHAT, 8);
    Repeat(start, MessageKind::CHAT, " \n", 8);
    start.emplace_back(MessageKind::CHAT, "\x03[Tesmar]\x04 Restart 1\n");
    EXPECT_EQ(start, SeenSince(S(), m_alice, mark));
    // Only the first restart is issued at once; the others wait for the game, as the loop below
    // checks.
    EXPECT_EQ(1, ExecutedCount(S(), "mp_restartgame 1"));

    // Each restart is issued when the game has carried out the one before.
    const struct
    {
        const char* message;
        const char* command;
        int count;
    } steps[] = {
        {"\x03[Tesmar]\x04 Restart 2\n", "mp_restartgame 1", 2},
        {"\x03[Tesmar]\x04 Restart 3\n", "mp_restartgame 3", 1},
    };
    // The second step issues "mp_restartgame 1" again, which brings its count to 2; the third
    // issues "mp_restartgame 3", which is why the last restart comes about 3 s of game time later.
    for (const auto& step : steps)
    {
        mark = S().Transcript(m_alice).size();
        ASSERT_TRUE(RunUntilRestart()) << step.message;
        EXPECT_EQ((Seen{{MessageKind::CHAT, step.message}}), SeenSince(S(), m_alice, mark));
        EXPECT_EQ(step.count, ExecutedCount(S(), step.command)) << step.command;
        // Every restart hands out mp_startmoney: it is reset only after the last one.
        EXPECT_EQ("16000", S().Var("mp_startmoney"));
    }
    // The third restart has just happened here, so game time is read before the final restart,
    // which should come 3.0 s later within 0.05 s.
    const double third = S().Engine().Clock().GameTime();
    mark = S().Transcript(m_alice).size();
    ASSERT_TRUE(RunUntilRestart());
    EXPECT_NEAR(3.0, S().Engine().Clock().GameTime() - third, 0.05);
    Seen end;
    Repeat(end, MessageKind::CHAT, LIVE_CHAT_END, 8);
    end.emplace_back(MessageKind::CENTER, "Match is LIVE!!!");
    // No mark was taken for bob, so the last end.size() messages of his transcript are compared:
    // the closing block must be the last thing he saw.
    EXPECT_EQ(end, SeenSince(S(), m_bob, S().Transcript(m_bob).size() - end.size()));
    EXPECT_EQ(end, SeenSince(S(), m_alice, mark));
    // Only the live sequence resets the money; the knives test below checks that 16000 stays.
    EXPECT_EQ("800", S().Var("mp_startmoney"));

    // Over: a later restart of the game is none of the plugin's business.
    mark = S().Transcript(m_alice).size();
    S().Command("mp_restartgame 1");
    ASSERT_TRUE(RunUntilRestart());
    // An unchanged transcript size means the plugin sent alice nothing at all for this restart.
    EXPECT_EQ(mark, S().Transcript(m_alice).size());
}

TEST_F(OnThreeTest, KnivesLeaveTheStartMoneyAndRefuseASecondSequence)
{
    S().Command("mp_startmoney 16000");
    S().Command("ts_ko3");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CENTER, "KNIVES ON THREE RESTARTS"));
    EXPECT_EQ(8, CountOf(S().Texts(m_alice, MessageKind::CHAT), KNIVES_CHAT));
    // A knives sequence skips the Steam ID list that a live sequence opens with.
    EXPECT_FALSE(S().Saw(m_alice, MessageKind::CHAT, "Player Steam IDs:\n"));

    size_t console = S().ConsoleOutput().size();
    S().Command("ts_lo3");
    EXPECT_TRUE(ConsoleHas(console, "[Tesmar] Unable to execute LO3, LO3/KO3 already in progress\n"));
    EXPECT_FALSE(S().Saw(m_alice, MessageKind::CENTER, "LIVE ON THREE RESTARTS"));
    // The refusal also goes to the log, after a "] " that ends the line's prefix there.
    EXPECT_NE(std::string::npos,
              ReadLog(S()).find("] [Tesmar] Unable to execute LO3, LO3/KO3 already in progress\n"));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(RunUntilRestart());
    EXPECT_EQ(8, CountOf(S().Texts(m_alice, MessageKind::CHAT), KNIVES_CHAT_END));
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CENTER, "KNIVES!!!"));
    // Unlike the live sequence, the knives sequence leaves mp_startmoney as it found it.
    EXPECT_EQ("16000", S().Var("mp_startmoney"));

    // A live sequence is accepted once the knives have ended, and the KO3 that follows is refused
    // because of it.
    S().Command("ts_lo3");
    console = S().ConsoleOutput().size();
    S().Command("ts_ko3");
    EXPECT_TRUE(ConsoleHas(console, "[Tesmar] Unable to execute KO3, LO3/KO3 already in progress\n"));
}

TEST_F(OnThreeTest, MatchConfigIsExecutedFirstOrRefusedWhenItHidesCommands)
{
    // The file sets mp_friendlyfire to 1, which is reset to 0 before each case, so the cvar's
    // value afterwards shows whether the file ran.
    S().WriteGameFile("cfg/match.cfg", "mp_friendlyfire 1\n");
    struct Case
    {
        const char* value;
        bool executed;
        bool refused;
    };
    // Values holding ';', a quote, '\n' or '\r' are refused; an empty value is neither run nor
    // refused; "quit" is what the test checks never gets through.
    const Case cases[] = {
        {"match.cfg", true, false}, {"", false, false},       {"x;quit", false, true},
        {"a\"b", false, true},      {"a\nquit", false, true}, {"a\rquit", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ts_matchconfig \"" << c.value << '"');
        // Setting the value through the variable rather than by a console line keeps the
        // separators and line breaks inside it.
        S().FindVar("ts_matchconfig")->SetValue(c.value);
        S().Command("mp_friendlyfire 0");
        const size_t console = S().ConsoleOutput().size();
        const size_t executed = S().ExecutedCommands().size();
        const size_t mark = S().Transcript(m_alice).size();
        S().Command("ts_lo3");
        EXPECT_EQ(c.executed ? "1" : "0", S().Var("mp_friendlyfire"));
        EXPECT_EQ(c.executed,
                  ConsoleHas(console, std::string("Executing \"") + c.value + "\" (Config File)\n"));
        EXPECT_EQ(c.refused, ConsoleHas(console, INVALID_CONFIG));
        bool exec = false;
        for (size_t i = executed; i < S().ExecutedCommands().size(); ++i)
            exec = exec || S().ExecutedCommands()[i].line.rfind("exec", 0) == 0;
        EXPECT_EQ(c.executed, exec);
        // The configuration runs before anything else of the sequence, which goes on whatever it did.
        const Seen seen = SeenSince(S(), m_alice, mark);
        ASSERT_FALSE(seen.empty());
        // Even when the config ran, the sequence's first blank line is the first thing alice sees,
        // so nothing of the sequence was sent before the config.
        EXPECT_EQ(" \n", seen.front().second);
        EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03[Tesmar]\x04 Restart 1\n"));
        EXPECT_FALSE(S().Engine().GetConsole().QuitRequested());
        ChangeMap();
    }
    const std::string log = ReadLog(S());
    EXPECT_NE(std::string::npos, log.find("] Executing \"match.cfg\" (Config File)\n"));
    // The four refused cases each log the refusal once; the empty value logs nothing.
    EXPECT_EQ(4, CountSubstr(log, std::string("] ") + INVALID_CONFIG));
}

TEST_F(OnThreeTest, MapChangeEndsASequenceSilently)
{
    S().Command("ts_lo3");
    ASSERT_TRUE(RunUntilRestart());
    // The map change below comes in the middle of a sequence, after its first restart.
    ASSERT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03[Tesmar]\x04 Restart 2\n"));
    const size_t mark = S().Transcript(m_alice).size();
    S().Command("changelevel de_nuke");
    // The new map's own round start falls within these 10 s; it must not be taken as the restart
    // the sequence waited for.
    S().AdvanceSeconds(10.0); // the new map's own round start
    ASSERT_EQ("de_nuke", S().Engine().Levels().MapName());
    for (const auto& [kind, text] : SeenSince(S(), m_alice, mark))
        EXPECT_EQ(std::string::npos, text.find("[Tesmar]")) << text;
    EXPECT_EQ(0, ExecutedCount(S(), "mp_restartgame 3"));

    // Nothing is left running: a new sequence is accepted.
    const size_t console = S().ConsoleOutput().size();
    S().Command("ts_lo3");
    EXPECT_FALSE(ConsoleHas(console, "already in progress"));
    // One centre message from the first ts_lo3 and one from this new sequence.
    EXPECT_EQ(2, CountOf(S().Texts(m_alice, MessageKind::CENTER), "LIVE ON THREE RESTARTS"));
}

TEST_F(OnThreeTest, PausingOrDeactivatingThePluginEndsASequenceSilently)
{
    // Each command is tried on a freshly booted server, with only alice connected.
    for (const char* command : {"plugin_pause 0", "ts_active 0"})
    {
        SCOPED_TRACE(command);
        m_server.reset(); // one plugin at a time
        Boot();
        m_alice = S().Connect("alice", "STEAM_0:0:11", 2);
        S().Command("mp_startmoney 16000");
        S().Command("ts_lo3");
        ASSERT_TRUE(RunUntilRestart());
        ASSERT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03[Tesmar]\x04 Restart 2\n"));
        const size_t mark = S().Transcript(m_alice).size();
        S().Command(command);
        // The game's round starts go on: the restart already issued, the reloaded map's own.
        S().AdvanceSeconds(10.0);
        for (const auto& [kind, text] : SeenSince(S(), m_alice, mark))
            EXPECT_EQ(std::string::npos, text.find("[Tesmar]\x04 Restart")) << text;
        EXPECT_EQ(0, ExecutedCount(S(), "mp_restartgame 3"));
        // The sequence never reached its end, so the money was never reset.
        EXPECT_EQ("16000", S().Var("mp_startmoney"));
        // A player on the server now (the pause emptied it) is told nothing of a live match.
        const int carol = S().Connect("carol", "STEAM_0:0:33", 3);
        ASSERT_NE(0, carol);
        S().AdvanceSeconds(10.0);
        EXPECT_FALSE(S().Saw(carol, MessageKind::CHAT, LIVE_CHAT_END));
        // alice, who stayed, received no end notice either.
        EXPECT_EQ(0, CountOf(ChatSince(S(), m_alice, mark), LIVE_CHAT_END));
    }
}

TEST_F(OnThreeTest, AMatchConfigThatStartsASequenceIsRefusedInsideTheStart)
{
    const struct
    {
        const char* config;
        const char* refusal;
    } cases[] = {
        {"ts_lo3\n",
         "[Tesmar] Unable to execute LO3 inside the match config: ts_lo3 starts the sequence once the config "
         "has run\n"},
        {"ts_ko3\n",
         "[Tesmar] Unable to execute KO3 inside the match config: ts_lo3 starts the sequence once the config "
         "has run\n"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config);
        S().WriteGameFile("cfg/match.cfg", c.config);
        S().FindVar("ts_matchconfig")->SetValue("match.cfg");
        const size_t mark = S().Transcript(m_alice).size();
        const size_t console = S().ConsoleOutput().size();
        // The sequence started here runs the config, whose ts_lo3 or ts_ko3 is refused once; only
        // the outer live sequence goes on, with one Steam ID list, eight live lines and no knives
        // lines.
        S().Command("ts_lo3");
        const std::vector<std::string> chat = ChatSince(S(), m_alice, mark);
        EXPECT_EQ(1, CountOf(chat, "Player Steam IDs:\n"));
        EXPECT_EQ(8, CountOf(chat, LIVE_CHAT));
        EXPECT_EQ(0, CountOf(chat, KNIVES_CHAT));
        EXPECT_EQ(1, CountSubstr(S().ConsoleSince(console), c.refusal));
        EXPECT_EQ(1, CountSubstr(S().ConsoleSince(console), "Executing \"match.cfg\" (Config File)\n"));
        // The one sequence runs to its end.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(RunUntilRestart());
        EXPECT_EQ(8, CountOf(ChatSince(S(), m_alice, mark), LIVE_CHAT_END));
        ChangeMap();
    }
}

TEST_F(OnThreeTest, AMatchConfigThatSwitchesThePluginOffStopsTheSequenceBeforeItStarts)
{
    const struct
    {
        const char* config;
        const char* why;
    } cases[] = {{"ts_active 0\n", "[Tesmar] Plugin must be active to run this command! (ts_active)\n"},
                 {"ts_warmode 0\n", "[Tesmar] ts_warmode must be enabled to use this function\n"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config);
        S().WriteGameFile("cfg/match.cfg", c.config);
        S().FindVar("ts_matchconfig")->SetValue("match.cfg");
        const size_t mark = S().Transcript(m_alice).size();
        const size_t console = S().ConsoleOutput().size();
        // The config disables the plugin or war mode, so the sequence stops before any
        // announcement or restart; 10 s lets any delayed step show.
        S().Command("ts_lo3");
        S().AdvanceSeconds(10.0);
        const std::string said = S().ConsoleSince(console);
        EXPECT_EQ(1, CountSubstr(said, c.why));
        EXPECT_EQ(1, CountSubstr(
                         said, "[Tesmar] LO3 stopped: the match config left the plugin unable to run it\n"));
        EXPECT_EQ(0, CountSubstr(said, "[Tesmar] Live on three restarts started\n"));
        const std::vector<std::string> chat = ChatSince(S(), m_alice, mark);
        EXPECT_EQ(0, CountOf(chat, LIVE_CHAT));
        EXPECT_EQ(0, CountOf(chat, LIVE_CHAT_END));
        EXPECT_EQ(0, ExecutedCount(S(), "mp_restartgame 1"));
        // Back to a running plugin in war mode, with both players on the server.
        S().FindVar("ts_matchconfig")->SetValue("");
        S().Command("ts_warmode 1");
        S().Command("ts_active 1");
        S().AdvanceTicks(2);
        m_alice = S().Connect("alice", "STEAM_0:0:11", 2);
        ASSERT_NE(0, m_alice);
        S().AdvanceSeconds(1.0);
    }
}

TEST_F(OnThreeTest, ReadyUpIsRefusedWhileASequenceRuns)
{
    // Started in the same frame as the sequence, ready-up would restart the match on the next "!ready".
    const size_t console = S().ConsoleOutput().size();
    S().Command("ts_lo3");
    // Issued in the same frame as ts_lo3, so the refusal cannot depend on a frame having run.
    S().Command("ts_readyup");
    EXPECT_EQ(1, CountSubstr(S().ConsoleSince(console),
                             "[Tesmar] Unable to start Ready-Up Mode, LO3/KO3 in progress\n"));
    S().Say(m_alice, "!ready");
    S().Say(m_bob, "!ready");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(RunUntilRestart());
    S().AdvanceSeconds(10.0);
    // Exactly one full sequence's restarts: neither "!ready" added a restart.
    EXPECT_EQ(2, ExecutedCount(S(), "mp_restartgame 1"));
    EXPECT_EQ(1, ExecutedCount(S(), "mp_restartgame 3"));
    EXPECT_EQ(0, CountOf(S().Texts(m_alice, MessageKind::CHAT),
                         "\x03[Tesmar]\x04 You have been marked as ready\n"));
    // Once the match is live, ready-up may start again.
    const size_t later = S().ConsoleOutput().size();
    S().Command("ts_readyup");
    // The refusal lasts only while a sequence runs.
    EXPECT_TRUE(ConsoleHas(later, "[Tesmar] Ready-Up Mode Started\n"));
}

TEST_F(OnThreeTest, StartingASequenceEndsReadyUpSilently)
{
    // The players' greetings (20 s after they joined) come first: they carry the warnings menu once the
    // test build's absent update site has made the status 7, a notice.
    S().AdvanceSeconds(21.0);
    for (const char* command : {"ts_lo3", "ts_ko3"})
    {
        SCOPED_TRACE(command);
        S().Command("ts_readyup 1");
        // Ready-up is known to be running because alice has been shown a menu.
        ASSERT_FALSE(S().Texts(m_alice, MessageKind::MENU).empty());
        const size_t mark = S().Transcript(m_alice).size();
        S().Command(command);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(RunUntilRestart());
        // No menu, no end notice; and the word that would have gone live restarts nothing.
        S().Say(m_alice, "!ready");
        S().Say(m_bob, "!ready");
        S().AdvanceSeconds(12.0);
        for (const auto& [kind, text] : SeenSince(S(), m_alice, mark))
            EXPECT_NE(MessageKind::MENU, kind) << text;
        EXPECT_FALSE(S().Saw(m_alice, MessageKind::CHAT, "\x03[Tesmar]\x04 You have been marked as ready\n"));
        // Across both loop passes the count stays 1, because the second pass runs ts_ko3, whose
        // centre text differs.
        EXPECT_EQ(1, CountOf(S().Texts(m_alice, MessageKind::CENTER), "LIVE ON THREE RESTARTS"));
    }
}

TEST_F(OnThreeTest, CommandsNeedThePluginActiveAndWarMode)
{
    S().Command("ts_warmode 0");
    S().AdvanceTicks(2);
    for (const char* command : {"ts_lo3", "ts_ko3"})
    {
        const size_t console = S().ConsoleOutput().size();
        S().Command(command);
        // The whole console output since the mark is compared, so the refusal must be the only
        // line printed.
        EXPECT_EQ("[Tesmar] ts_warmode must be enabled to use this function\n", S().ConsoleSince(console))
            << command;
    }
    // War mode is still off here, yet the plugin's inactive message is printed, so the active
    // check comes before the war-mode check.
    S().Command("ts_active 0");
    for (const char* command : {"ts_lo3", "ts_ko3"})
    {
        const size_t console = S().ConsoleOutput().size();
        S().Command(command);
        EXPECT_EQ("[Tesmar] Plugin must be active to run this command! (ts_active)\n",
                  S().ConsoleSince(console))
            << command;
    }
    EXPECT_EQ(0, ExecutedCount(S(), "mp_restartgame 1"));
}
} // namespace
