// The game's flow: rounds and freeze time, restarts, teams and deaths, voice, movement, the bomb.
#include "sim_test_util.h"

#include "game/game_side.h"
#include "game/entities.h"
#include "vstdlib/random.h"

#include <gtest/gtest.h>

#include <climits>

using namespace sim;

namespace
{
// Game time at which each event of that name was fired, by counting the events as frames run.
std::vector<std::string> EventNames(const TestServer& s)
{
    // Returns, in firing order, the names of the fired events that start with "round_".
    std::vector<std::string> names;
    for (const FiredEvent& e : s.Events())
        if (e.name.compare(0, 6, "round_") == 0)
            names.push_back(e.name);
    return names;
}
} // namespace

TEST(Rounds, FreezeTimeRoundTimeAndTheNextRound)
{
    TestServer s;
    // Freeze time is 3 s, and the round time of 1 is in minutes, which is why the round ends
    // within the 60 s advance below.
    s.Command("mp_freezetime 3");
    s.Command("mp_roundtime 1");
    s.Connect("Alice", "STEAM_0:0:1", TEAM_TERRORIST);
    s.AdvanceTicks(1);
    EXPECT_TRUE(s.Engine().Rules().IsFreezeTime());
    EXPECT_EQ(EventNames(s), std::vector<std::string>{"round_start"});
    // At 2.9 s the freeze is still on, and 0.2 s later (3.1 s) it has ended with round_freeze_end.
    s.AdvanceSeconds(2.9);
    EXPECT_TRUE(s.Engine().Rules().IsFreezeTime());
    s.AdvanceSeconds(0.2);
    EXPECT_FALSE(s.Engine().Rules().IsFreezeTime());
    EXPECT_EQ(EventNames(s), (std::vector<std::string>{"round_start", "round_freeze_end"}));
    s.AdvanceSeconds(60.0);
    EXPECT_FALSE(s.Engine().Rules().IsRoundRunning());
    EXPECT_EQ(EventNames(s).back(), "round_end");
    s.AdvanceSeconds(5.1); // mp_round_restart_delay
    EXPECT_EQ(EventNames(s).back(), "round_start");
    // The round after the restart delay is the second one started.
    EXPECT_EQ(s.Engine().Rules().RoundsStarted(), 2);
}

TEST(Rounds, RestartGameAfterItsDelayResetsCash)
{
    TestServer s;
    int p = s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
    s.AdvanceTicks(1);
    // Cash is raised above the start amount, so the restart's reset to 800 can be seen.
    s.Engine().Rules().Player(p)->SetAccount(5000);
    s.Command("mp_restartgame 2");
    // The restart waits out its 2 s delay: none at 1.9 s, one by 2.1 s.
    s.AdvanceSeconds(1.9);
    EXPECT_EQ(s.Engine().Rules().RoundRestarts(), 0);
    s.AdvanceSeconds(0.2);
    EXPECT_EQ(s.Engine().Rules().RoundRestarts(), 1);
    EXPECT_EQ(s.Engine().Rules().Player(p)->GetAccount(), 800);
    // The cvar goes back to 0 once the restart has run, so it does not restart again.
    EXPECT_EQ(s.Var("mp_restartgame"), "0");
    EXPECT_EQ(EventNames(s).back(), "round_start");
}

