// What the game's movement of each user command sees of the player: the move type of a watcher, a dead
// player after his death cam, noclip as a cheat, a ladder, and a rider in a vehicle.
#include "sim_test_util.h"

#include "game/game_side.h"
#include "game/entities.h"
#include "iplayerinfo.h"

#include <gtest/gtest.h>

using namespace sim;

namespace
{
TEST(MovementStates, MoveTypesFollowTheGame)
{
    TestServer s;
    s.AdvanceTicks(1); // the first round has started
    const int alice = s.Connect("Alice", "STEAM_0:0:1", 0);
    ASSERT_NE(0, alice);
    EXPECT_EQ(MOVETYPE_OBSERVER, s.Engine().Rules().Player(alice)->GetMoveType()) << "no team yet: watching";
    s.JoinTeam(alice, TEAM_SPECTATOR);
    EXPECT_EQ(MOVETYPE_OBSERVER, s.Engine().Rules().Player(alice)->GetMoveType());
    s.JoinTeam(alice, TEAM_TERRORIST);
    EXPECT_EQ(MOVETYPE_WALK, s.Engine().Rules().Player(alice)->GetMoveType());

    // Dead: his commands keep coming; he watches his death for three seconds, then becomes an observer.
    s.Engine().Clients().SetMovement(alice, MovementPattern());
    s.Kill(alice);
    s.AdvanceSeconds(2.9);
    EXPECT_EQ(MOVETYPE_WALK, s.Engine().Rules().Player(alice)->GetMoveType());
    s.AdvanceSeconds(0.2);
    EXPECT_EQ(MOVETYPE_OBSERVER, s.Engine().Rules().Player(alice)->GetMoveType());
    s.Engine().Rules().Spawn(alice);
    EXPECT_EQ(MOVETYPE_WALK, s.Engine().Rules().Player(alice)->GetMoveType());

    // noclip is a cheat command.
    s.ClientCommand(alice, "noclip");
    EXPECT_EQ(MOVETYPE_WALK, s.Engine().Rules().Player(alice)->GetMoveType());
    EXPECT_TRUE(s.Saw(alice, MessageKind::CONSOLE, "Can't use cheat command noclip in multiplayer"));
    s.Command("sv_cheats 1");
    s.ClientCommand(alice, "noclip");
    EXPECT_EQ(MOVETYPE_NOCLIP, s.Engine().Rules().Player(alice)->GetMoveType());
    s.ClientCommand(alice, "noclip");
    EXPECT_EQ(MOVETYPE_WALK, s.Engine().Rules().Player(alice)->GetMoveType());

    s.Engine().Rules().SetPlayerMoveType(alice, MOVETYPE_LADDER);
    EXPECT_EQ(MOVETYPE_LADDER, s.Engine().Rules().Player(alice)->GetMoveType());

    IPlayerInfo& info = s.Engine().Clients().Client(alice)->info;
    EXPECT_FALSE(info.IsInAVehicle());
    s.Engine().Rules().SetInVehicle(alice, true);
    EXPECT_TRUE(info.IsInAVehicle());
}
} // namespace
