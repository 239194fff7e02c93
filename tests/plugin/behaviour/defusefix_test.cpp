// The line-of-sight rule for defusing: a wall between a counter-terrorist's eyes and the planted bomb
// refuses the use, one trace at most every 0.1 s per player; some entity classes are never usable; the
// per-player hooks never outlive the entities they sit on.
#include "plugin_test_util.h"

#include "game/game_side.h"
#include "game/entities.h"
#include "vtable_slots.h"

using namespace plugintest;

namespace
{
const char* const REFUSAL = "You must be able to see the bomb to defuse!";

// The bomb lies at the origin's x=40; a wall stands at x 15..25. Players stand on z=0, eyes 64 up.
const Vector BOMB(40.0f, 0.0f, 0.0f);
const Vector BEHIND_WALL(0.0f, 0.0f, 0.0f);
const Vector BEHIND_WALL_TOO(0.0f, 20.0f, 0.0f);
const Vector IN_SIGHT(80.0f, 0.0f, 0.0f);

// What the game's player class holds at the IsUseableEntity slot when nobody hooks it.
void* UnhookedEntry()
{
    static void* entry = []
    {
        CCSPlayer probe;
        return (*reinterpret_cast<void***>(&probe))[VTABLE_SLOT_ISUSEABLEENTITY];
    }();
    return entry;
}

class DefuseFixTest : public PluginTest
{
protected:
    void SetUp() override
    {
        UnhookedEntry(); // read before the plugin patches anything
        PluginTest::SetUp();
        S().Engine().Rules().AddWall(Vector(15.0f, -50.0f, 0.0f), Vector(25.0f, 50.0f, 128.0f));
        m_terrorist = S().Connect("Terry", "STEAM_0:0:90", 2);
        S().AdvanceSeconds(1.0); // the rule spaces checks from game time 0
        ASSERT_NE(nullptr, S().Engine().Rules().PlantBomb(BOMB));
    }

    int ConnectAt(const std::string& name, int team, const Vector& where)
    {
        const int client = S().Connect(name, "STEAM_0:0:" + std::to_string(name.size() * 7 + team), team);
        S().Engine().Rules().SetPlayerOrigin(client, where);
        return client;
    }
    int Traces() { return S().Engine().Game().Trace().GetTraceCount(); }
    int Refusals(int client) { return CountOf(S().Texts(client, MessageKind::CENTER), REFUSAL); }
    // Whether any player carries the plugin's hook: the class's vtable entry stays patched until the
    // last hook on an object of the class is gone.
    bool Patched()
    {
        CCSPlayer probe;
        return (*reinterpret_cast<void***>(&probe))[VTABLE_SLOT_ISUSEABLEENTITY] != UnhookedEntry();
    }