TEST(Teams, JoinSpawnDieAndLeave)
{
    TestServer s;
    int t = s.Connect("Alice", "STEAM_0:0:1", TEAM_TERRORIST);
    int ct = s.Connect("Bob", "STEAM_0:0:2", TEAM_CT);
    s.AdvanceSeconds(7.0);
    CCSPlayer* alice = s.Engine().Rules().Player(t);
    ASSERT_NE(alice, nullptr);
    EXPECT_TRUE(alice->IsAlive());
    EXPECT_EQ(alice->GetTeamNumber(), TEAM_TERRORIST);
    EXPECT_TRUE(s.Engine().Rules().GiveWeapon(t, "weapon_ak47"));
    EXPECT_NE(alice->Weapon_GetSlot(WEAPON_SLOT_PRIMARY), nullptr);

    s.Kill(t, ct);
    EXPECT_FALSE(alice->IsAlive());
    const FiredEvent* death = nullptr;
    // The loop keeps the last player_death fired, the one the Kill call caused.
    for (const FiredEvent& e : s.Events())
        if (e.name == "player_death")
            death = &e;
    ASSERT_NE(death, nullptr);
    EXPECT_EQ(death->keys.at("userid"), std::to_string(s.Engine().Clients().Client(t)->userId));
    EXPECT_EQ(death->keys.at("attacker"), std::to_string(s.Engine().Clients().Client(ct)->userId));
    // The last terrorist died: the counter-terrorists win.
    EXPECT_EQ(EventNames(s).back(), "round_end");

    // Read before the disconnect, while the slot still holds Bob.
    int bobId = s.Engine().Clients().Client(ct)->userId;
    s.Disconnect(ct);
    const FiredEvent* leave = nullptr;
    for (const FiredEvent& e : s.Events())
        if (e.name == "player_team" && e.keys.at("disconnect") == "1")
            leave = &e;
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->keys.at("userid"), std::to_string(bobId));
    // The leave event reports Bob's team, CT, as "3".
    EXPECT_EQ(leave->keys.at("oldteam"), "3");
}

TEST(Teams, OnlyClientIndicesHaveAPlayer)
{
    TestServer s;
    const int t = s.Connect("Alice", "STEAM_0:0:1", TEAM_TERRORIST);
    s.AdvanceSeconds(1.0);
    EXPECT_NE(s.Engine().Rules().Player(t), nullptr);
    // Index 0, negative values, MaxClients + 1 and the int extremes give no player; only an index
    // inside the client slots, like t, does.
    for (int index : {INT_MIN, INT_MIN + 1, -1, 0, s.Engine().Clients().MaxClients() + 1, INT_MAX})
        EXPECT_EQ(s.Engine().Rules().Player(index), nullptr) << index;
}

TEST(Voice, TheGameSetsEveryPairByLifeAndTeam)
{
    TestServer s;
    int a = s.Connect("A", "STEAM_0:0:1", TEAM_TERRORIST);
    int b = s.Connect("B", "STEAM_0:0:2", TEAM_TERRORIST);
    int c = s.Connect("C", "STEAM_0:0:3", TEAM_TERRORIST);
    int d = s.Connect("D", "STEAM_0:0:4", TEAM_CT);
    s.AdvanceTicks(1);
    // Killing C makes the pairs below depend on life as well as team.
    s.Kill(c);
    // The game tells the voice server on its own timer, not every frame.
    s.AdvanceSeconds(VOICE_UPDATE_INTERVAL);
    IVoiceServer* voice =
        static_cast<IVoiceServer*>(Server::EngineFactory(INTERFACEVERSION_VOICESERVER, nullptr));
    struct Pair
    {
        int receiver;
        int sender;
        bool hears;
    };
    // Living teammates hear each other, the living A does not hear the dead C while C hears A, and
    // A and D on different teams do not hear each other.
    for (const Pair& p : {Pair{a, b, true}, Pair{b, a, true}, Pair{a, c, false}, Pair{c, a, true},
                          Pair{a, d, false}, Pair{d, a, false}})
        EXPECT_EQ(voice->GetClientListening(p.receiver, p.sender), p.hears) << p.receiver << "<-" << p.sender;
}

