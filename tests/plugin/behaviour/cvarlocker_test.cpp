// The server variables the plugin holds at competition values: undone at once with one notice on the
// console, in chat and in the log while the lock applies, accepted silently while it does not, and brought
// back without notice when it applies again.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
std::string Notice(const char* name, const char* value)
{
    return std::string("\x03Tesmar:\x04 \"") + name + "\" forced to " + value + "\n";
}

class CvarLockerTest : public PluginTest
{
protected:
    void SetUp() override
    {
        Boot();
        m_alice = S().Connect("Alice", "STEAM_0:0:11", 2);
        ASSERT_NE(0, m_alice);
    }

    // How often the notice reached the console, Alice's chat and the log since the marks.
    void ExpectNotices(const std::string& notice, int times)
    {
        EXPECT_EQ(times, CountSubstr(S().ConsoleSince(m_consoleMark), notice));
        EXPECT_EQ(times, CountOf(ChatSince(S(), m_alice, m_chatMark), notice));
        EXPECT_EQ(times, CountSubstr(ReadLog(S()).substr(m_logMark), notice));
    }
    void Mark()
    {
        m_consoleMark = S().ConsoleOutput().size();
        m_chatMark = S().Transcript(m_alice).size();
        m_logMark = ReadLog(S()).size();
    }

    int m_alice = 0;
    size_t m_consoleMark = 0;
    size_t m_chatMark = 0;
    size_t m_logMark = 0;
};

TEST_F(CvarLockerTest, ChangesAreUndoneWithOneNoticeEverywhere)
{
    const struct
    {
        const char* command;
        const char* name;
        const char* locked;
        const char* notice;
    } cases[] = {
        {"sv_maxcmdrate 100", "sv_maxcmdrate", "66", "66.0"},
        {"SV_MAXUPDATERATE 100", "sv_maxupdaterate", "66", "66.0"},
        {"sv_client_predict 0", "sv_client_predict", "1", "1.0"},
        {"sv_allow_wait_command 1", "sv_allow_wait_command", "0", "0.0"},
        {"sv_consistency 0", "sv_consistency", "1", "1.0"},
        {"sv_pure_kick_clients 0", "sv_pure_kick_clients", "1", "1.0"},
        {"mp_round_restart_delay 10", "mp_round_restart_delay", "5", "5.0"},
        {"sv_nowinpanel 0", "sv_nowinpanel", "1", "1.0"},
        {"phys_timescale 0.5", "phys_timescale", "1", "1.0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        Mark();
        S().Command(c.command);
        EXPECT_EQ(c.locked, S().Var(c.name));
        ExpectNotices(Notice(c.name, c.notice), 1);
        // Refused before it changed: the engine announces nothing and logs no change.
        EXPECT_EQ(0, CountSubstr(S().ConsoleSince(m_consoleMark), "server_cvar"));
        const auto& transcript = S().Transcript(m_alice);
        for (size_t i = m_chatMark; i < transcript.size(); ++i)
            EXPECT_FALSE(EngineAnnouncement(transcript[i])) << transcript[i].text;
    }
}

TEST_F(CvarLockerTest, SettingTheLockedValueSaysNothing)
{
    Mark();
    S().Command("sv_maxcmdrate 66");
    S().Command("sv_maxcmdrate 66.0");
    EXPECT_EQ(std::string::npos, S().ConsoleSince(m_consoleMark).find("forced to"));
    EXPECT_TRUE(SeenSince(S(), m_alice, m_chatMark).empty());
}

TEST_F(CvarLockerTest, InactiveAcceptsAndActivationRelocksSilently)
{
    S().Command("ts_active 0");
    Mark();
    S().Command("sv_maxcmdrate 100");
    EXPECT_EQ("100", S().Var("sv_maxcmdrate"));
    S().Command("ts_active 1");
    EXPECT_EQ("66", S().Var("sv_maxcmdrate"));
    ExpectNotices(Notice("sv_maxcmdrate", "66.0"), 0);
}

TEST_F(CvarLockerTest, WarModeLocksFollowWarMode)
{
    S().Command("ts_warmode 0");
    S().AdvanceTicks(2);
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 3);
    ASSERT_NE(0, bob);
    m_alice = bob;
    Mark();
    S().Command("mp_round_restart_delay 10");
    EXPECT_EQ("10", S().Var("mp_round_restart_delay"));
    // Locks that apply whenever active still hold outside war mode.
    S().Command("sv_maxcmdrate 100");
    EXPECT_EQ("66", S().Var("sv_maxcmdrate"));
    ExpectNotices(Notice("mp_round_restart_delay", "5.0"), 0);

    S().Command("ts_warmode 1");
    EXPECT_EQ("5", S().Var("mp_round_restart_delay"));
    EXPECT_EQ(std::string::npos,
              S().ConsoleSince(m_consoleMark).find(Notice("mp_round_restart_delay", "5.0")));
}

TEST_F(CvarLockerTest, UnloadGivesTheVariablesBack)
{
    ConVar* maxCmdRate = S().FindVar("sv_maxcmdrate");
    ASSERT_NE(nullptr, maxCmdRate);
    EXPECT_NE(nullptr, maxCmdRate->GetChangeCallback());
    S().UnloadPlugins();
    EXPECT_EQ(nullptr, maxCmdRate->GetChangeCallback());
    S().Command("sv_maxcmdrate 100");
    EXPECT_EQ("100", S().Var("sv_maxcmdrate"));
}
} // namespace
