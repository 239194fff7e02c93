/*
 * Moves players one user command per call. RunCommand builds fresh movement data from its
 * arguments and the player's previous command, then calls ProcessMovement through the interface.
 * ProcessMovement records the data on the player and sets the angles. Only for a living, walking
 * player does it run ApplyDuck and then ApplyMotion, which checks the velocity and writes it back
 * into the data. The frame time and floor height belong to this object and apply to every player
 * it moves.
 */
#include "game/game_movement.h"

#include "game/entities.h"

#include <algorithm>
#include <cmath>

namespace sim
{
void GameMovement::SetupMove(CBasePlayer* player, const QAngle& viewAngles, int buttons,
                             const Vector& velocity, CMoveData* move)
{
    // Null data is ignored; otherwise the data is reset first, so nothing from an earlier command
    // carries over. Without a player, old buttons and maximum speed keep those defaults.
    if (!move)
        return;
    *move = CMoveData();
    move->m_vecViewAngles = viewAngles;
    move->m_nButtons = buttons;
    move->m_vecVelocity = velocity;
    if (player)
    {
        move->m_nOldButtons = player->GetLastButtons();
        move->m_flClientMaxSpeed = player->GetMaxSpeed();
    }
}

void GameMovement::RunCommand(CBasePlayer* player, const QAngle& viewAngles, int buttons,
                              const Vector& velocity)
{
    CMoveData move;
    SetupMove(player, viewAngles, buttons, velocity, &move);
    // Through the interface: the entry may have been patched by a plugin's hook.
    IGameMovement* movement = this;
    movement->ProcessMovement(player, &move);
}

void GameMovement::ProcessMovement(CBasePlayer* player, CMoveData* move)
{
    if (!player || !move)
        return;
    // The copy is taken before any change, so GetLastAppliedMove shows the data as received, after
    // hooks but before the velocity check.
    player->m_LastMove = *move;
    ++player->m_nMovesApplied;
    player->m_nButtons = move->m_nButtons;
    player->pl.v_angle = move->m_vecViewAngles;
    // Only yaw turns the body; the full view angles, pitch included, stay in v_angle.
    player->SetAbsAngles(QAngle(0.0f, move->m_vecViewAngles.y, 0.0f));

    if (player->IsAlive() && player->GetMoveType() == MOVETYPE_WALK)
    {
        ApplyDuck(player, *move);
        ApplyMotion(player, move);
    }
    // For players skipped above, the velocity from the data is stored without any check.
    player->SetAbsVelocity(move->m_vecVelocity);
}

inline void GameMovement::ApplyDuck(CBasePlayer* player, const CMoveData& move)
{
    int flags = player->GetFlags();
    if (move.m_nButtons & IN_DUCK)
    {
        flags |= FL_DUCKING;
        player->m_flUnduckRemaining = 0.0f;
    }
    else if (flags & FL_DUCKING)
    {
        // The first command without duck starts standing up; the flag stays until that is done.
        if (player->m_flUnduckRemaining <= 0.0f)
            player->m_flUnduckRemaining = UNDUCK_TIME;
        // At the default 0.015 s per command, the first release sets 0.2 and subtracts one frame
        // at once. After thirteen commands 0.005 remains, and the fourteenth reaches -0.01 and
        // clears the flag.
        player->m_flUnduckRemaining -= m_flFrameTime;
        // The tolerance absorbs float rounding, so a remainder that should be exactly zero still
        // ends the stand-up.
        if (player->m_flUnduckRemaining <= 1e-6f)
        {
            flags &= ~FL_DUCKING;
            player->m_flUnduckRemaining = 0.0f;
        }
    }
    player->SetFlags(flags);
    // The height follows the flag, so the eyes stay low during the whole stand-up time.
    const float height = (flags & FL_DUCKING) ? VIEW_HEIGHT_DUCKED : VIEW_HEIGHT_STANDING;
    player->SetViewOffset(Vector(0.0f, 0.0f, height));
}

namespace
{
// As the game checks each component of a velocity: not a number becomes 0, the rest is held in range.
float CheckVelocity(float component)
{
    // std::max and std::min rather than std::clamp: the same result for a number, without branches.
    return std::isnan(component) ? 0.0f : std::min(std::max(component, -MAX_VELOCITY), MAX_VELOCITY);
}
} // namespace

inline void GameMovement::ApplyMotion(CBasePlayer* player, CMoveData* move)
{
    int flags = player->GetFlags();
    Vector velocity(CheckVelocity(move->m_vecVelocity.x), CheckVelocity(move->m_vecVelocity.y),
                    CheckVelocity(move->m_vecVelocity.z));
    if (flags & FL_ONGROUND)
    {
        // Old buttons come from the player's previous command, so holding jump does not jump again
        // on landing.
        const bool freshJump = (move->m_nButtons & IN_JUMP) && !(move->m_nOldButtons & IN_JUMP);
        if (freshJump)
            velocity.z = JUMP_SPEED;
        if (velocity.z > 0.0f)
            flags &= ~FL_ONGROUND;
        else
            velocity.z = 0.0f;
    }

    // Position moves with this command's velocity before gravity applies. A fresh jump at 0.015 s
    // rises about 4.02 units, and vertical speed drops from 268.33 to 256.33.
    Vector origin = player->GetAbsOrigin() + velocity * m_flFrameTime;
    if (!(flags & FL_ONGROUND))
    {
        velocity.z -= GRAVITY * m_flFrameTime;
        // A player lands only when at or below the floor and not rising; he is then placed exactly
        // on the floor with vertical speed stopped.
        if (origin.z <= m_flFloorZ && velocity.z <= 0.0f)
        {
            origin.z = m_flFloorZ;
            velocity.z = 0.0f;
            flags |= FL_ONGROUND;
        }
    }
    player->SetAbsOrigin(origin);
    player->SetFlags(flags);
    move->m_vecVelocity = velocity;
}
} // namespace sim
