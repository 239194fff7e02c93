#pragma once
// Engine and game constants the plugin reads from entities and movement commands.

// Player flags (m_fFlags).
#define FL_ONGROUND (1 << 0)
#define FL_DUCKING (1 << 1)

// Button bits of a user command (m_nButtons, m_nOldButtons).
#define IN_ATTACK (1 << 0)
#define IN_JUMP (1 << 1)
#define IN_DUCK (1 << 2)
#define IN_FORWARD (1 << 3)
#define IN_USE (1 << 5)

// Move types (movetype, one byte in the entity).
enum MoveType_t
{
    MOVETYPE_NONE = 0,
    MOVETYPE_ISOMETRIC,
    MOVETYPE_WALK,
    MOVETYPE_STEP,
    MOVETYPE_FLY,
    MOVETYPE_FLYGRAVITY,
    MOVETYPE_VPHYSICS,
    MOVETYPE_PUSH,
    MOVETYPE_NOCLIP,
    MOVETYPE_LADDER,
    MOVETYPE_OBSERVER,
    MOVETYPE_CUSTOM,
};

// Edict state flag: the slot holds no entity.
#define FL_EDICT_FREE (1 << 1)

#define MAX_PLAYER_NAME_LENGTH 32
