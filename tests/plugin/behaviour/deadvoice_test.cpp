// Dead voice: team mates hear each other alive or dead, unless the receiver muted the sender or the voice
// of either is off; other teams never; the switch and the plugin's state put the game's rule back.
#include "plugin_test_util.h"

#include "game/game_side.h"
#include "game/voice_game_manager.h"
#include "game/game_rules.h"

#include <functional>
#include <utility>
#include <vector>

using namespace plugintest;

namespace
{
// Five players: Alice, Bob and Carl on team 3, Dave and Eve on team 2. Bob and Dave are killed, so
// each team has one dead member and at least one living one. One voice update then runs, so every
// test starts from a decision that already exists.
class DeadvoiceTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Keeps the two deaths below from ending the round, so Bob and Dave stay dead for the
        // tests.
        S().Command("mp_ignore_round_win_conditions 1");
        // Slots follow the order of connection. VbanMasksAsTheClientSendsThem relies on Bob
        // getting slot 2.
        m_alice = S().Connect("Alice", "STEAM_0:0:1", 3);
        m_bob = S().Connect("Bob", "STEAM_0:0:2", 3);
        m_carl = S().Connect("Carl", "STEAM_0:0:3", 3);
        m_dave = S().Connect("Dave", "STEAM_0:0:4", 2);
        m_eve = S().Connect("Eve", "STEAM_0:0:5", 2);
        S().Kill(m_bob);
        S().Kill(m_dave);
        // Without this update, Hears would still report the state from before the deaths.
        Update();
    }
    // Lets the game's next voice update run.
    void Update() { S().AdvanceSeconds(sim::VOICE_UPDATE_INTERVAL); }
    // A voice update of the game within the frame that is running, as a second update in one frame would.
    void UpdateNow()
    {
        std::vector<sim::VoiceParticipant> players;
        S().Engine().Rules().CollectVoiceParticipants(players);
        sim::UpdateVoiceListening(S().Engine().Game().VoiceIface(), players);
    }
    bool Hears(int receiver, int sender)
    {
        // Only reads what the last update stored; nothing is recomputed here.
        return S().Engine().Game().Voice().GetClientListening(receiver, sender);
    }

    int m_alice = 0, m_bob = 0, m_carl = 0, m_dave = 0, m_eve = 0;
};

TEST_F(DeadvoiceTest, TeamMatesHearEachOtherAliveOrDeadButMutesAndVoiceOffHold)
{
    // The mute is set in the engine's client list, as the client's own mute list would be, not
    // through a plugin command.
    S().Engine().Clients().SetMute(m_carl, m_bob, true);
    S().SetClientCvar(m_dave, "voice_modenable", "0");
    Update();
    struct Row
    {
        int receiver;
        int sender;
        bool hears;
        const char* why;
    };
    // Each row is (receiver, sender). Alice and Carl are alive and Bob is dead, all on team 3;
    // Dave (dead) and Eve are on team 2.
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

    // Undoing both changes brings the pairs back. That shows the refusals came from the mute and
    // the switch and nothing else.
    S().SetClientCvar(m_dave, "voice_modenable", "1");
    S().Engine().Clients().SetMute(m_carl, m_bob, false);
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
    // From the rows, words are read as hex and each bit is a slot: "6 zz" sets bits 1 and 2, so
    // Bob is muted, while "4" sets only bit 2. A third word ("0 0 2") is ignored, "zz" mutes
    // nobody and "-2" still has bit 1 set.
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
    // A trailing "x" after the 1 still counts as on, just as trailing text is ignored in the vban
    // words.
    S().ClientCommand(m_bob, "VModEnable 1x");
    Update();
    EXPECT_TRUE(Hears(m_alice, m_bob)) << "VModEnable 1x";
}

