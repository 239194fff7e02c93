#pragma once
// The game's player movement. Every user command goes through the virtual ProcessMovement, so a
// plugin's pre-hook sees the movement data first; what the data holds when the game's own function runs
// is what the game applies, and the player keeps a copy of it (GetLastAppliedMove).
//
// The model is deliberately small, enough for the effects plugins watch:
// - a walking, living player: holding IN_DUCK ducks at once (FL_DUCKING); after release he stays
//   ducked for UNDUCK_TIME more seconds of commands while standing up;
// - a fresh IN_JUMP press (not held in the previous command) on the ground leaves the ground with
//   JUMP_SPEED upward; an upward velocity on the ground also leaves it;
// - as the game checks every velocity, a component that is not a number becomes 0 and the others are held
//   within +-MAX_VELOCITY (the game's sv_maxvelocity);
// - the velocity of the command moves the player by velocity x frame time; in the air gravity pulls him
//   down until he reaches the floor height, where FL_ONGROUND is set again and vertical speed stops;
// - dead players and other move types (ladder, noclip, observer) only take the velocity and angles.
// The velocity left in the movement data after the call is the player's new velocity.
#include "igamemovement.h"
#include "mathlib.h"

namespace sim
{
constexpr float GRAVITY = 800.0f;       // units per second squared
constexpr float JUMP_SPEED = 268.3281f; // sqrt(2 x 800 x 45): a 45-unit jump
constexpr float UNDUCK_TIME = 0.2f;     // seconds from releasing duck to standing
constexpr float MAX_VELOCITY = 3500.0f; // units per second along each axis

class GameMovement : public IGameMovement
{
public:
    // frameTime is the time one command covers (the tick interval).
    explicit GameMovement(float frameTime = 0.015f) : m_flFrameTime(frameTime) {}

    void SetFrameTime(float frameTime) { m_flFrameTime = frameTime; }
    // Height of the flat floor players land on (0 by default).
    void SetFloorHeight(float z) { m_flFloorZ = z; }

    // Fills movement data for one command: old buttons are those the game applied last time to this
    // player, the maximum speed is the player's.
    static void SetupMove(CBasePlayer* player, const QAngle& viewAngles, int buttons, const Vector& velocity,
                          CMoveData* move);
    // One user command: SetupMove, then ProcessMovement as a virtual call (hooks run).
    void RunCommand(CBasePlayer* player, const QAngle& viewAngles, int buttons, const Vector& velocity);

    void ProcessMovement(CBasePlayer* player, CMoveData* move) override;

private:
    void ApplyDuck(CBasePlayer* player, const CMoveData& move);
    void ApplyMotion(CBasePlayer* player, CMoveData* move);

    float m_flFrameTime;
    float m_flFloorZ = 0.0f;
};
} // namespace sim