TEST(Voice, TheGameUpdatesListeningOnItsTimerFromWhatClientsReport)
{
    TestServer s;
    int a = s.Connect("A", "STEAM_0:0:1", TEAM_CT);
    int b = s.Connect("B", "STEAM_0:0:2", TEAM_CT);
    s.AdvanceTicks(1);
    VoiceServer& voice = s.Engine().Game().Voice();
    const long long before = voice.GetSetCount();
    // At about 66.67 ticks a second, 3 s is 200 frames.
    s.AdvanceSeconds(3.0);                                        // 200 frames
    // Each update sets both ordered pairs, a from b and b from a, so halving the count gives the
    // number of updates.
    const long long updates = (voice.GetSetCount() - before) / 2; // two ordered pairs
    EXPECT_GE(updates, 9) << "about every 0.3 s";
    EXPECT_LE(updates, 11) << "not every frame";

    // What the clients report reaches the game: a mute, then voice switched off.
    EXPECT_TRUE(voice.GetClientListening(a, b));
    // A mutes B: A stops hearing B while B still hears A.
    s.Engine().Clients().SetMute(a, b, true);
    s.AdvanceSeconds(VOICE_UPDATE_INTERVAL);
    EXPECT_FALSE(voice.GetClientListening(a, b));
    EXPECT_TRUE(voice.GetClientListening(b, a));
    s.SetClientCvar(b, "voice_modenable", "0");
    s.AdvanceSeconds(VOICE_UPDATE_INTERVAL);
    EXPECT_FALSE(voice.GetClientListening(b, a)) << "voice off: he hears nobody";
    EXPECT_FALSE(s.Engine().Game().VoiceGame().VoiceEnabled(b));
}

TEST(Movement, EveryCommandGoesThroughTheGameMovement)
{
    TestServer s;
    int p = s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
    MovementPattern pattern;
    // Three commands a tick over 4 ticks gives the 12 applied moves checked below.
    pattern.commandsPerTick = 3;
    pattern.buttons = IN_FORWARD | IN_DUCK;
    pattern.viewAngles = QAngle(10.0f, 90.0f, 0.0f);
    pattern.velocity = Vector(100.0f, 0.0f, 0.0f);
    s.Engine().Clients().SetMovement(p, pattern);
    s.AdvanceTicks(4);
    CCSPlayer* player = s.Engine().Rules().Player(p);
    EXPECT_EQ(player->GetAppliedMoveCount(), 12);
    EXPECT_EQ(s.Engine().Clients().Client(p)->lastMove.commandsProcessed, 12);
    EXPECT_TRUE(player->GetFlags() & FL_DUCKING);
    // Every command carries the same buttons, so the buttons kept from the previous command equal
    // the pattern's.
    EXPECT_EQ(player->GetLastAppliedMove().m_nOldButtons, pattern.buttons);
    s.Engine().Clients().StopMoving(p);
    s.AdvanceTicks(2);
    // No more moves are applied after StopMoving.
    EXPECT_EQ(player->GetAppliedMoveCount(), 12);
}

TEST(Movement, ACommandRatePerSecondIsSpreadOverTheTicksWithoutDrift)
{
    // 69 commands a second against 66.67 ticks: some ticks carry two commands, and over any span the
    // count is the rate times the time, rounded down.
    struct Case
    {
        double perSecond;
        int ticks;
        int expected;
    };
    // 69/s over 200 ticks (3 s) gives 207; over 67 ticks (about 1.005 s) 69.3, rounded down to 69;
    // 90/s over 100 ticks (1.5 s) 135; 33/s over 3 s 99.
    for (const Case& c :
         {Case{69.0, 200, 207}, Case{69.0, 67, 69}, Case{90.0, 100, 135}, Case{33.0, 200, 99}})
    {
        TestServer s;
        int p = s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
        MovementPattern pattern;
        pattern.commandsPerSecond = c.perSecond;
        s.Engine().Clients().SetMovement(p, pattern);
        s.AdvanceTicks(c.ticks);
        EXPECT_EQ(s.Engine().Rules().Player(p)->GetAppliedMoveCount(), c.expected)
            << c.perSecond << "/s, " << c.ticks;
    }
}

