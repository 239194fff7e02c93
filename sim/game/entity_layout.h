#pragma once
// Byte offsets, from the start of the entity object, of the fields the game publishes in its send
// tables and data maps. The entity classes are polymorphic, so this is offsetof outside standard layout:
// well defined in practice for single, non-virtual inheritance (every base sits at offset 0), which is
// what the game's classes use and what plugins rely on.
#include <cstddef>

#include "game/entities.h"

namespace sim
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct EntityLayout
{
    static constexpr int ABS_ORIGIN = offsetof(CBaseEntity, m_vecAbsOrigin);
    static constexpr int ROTATION = offsetof(CBaseEntity, m_angRotation);
    static constexpr int ABS_VELOCITY = offsetof(CBaseEntity, m_vecAbsVelocity);
    static constexpr int VIEW_OFFSET = offsetof(CBaseEntity, m_vecViewOffset);
    static constexpr int TEAM = offsetof(CBaseEntity, m_iTeamNum);
    static constexpr int MOVE_TYPE = offsetof(CBaseEntity, m_MoveType);
    static constexpr int LIFE_STATE = offsetof(CBaseEntity, m_lifeState);
    static constexpr int FLAGS = offsetof(CBasePlayer, m_fFlags);
    static constexpr int PLAYER_STATE = offsetof(CBasePlayer, pl);
    static constexpr int MAX_SPEED = offsetof(CBasePlayer, m_flMaxspeed);
    static constexpr int ACCOUNT = offsetof(CCSPlayer, m_iAccount);
    // Within CPlayerState, not within the player.
    static constexpr int STATE_VIEW_ANGLE = offsetof(CPlayerState, v_angle);
    static constexpr int STATE_DEADFLAG = offsetof(CPlayerState, deadflag);
};
#pragma GCC diagnostic pop
} // namespace sim
