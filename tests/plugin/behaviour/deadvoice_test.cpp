// Dead voice: team mates hear each other alive or dead, unless the receiver muted the sender or the voice
// of either is off; other teams never; the switch and the plugin's state put the game's rule back.
#include "plugin_test_util.h"

#include "engine/game_side.h"
#include "game/voice_game_manager.h"

using namespace plugintest;

namespace
{
class DeadvoiceTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        S().Command("mp_ignore_round_win_conditions 1");
        m_alice = S().Connect("Alice", "STEAM_0:0:1", 3);
        m_bob = S().Connect("Bob", "STEAM_0:0:2", 3);
        m_carl = S().Connect("Carl", "STEAM_0:0:3", 3);
        m_dave = S().Connect("Dave", "STEAM_0:0:4", 2);
        m_eve = S().Connect("Eve", "STEAM_0:0:5", 2);
        S().Kill(m_bob);
        S().Kill(m_dave);
        Update();
    }
    // Lets the game's next voice update run.
    void Update() { S().AdvanceSeconds(sim::VOICE_UPDATE_INTERVAL); }
    bool Hears(int receiver, int sender)
    {
        return S().Engine().Game().Voice().GetClientListening(receiver, sender);
    }

    int m_alice = 0, m_bob = 0, m_carl = 0, m_dave = 0, m_eve = 0;
};

TEST_F(DeadvoiceTest, TeamMatesHearEachOtherAliveOrDeadButMutesAndVoiceOffHold)
{
    S().Engine().Rules().SetMute(m_carl, m_bob, true);
    S().SetClientCvar(m_dave, "voice_modenable", "0");
    Update();
    struct Row
    {
        int receiver;
        int sender;
        bool hears;
        const char* why;
    };
    const Row rows[] = {
        {m_alice, m_bob, true, "living hears his dead team mate"},
        {m_bob, m_alice, true, "dead hears the living"},
        {m_alice, m_carl, true, "living team mates"},
        {m_carl, m_bob, false, "Carl muted Bob"},
        {m_bob, m_carl, true, "a mute is one way"},
        {m_alice, m_dave, false, "other team, dead"},
        {m_dave, m_alice, false, "other team, living"},
        {m_eve, m_dave, false, "dead Dave's voice is off: not forced"},
        {m_dave, m_eve, false, "Dave's voice is off: he hears nobody either"},
        {m_alice, m_alice, false, "nobody is set to hear himself"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.hears, Hears(row.receiver, row.sender)) << row.why;

    S().SetClientCvar(m_dave, "voice_modenable", "1");
    S().Engine().Rules().SetMute(m_carl, m_bob, false);
    Update();
    EXPECT_TRUE(Hears(m_eve, m_dave));
    EXPECT_TRUE(Hears(m_carl, m_bob));
}

TEST_F(DeadvoiceTest, VbanMasksAsTheClientSendsThem)
{
    // Bob is client 2: bit 1 of the first word. Only the first two words count.
    ASSERT_EQ(2, m_bob);
    struct Row
    {
        const char* command;
        bool carlHearsBob;
    };
    const Row rows[] = {
        {"vban 2 0 0 0", false}, {"vban 0", true},     {"vban 0x2", false}, {"vban zz", true},
        {"vban 6 zz", false},    {"vban 0 0 2", true}, {"vban 4", true},    {"vban ffffffff", false},
        {"VBAN 0", true},        {"vban -2", false},
    };
    for (const Row& row : rows)
    {
        S().ClientCommand(m_carl, row.command);
        Update();
        EXPECT_EQ(row.carlHearsBob, Hears(m_carl, m_bob)) << row.command;
    }
    S().ClientCommand(m_bob, "VModEnable 0");
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob)) << "VModEnable 0";
    S().ClientCommand(m_bob, "VModEnable 1x");
    Update();
    EXPECT_TRUE(Hears(m_alice, m_bob)) << "VModEnable 1x";
}

TEST_F(DeadvoiceTest, SwitchDeactivationAndUnloadGiveTheGameItsRuleBack)
{
    ASSERT_TRUE(Hears(m_alice, m_bob));
    S().Command("ts_deadvoice 0");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03Tesmar:\x04 Deadvoice Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob));
    EXPECT_TRUE(Hears(m_bob, m_alice)) << "the game's own rule";
    S().Command("ts_deadvoice 1");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03Tesmar:\x04 Deadvoice Enabled\n"));
    Update();
    EXPECT_TRUE(Hears(m_alice, m_bob));

    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "ts_active 0").find("[Tesmar] Voice Hook Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob));
    const size_t chats = S().Texts(m_alice, MessageKind::CHAT).size();
    S().Command("ts_deadvoice 0");
    S().Command("ts_deadvoice 1");
    EXPECT_EQ(chats, S().Texts(m_alice, MessageKind::CHAT).size()) << "inactive: no message";
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob)) << "inactive: nothing installed";

    S().Command("ts_active 1"); // removes everybody and reloads the map
    S().AdvanceTicks(2);
    const int ann = S().Connect("Ann", "STEAM_0:0:6", 3);
    const int ben = S().Connect("Ben", "STEAM_0:0:7", 3);
    S().Kill(ben);
    Update();
    EXPECT_TRUE(Hears(ann, ben));
    const size_t mark = S().ConsoleOutput().size();
    S().UnloadPlugins();
    EXPECT_NE(std::string::npos, S().ConsoleSince(mark).find("[Tesmar] Voice Hook Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(ann, ben)) << "after unload the game's rule holds";
}
} // namespace