TEST(Bomb, HoldingUseRunsTheUseSearchEveryCommand)
{
    TestServer s;
    int ct = s.Connect("Bob", "STEAM_0:0:2", TEAM_CT);
    s.AdvanceTicks(1);
    // A dropped rifle lies nearer than the bomb: the search uses the nearest entity the player may use.
    edict_t* rifle = s.Engine().Rules().CreateEntity("weapon_ak47", Vector(10.0f, 50.0f, 0.0f));
    ASSERT_NE(rifle, nullptr);
    ASSERT_NE(s.Engine().Rules().PlantBomb(Vector(10.0f, 20.0f, 0.0f)), nullptr);
    // The player stands at y 60: the rifle at y 50 is 10 away, the bomb at y 20 is 40 away.
    s.Engine().Rules().SetPlayerOrigin(ct, Vector(10.0f, 60.0f, 0.0f));
    MovementPattern pattern;
    pattern.buttons = IN_USE;
    s.Engine().Clients().SetMovement(ct, pattern);
    s.AdvanceTicks(5);
    EXPECT_FALSE(s.Engine().Rules().Bomb()->IsBeingDefused()) << "the rifle is nearer";
    s.Engine().Rules().RemoveEntity(rifle);
    // With the rifle gone, the bomb is the nearest usable entity, and holding use starts the
    // defuse.
    s.AdvanceTicks(5);
    EXPECT_EQ(s.Engine().Rules().Bomb()->GetDefuser(), s.Engine().Edicts().Edict(ct));
    int starts = 0;
    for (const FiredEvent& e : s.Events())
        starts += e.name == "bomb_begindefuse" ? 1 : 0;
    EXPECT_EQ(starts, 1) << "holding the key keeps one defuse going";
}

TEST(Bomb, PlantedAtAnOriginAndUsable)
{
    TestServer s;
    int ct = s.Connect("Bob", "STEAM_0:0:2", TEAM_CT);
    s.AdvanceTicks(1);
    edict_t* bomb = s.Engine().Rules().PlantBomb(Vector(10.0f, 20.0f, 0.0f));
    ASSERT_NE(bomb, nullptr);
    EXPECT_STREQ(bomb->GetClassName(), "planted_c4");
    // The bomb takes an edict index above the client slots.
    EXPECT_GT(s.Engine().Edicts().IndexOf(bomb), s.Engine().Clients().MaxClients());
    s.Engine().Rules().SetPlayerOrigin(ct, Vector(10.0f, 60.0f, 0.0f));
    EXPECT_TRUE(s.Engine().Rules().UseBomb(ct));
    EXPECT_EQ(s.Engine().Rules().Bomb()->GetDefuser(), s.Engine().Edicts().Edict(ct));
    // The wall spans y 30 to 40, between the player's eye at y 60 and the bomb at y 20, so the ray
    // below is stopped short.
    s.Engine().Game().Trace().AddWall(Vector(-100, 30, -10), Vector(100, 40, 100));
    trace_t tr;
    Ray_t ray;
    ray.Init(Vector(10, 60, 64), Vector(10, 20, 0));
    IEngineTrace* trace =
        static_cast<IEngineTrace*>(Server::EngineFactory(INTERFACEVERSION_ENGINETRACE_SERVER, nullptr));
    trace->TraceRay(ray, MASK_SOLID_BRUSHONLY, nullptr, &tr);
    EXPECT_LT(tr.fraction, 1.0f);
}