// The plugin decides once a frame whom each receiver is made to hear; every change must reach that decision:
// mute lists and voice switches at once, even between two updates of one frame, teams, lives and slots
// from the next frame on.
TEST_F(DeadvoiceTest, WhoIsMadeToHearWhomFollowsEveryChange)
{
    // The pairs in hears and deaf are (receiver, sender). Only the pairs a step is about are
    // checked.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool sameFrame; // the next update runs within the frame of the change
        std::vector<std::pair<int, int>> hears;
        std::vector<std::pair<int, int>> deaf;
    };
    // Assigned inside a step's lambda, which captures it by reference.
    int frank = 0;
    const Step steps[] = {
        {"Carl mutes Bob",
         [&] { S().ClientCommand(m_carl, "vban 2"); },
         true,
         {{m_alice, m_bob}},
         {{m_carl, m_bob}}},
        {"Carl unmutes Bob", [&] { S().ClientCommand(m_carl, "vban 0"); }, true, {{m_carl, m_bob}}, {}},
        {"Bob switches his voice off",
         [&] { S().ClientCommand(m_bob, "VModEnable 0"); },
         true,
         {{m_alice, m_carl}},
         {{m_alice, m_bob}, {m_carl, m_bob}}},
        {"Bob switches it on again",
         [&] { S().ClientCommand(m_bob, "VModEnable 1"); },
         true,
         {{m_alice, m_bob}},
         {}},
        {"Alice switches her voice off",
         [&] { S().ClientCommand(m_alice, "VModEnable 0"); },
         true,
         {{m_carl, m_bob}},
         {{m_alice, m_bob}}},
        {"Alice switches it on again",
         [&] { S().ClientCommand(m_alice, "VModEnable 1"); },
         true,
         {{m_alice, m_bob}},
         {}},
        {"dead Bob changes to Eve's team",
         [&]
         {
             // Kept dead after the move, so his new team has a dead member to hear.
             S().JoinTeam(m_bob, 2);
             S().Kill(m_bob);
         },
         false,
         {{m_eve, m_bob}, {m_bob, m_eve}},
         {{m_alice, m_bob}, {m_bob, m_alice}}},
        {"Carl dies",
         [&] { S().Kill(m_carl); },
         false,
         {{m_alice, m_carl}, {m_carl, m_alice}},
         {{m_eve, m_carl}}},
        {"Carl respawns",
         [&] { S().Engine().Rules().Spawn(m_carl); },
         false,
         {{m_alice, m_carl}, {m_carl, m_alice}},
         {{m_carl, m_eve}}},
        {"Dave, voice off, leaves; Frank takes his slot on the other team and dies",
         [&]
         {
             // Dave's voice is switched off before he leaves, and the expectations show that
             // Frank, in the same slot, is heard. The off switch must not pass to the slot's next
             // client.
             S().ClientCommand(m_dave, "VModEnable 0");
             S().Disconnect(m_dave);
             frank = S().Connect("Frank", "STEAM_0:0:6", 3);
             // A failing ASSERT here returns only from the lambda; the loop still runs the
             // remaining checks.
             ASSERT_EQ(m_dave, frank);
             S().Kill(frank);
         },
         false,
         {{m_alice, m_dave}, {m_carl, m_dave}},
         {{m_eve, m_dave}, {m_bob, m_dave}}},
        {"Alice changes team",
         [&] { S().JoinTeam(m_alice, 2); },
         false,
         {{m_alice, m_bob}, {m_eve, m_alice}},
         {{m_carl, m_alice}, {m_dave, m_alice}}},
    };
    // The steps run in order and each one starts from the state the earlier ones left, so
    // reordering them changes what is expected.
    for (const Step& step : steps)
    {
        step.change();
        // Mute and voice-switch steps use UpdateNow to prove they reach the decision within the
        // same frame. Changes to teams, lives and slots wait for the next frame's update.
        if (step.sameFrame)
            UpdateNow();
        else
            Update();
        for (const auto& [receiver, sender] : step.hears)
            EXPECT_TRUE(Hears(receiver, sender)) << step.what << ": " << receiver << " hears " << sender;
        for (const auto& [receiver, sender] : step.deaf)
            EXPECT_FALSE(Hears(receiver, sender)) << step.what << ": " << receiver << " hears " << sender;
    }
}

TEST_F(DeadvoiceTest, ALevelChangeKeepsTheDecisionsRight)
{
    S().Command("changelevel de_inferno");
    S().AdvanceTicks(2);
    // Bob and Dave are killed again on the new level, so that dead team mates are tested after the
    // change.
    S().Kill(m_bob);
    S().Kill(m_dave);
    Update();
    EXPECT_TRUE(Hears(m_alice, m_bob));
    EXPECT_TRUE(Hears(m_eve, m_dave));
    EXPECT_FALSE(Hears(m_alice, m_dave));
    // A team change after the level change must still move Bob from Alice's hearing to Eve's.
    S().JoinTeam(m_bob, 2);
    S().Kill(m_bob);
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob));
    EXPECT_TRUE(Hears(m_eve, m_bob));
}

TEST_F(DeadvoiceTest, SwitchDeactivationAndUnloadGiveTheGameItsRuleBack)
{
    ASSERT_TRUE(Hears(m_alice, m_bob));
    S().Command("ts_deadvoice 0");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03Tesmar:\x04 Deadvoice Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob));
    // With the switch off, the game's own rule applies: the dead still hear the living, but the
    // living no longer hear the dead.
    EXPECT_TRUE(Hears(m_bob, m_alice)) << "the game's own rule";
    S().Command("ts_deadvoice 1");
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, "\x03Tesmar:\x04 Deadvoice Enabled\n"));
    Update();
    EXPECT_TRUE(Hears(m_alice, m_bob));

    // Deactivating takes the voice hook out and reports it on the console.
    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "ts_active 0").find("[Tesmar] Voice Hook Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob));
    const size_t chats = S().Texts(m_alice, MessageKind::CHAT).size();
    // While inactive, the switch sends no chat message and installs nothing, so Alice still does
    // not hear Bob.
    S().Command("ts_deadvoice 0");
    S().Command("ts_deadvoice 1");
    EXPECT_EQ(chats, S().Texts(m_alice, MessageKind::CHAT).size()) << "inactive: no message";
    Update();
    EXPECT_FALSE(Hears(m_alice, m_bob)) << "inactive: nothing installed";

    S().Command("ts_active 1"); // removes everybody and reloads the map
    S().AdvanceTicks(2);
    // New players are needed because activating removed everybody; Ben is killed so that a dead
    // team mate is tested.
    const int ann = S().Connect("Ann", "STEAM_0:0:6", 3);
    const int ben = S().Connect("Ben", "STEAM_0:0:7", 3);
    S().Kill(ben);
    Update();
    EXPECT_TRUE(Hears(ann, ben));
    const size_t mark = S().ConsoleOutput().size();
    // Unloading reports the hook's removal as deactivation does, and the update after it falls
    // back to the game's rule.
    S().UnloadPlugins();
    EXPECT_NE(std::string::npos, S().ConsoleSince(mark).find("[Tesmar] Voice Hook Disabled\n"));
    Update();
    EXPECT_FALSE(Hears(ann, ben)) << "after unload the game's rule holds";
}
} // namespace