    int m_terrorist = 0;
};

TEST_F(DefuseFixTest, WallRefusesTheDefuseAndClearSightAllowsIt)
{
    const int hidden = ConnectAt("Alice", 3, BEHIND_WALL);
    const int seeing = ConnectAt("Carl", 3, IN_SIGHT);
    const int traces = Traces();

    EXPECT_FALSE(S().Engine().Rules().UseBomb(hidden));
    EXPECT_EQ(1, Refusals(hidden));
    EXPECT_FALSE(S().Engine().Rules().Bomb()->IsBeingDefused());

    EXPECT_TRUE(S().Engine().Rules().UseBomb(seeing));
    EXPECT_EQ(0, Refusals(seeing));
    EXPECT_EQ(S().Engine().Edicts().Edict(seeing), S().Engine().Rules().Bomb()->GetDefuser());
    EXPECT_EQ(traces + 2, Traces());
}

TEST_F(DefuseFixTest, ChecksAreSpacedByATenthOfASecondPerPlayer)
{
    const int alice = ConnectAt("Alice", 3, BEHIND_WALL);
    const int bob = ConnectAt("Bob", 3, BEHIND_WALL_TOO);
    const int traces = Traces();
    ASSERT_FALSE(S().Engine().Rules().UseBomb(alice));

    // 45 ms later: Alice's verdict stands without a new trace or message; Bob's own check runs.
    S().AdvanceTicks(3);
    EXPECT_FALSE(S().Engine().Rules().UseBomb(alice));
    EXPECT_FALSE(S().Engine().Rules().UseBomb(bob));
    EXPECT_EQ(traces + 2, Traces());
    EXPECT_EQ(1, Refusals(alice));
    EXPECT_EQ(1, Refusals(bob));

    // Alice steps into sight within the tenth of a second: still refused until the next check.
    S().Engine().Rules().SetPlayerOrigin(alice, IN_SIGHT);
    S().AdvanceTicks(3); // 90 ms after her check
    EXPECT_FALSE(S().Engine().Rules().UseBomb(alice));
    EXPECT_EQ(traces + 2, Traces());
    S().AdvanceTicks(1); // 105 ms
    EXPECT_TRUE(S().Engine().Rules().UseBomb(alice));
    EXPECT_EQ(traces + 3, Traces());
    EXPECT_EQ(1, Refusals(alice));
}

TEST_F(DefuseFixTest, TerroristsRoundEndBotsAndAnInactivePluginAreNotChecked)
{
    const int alice = ConnectAt("Alice", 3, BEHIND_WALL);
    const int bot = S().AddBot("Bert", 3);
    S().Engine().Rules().SetPlayerOrigin(bot, BEHIND_WALL_TOO);
    S().Engine().Rules().SetPlayerOrigin(m_terrorist, BEHIND_WALL);
    const int traces = Traces();

    EXPECT_TRUE(S().Engine().Rules().UseBomb(m_terrorist)) << "a terrorist is never checked";
    EXPECT_TRUE(S().Engine().Rules().UseBomb(bot)) << "bots carry no hook";
    S().Engine().Rules().Bomb()->StopDefusing();
    EXPECT_EQ(traces, Traces());

    S().Command("ts_active 0");
    EXPECT_TRUE(Patched()) << "deactivation leaves the hooks in place";
    EXPECT_TRUE(S().Engine().Rules().UseBomb(alice)) << "and they change nothing";
    S().Command("ts_active 1"); // kicks everybody and reloads the map
    S().AdvanceTicks(2);

    const int carl = ConnectAt("Carl", 3, BEHIND_WALL);
    const int terry = S().Connect("Terry2", "STEAM_0:0:91", 2);
    S().AdvanceSeconds(1.0);
    S().Engine().Rules().SetPlayerOrigin(carl, BEHIND_WALL);
    ASSERT_NE(nullptr, S().Engine().Rules().PlantBomb(BOMB));
    EXPECT_FALSE(S().Engine().Rules().UseBomb(carl));
    S().Kill(terry); // the counter-terrorists win the round
    S().AdvanceTicks(7);
    EXPECT_TRUE(S().Engine().Rules().UseBomb(carl)) << "after round_end the bomb is not checked";
    EXPECT_EQ(0, Refusals(alice));
}

TEST_F(DefuseFixTest, SomeEntitiesAreNeverUsable)
{
    const int ct = ConnectAt("Alice", 3, IN_SIGHT);
    S().Engine().Rules().SetPlayerOrigin(m_terrorist, IN_SIGHT);
    struct Row
    {
        const char* className;
        bool usable;
    };
    const Row rows[] = {
        {"item_defuser", false},
        {"ITEM_DEFUSER", false},
        {"smokegrenade_projectile", false},
        {"prop_physics", false},
        {"prop_physics_multiplayer", false},
        {"func_brush", false},
        {"weapon_ak47", false},
        {"WEAPON_AK47", true},
        {"prop_door_rotating", true},
    };
    const int traces = Traces();
    for (const Row& row : rows)
    {
        edict_t* entity = S().Engine().Rules().CreateEntity(row.className, Vector(60.0f, 0.0f, 0.0f));
        ASSERT_NE(nullptr, entity) << row.className;
        EXPECT_EQ(row.usable, S().Engine().Rules().UseEntity(ct, entity)) << row.className;
        EXPECT_EQ(row.usable, S().Engine().Rules().UseEntity(m_terrorist, entity)) << row.className;
        S().Engine().Rules().RemoveEntity(entity);
    }
    EXPECT_EQ(0, Refusals(ct));
    EXPECT_EQ(traces, Traces());
}

TEST_F(DefuseFixTest, HooksLeaveWithDeathLevelEndAndUnload)
{
    S().Command("mp_ignore_round_win_conditions 1");
    const int alice = ConnectAt("Alice", 3, BEHIND_WALL);
    S().Kill(m_terrorist);
    ASSERT_TRUE(Patched()) << "Alice carries her hook";

    // Inactive, the plugin hooks nobody on the next level; what it hooked on this one must go with the
    // level's entities, or it stays on freed memory.
    S().Command("ts_active 0");
    S().Command("changelevel de_inferno");
    S().AdvanceTicks(1);
    EXPECT_FALSE(Patched()) << "a hook from the old level survived on a freed entity";

    // A new player in Alice's slot starts clean, and the rule holds for him.
    S().Command("ts_active 1"); // removes everybody and reloads the map
    S().AdvanceTicks(2);
    const int spectator = S().Connect("Sam", "STEAM_0:0:77", 1);
    const int zed = ConnectAt("Zed", 3, BEHIND_WALL);
    ASSERT_EQ(alice, zed);
    EXPECT_TRUE(Patched());
    S().AdvanceSeconds(1.0);
    ASSERT_NE(nullptr, S().Engine().Rules().PlantBomb(BOMB));
    S().Engine().Rules().SetPlayerOrigin(zed, BEHIND_WALL);
    EXPECT_FALSE(S().Engine().Rules().UseBomb(zed));
    EXPECT_EQ(1, Refusals(zed));
    S().Disconnect(zed);
    EXPECT_FALSE(Patched()) << "his disconnect took the hook off";

    S().JoinTeam(spectator, 3);
    EXPECT_TRUE(Patched());
    S().UnloadPlugins();
    EXPECT_FALSE(Patched()) << "the unloaded library would still be called";
}
} // namespace