TEST(Entities, PlacedEntitiesAreUsedThroughThePlayerAndGoWithTheLevel)
{
    TestServer s;
    int ct = s.Connect("Bob", "STEAM_0:0:2", TEAM_CT);
    s.AdvanceTicks(1);
    s.Engine().Rules().SetPlayerOrigin(ct, Vector(0.0f, 0.0f, 0.0f));
    edict_t* kit = s.Engine().Rules().CreateEntity("item_defuser", Vector(30.0f, 0.0f, 0.0f));
    edict_t* rifle = s.Engine().Rules().CreateEntity("weapon_ak47", Vector(0.0f, 30.0f, 0.0f));
    edict_t* far = s.Engine().Rules().CreateEntity("prop_physics", Vector(500.0f, 0.0f, 0.0f));
    ASSERT_TRUE(kit && rifle && far);
    EXPECT_STREQ(kit->GetClassName(), "item_defuser");
    EXPECT_STREQ(rifle->GetClassName(), "weapon_ak47");
    EXPECT_TRUE(s.Engine().Rules().UseEntity(ct, kit));
    EXPECT_TRUE(s.Engine().Rules().UseEntity(ct, rifle));
    // The kit and the rifle are 30 units away, far is 500 away.
    EXPECT_FALSE(s.Engine().Rules().UseEntity(ct, far)) << "out of reach";

    // ent_create puts one where the issuing player stands; the server console's goes to the origin.
    s.Command("sv_cheats 1");
    s.Engine().Rules().SetPlayerOrigin(ct, Vector(200.0f, 0.0f, 0.0f));
    s.ClientCommand(ct, "ent_create func_brush");
    s.Command("ent_create logic_timer");
    std::vector<std::pair<std::string, float>> placed;
    // Walks the edicts above the client slots, which here hold only the five entities placed, in
    // the order they were created.
    for (int i = s.Engine().Clients().MaxClients() + 1; i < MAX_EDICTS; ++i)
    {
        edict_t* e = s.Engine().Edicts().Edict(i);
        if (!e->IsFree())
            placed.emplace_back(e->GetClassName(), e->GetUnknown()->GetBaseEntity()->GetAbsOrigin().x);
    }
    EXPECT_EQ(placed, (std::vector<std::pair<std::string, float>>{{"item_defuser", 30.0f},
                                                                  {"weapon_ak47", 0.0f},
                                                                  {"prop_physics", 500.0f},
                                                                  {"func_brush", 200.0f},
                                                                  {"logic_timer", 0.0f}}));

    EXPECT_TRUE(s.Engine().Rules().RemoveEntity(far));
    EXPECT_TRUE(far->IsFree());
    // Removing an already freed entity fails.
    EXPECT_FALSE(s.Engine().Rules().RemoveEntity(far));
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(1);
    // The level change frees the entities placed on the old level; the edict pointers stay valid
    // to check.
    EXPECT_TRUE(kit->IsFree());
    EXPECT_TRUE(rifle->IsFree());
}

TEST(Random, SeedFixesTheStream)
{
    TestServer s;
    auto* random = static_cast<IUniformRandomStream*>(
        Server::EngineFactory(VENGINE_SERVER_RANDOM_INTERFACE_VERSION, nullptr));
    s.Engine().SetRandomSeed(7);
    int first = random->RandomInt(7, 14);
    // Seeding again with 7 replays the stream from its start, so the first value repeats.
    s.Engine().SetRandomSeed(7);
    EXPECT_EQ(random->RandomInt(7, 14), first);
    for (int i = 0; i < 200; ++i)
    {
        int v = random->RandomInt(7, 14);
        // Both bounds are inclusive: every value lies from 7 to 14.
        ASSERT_GE(v, 7);
        ASSERT_LE(v, 14);
    }
}

TEST(Levels, ServerConfigRunsAtEveryMapStartBeforePlayersEnter)
{
    TestServer s;
    // server.cfg is written before the first frame, so the level start that frame runs executes
    // it.
    s.WriteGameFile("cfg/server.cfg", "sv_tags from_config\nhostname \"Config Server\"\n");
    s.AdvanceTicks(1);
    EXPECT_EQ("from_config", s.Var("sv_tags"));
    s.Connect("Alice", "STEAM_0:0:1", TEAM_TERRORIST);
    // Changed by hand; the level change below runs server.cfg again and restores "from_config".
    s.Command("sv_tags changed");
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(2);
    EXPECT_EQ("from_config", s.Var("sv_tags"));
    EXPECT_EQ("Config Server", s.Var("hostname"));
}
