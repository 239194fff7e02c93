// Game movement: what the game does with a command, and that it applies the movement data as a
// pre-hook left it.
#include <cmath>

#include <gtest/gtest.h>

#include "game/entities.h"
#include "game/game_movement.h"

namespace
{
constexpr float TICK = 0.015f;

class SimGameMovement : public ::testing::Test
{
protected:
    void Run(int buttons, const Vector& velocity = Vector(), int times = 1)
    {
        for (int i = 0; i < times; ++i)
            m_Movement.RunCommand(&m_Player, QAngle(5.0f, 90.0f, 0.0f), buttons, velocity);
    }
    // Keeps the game's own vertical speed, as a client that only steers would.
    void Fly(int buttons, int times)
    {
        for (int i = 0; i < times; ++i)
            Run(buttons, Vector(0.0f, 0.0f, m_Player.GetAbsVelocity().z));
    }
    bool Ducking() const { return (m_Player.GetFlags() & FL_DUCKING) != 0; }
    bool OnGround() const { return (m_Player.GetFlags() & FL_ONGROUND) != 0; }

    sim::GameMovement m_Movement{TICK};
    CCSPlayer m_Player;
};

TEST_F(SimGameMovement, VelocityAndAnglesAreApplied)
{
    Run(IN_FORWARD, Vector(200.0f, -100.0f, 0.0f), 10);
    EXPECT_EQ(m_Player.GetAbsVelocity(), Vector(200.0f, -100.0f, 0.0f));
    EXPECT_NEAR(m_Player.GetAbsOrigin().x, 10 * 200.0f * TICK, 1e-3);
    EXPECT_NEAR(m_Player.GetAbsOrigin().y, -10 * 100.0f * TICK, 1e-3);
    EXPECT_EQ(m_Player.GetAbsOrigin().z, 0.0f);
    EXPECT_EQ(m_Player.GetAbsAngles().y, 90.0f);
    EXPECT_EQ(m_Player.GetEyeAngles().x, 5.0f);
    EXPECT_EQ(m_Player.GetAppliedMoveCount(), 10);
    EXPECT_EQ(m_Player.GetLastAppliedMove().m_nOldButtons, IN_FORWARD);
    EXPECT_EQ(m_Player.GetLastAppliedMove().m_flClientMaxSpeed, 250.0f);
}

TEST_F(SimGameMovement, DuckHoldsUntilStoodUp)
{
    Run(IN_DUCK);
    EXPECT_TRUE(Ducking());
    EXPECT_EQ(m_Player.EyePosition().z, sim::VIEW_HEIGHT_DUCKED);

    // Standing up takes UNDUCK_TIME: 0.2 s is 13.3 ticks, so still ducked after 13, standing after 14.
    Run(0, Vector(), 13);
    EXPECT_TRUE(Ducking());
    Run(0);
    EXPECT_FALSE(Ducking());
    EXPECT_EQ(m_Player.EyePosition().z, sim::VIEW_HEIGHT_STANDING);

    // Pressing again while standing up ducks at once and restarts the stand-up on the next release.
    Run(IN_DUCK);
    Run(0, Vector(), 5);
    Run(IN_DUCK);
    Run(0, Vector(), 13);
    EXPECT_TRUE(Ducking());
}

TEST_F(SimGameMovement, FreshJumpLeavesTheGroundAndGravityBringsHimBack)
{
    Run(IN_JUMP);
    EXPECT_FALSE(OnGround());
    EXPECT_NEAR(m_Player.GetAbsVelocity().z, sim::JUMP_SPEED - sim::GRAVITY * TICK, 1e-3);
    EXPECT_GT(m_Player.GetAbsOrigin().z, 0.0f);

    // Holding jump in the air does nothing more; the flight lasts about 2 x 268 / 800 = 0.67 s.
    int ticks = 0;
    while (!OnGround() && ticks < 100)
    {
        Fly(IN_JUMP, 1);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 44, 2);
    EXPECT_EQ(m_Player.GetAbsOrigin().z, 0.0f);
    EXPECT_EQ(m_Player.GetAbsVelocity().z, 0.0f);

    // Landing with jump still held: no new jump until it is pressed again.
    Fly(IN_JUMP, 1);
    EXPECT_TRUE(OnGround());
    Fly(0, 1);
    Fly(IN_JUMP, 1);
    EXPECT_FALSE(OnGround());
}

TEST_F(SimGameMovement, OnlyWalkingLivingPlayersMove)
{
    m_Player.SetMoveType(MOVETYPE_LADDER);
    Run(IN_JUMP | IN_DUCK, Vector(0.0f, 0.0f, 100.0f));
    EXPECT_EQ(m_Player.GetFlags(), FL_ONGROUND);
    EXPECT_EQ(m_Player.GetAbsOrigin(), Vector());
    EXPECT_EQ(m_Player.GetAbsVelocity(), Vector(0.0f, 0.0f, 100.0f));

    m_Player.SetMoveType(MOVETYPE_WALK);
    m_Player.SetAlive(false);
    Run(IN_JUMP | IN_DUCK, Vector(50.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_Player.GetFlags(), FL_ONGROUND);
    EXPECT_EQ(m_Player.GetAbsOrigin(), Vector());
}

// Stands in for a plugin's pre-hook: changes the movement data, then lets the game run.
class CorrectingMovement : public sim::GameMovement
{
public:
    using sim::GameMovement::GameMovement;
    void ProcessMovement(CBasePlayer* player, CMoveData* move) override
    {
        move->m_nButtons &= ~IN_DUCK;
        move->m_vecVelocity = move->m_vecVelocity * 0.5f;
        if (move->m_vecVelocity.z > 305.0f)
            move->m_vecVelocity.z = 305.0f;
        sim::GameMovement::ProcessMovement(player, move);
    }
};

TEST_F(SimGameMovement, GameAppliesWhatThePreHookLeft)
{
    CorrectingMovement corrected(TICK);
    corrected.RunCommand(&m_Player, QAngle(), IN_DUCK, Vector(300.0f, 0.0f, 800.0f));
    const CMoveData& applied = m_Player.GetLastAppliedMove();
    EXPECT_EQ(applied.m_nButtons, 0);
    EXPECT_EQ(applied.m_vecVelocity, Vector(150.0f, 0.0f, 305.0f));
    EXPECT_FALSE(Ducking());
    EXPECT_FALSE(OnGround()) << "an upward velocity on the ground leaves it";
    EXPECT_NEAR(m_Player.GetAbsVelocity().z, 305.0f - sim::GRAVITY * TICK, 1e-3);
    EXPECT_NEAR(m_Player.GetAbsOrigin().x, 150.0f * TICK, 1e-4);
}
} // namespace
