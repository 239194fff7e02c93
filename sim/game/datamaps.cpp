/*
 * Holds the static data maps that the entity constructors install. Each field array pairs a name
 * with an EntityLayout byte offset and, for an embedded structure, a nested map. Each datamap_t
 * adds the entry count, a class name and a base map. The CCSPlayer chain runs through the player
 * and combat maps to the entity's map, and the weapon and bomb maps link to it directly. The
 * accessors return the addresses of these globals, so every entity of a class shares one table.
 */
#include "game/datamaps.h"

#include "game/entity_layout.h"

namespace sim
{
namespace
{
// The element count comes from the array's type, so each map's count follows its array without
// being kept by hand; Count(g_PlayerFields) is 3.
template <int N> constexpr int Count(const typedescription_t (&)[N])
{
    return N;
}

// Field names may be null in the game's tables (unnamed members); the first entry of a few maps is one,
// so lookups must skip them.
typedescription_t g_EntityFields[] = {
    {nullptr, EntityLayout::TEAM, nullptr},
    {"m_vecAbsOrigin", EntityLayout::ABS_ORIGIN, nullptr},
    {"m_angRotation", EntityLayout::ROTATION, nullptr},
    {"m_vecAbsVelocity", EntityLayout::ABS_VELOCITY, nullptr},
    {"m_vecViewOffset", EntityLayout::VIEW_OFFSET, nullptr},
    {"m_MoveType", EntityLayout::MOVE_TYPE, nullptr},
    {"m_lifeState", EntityLayout::LIFE_STATE, nullptr},
    {"m_iTeamNum", EntityLayout::TEAM, nullptr},
};
datamap_t g_EntityMap = {g_EntityFields, Count(g_EntityFields), "CBaseEntity", nullptr};

typedescription_t g_CombatFields[] = {
    {"m_lifeState", EntityLayout::LIFE_STATE, nullptr},
};
datamap_t g_CombatMap = {g_CombatFields, Count(g_CombatFields), "CBaseCombatCharacter", &g_EntityMap};

typedescription_t g_WeaponFields[] = {
    {"m_iTeamNum", EntityLayout::TEAM, nullptr},
};
datamap_t g_WeaponMap = {g_WeaponFields, Count(g_WeaponFields), "CBaseCombatWeapon", &g_EntityMap};

typedescription_t g_PlayerStateFields[] = {
    {"v_angle", EntityLayout::STATE_VIEW_ANGLE, nullptr},
    {"deadflag", EntityLayout::STATE_DEADFLAG, nullptr},
};
datamap_t g_PlayerStateMap = {g_PlayerStateFields, Count(g_PlayerStateFields), "CPlayerState", nullptr};

typedescription_t g_PlayerFields[] = {
    {"m_fFlags", EntityLayout::FLAGS, nullptr},
    {"pl", EntityLayout::PLAYER_STATE, &g_PlayerStateMap},
    {"m_flMaxspeed", EntityLayout::MAX_SPEED, nullptr},
};
datamap_t g_PlayerMap = {g_PlayerFields, Count(g_PlayerFields), "CBasePlayer", &g_CombatMap};

typedescription_t g_CSPlayerFields[] = {
    {nullptr, EntityLayout::ACCOUNT, nullptr},
    {"m_iAccount", EntityLayout::ACCOUNT, nullptr},
};
datamap_t g_CSPlayerMap = {g_CSPlayerFields, Count(g_CSPlayerFields), "CCSPlayer", &g_PlayerMap};

typedescription_t g_C4Fields[] = {
    {"m_iTeamNum", EntityLayout::TEAM, nullptr},
};
datamap_t g_C4Map = {g_C4Fields, Count(g_C4Fields), "CPlantedC4", &g_EntityMap};

typedescription_t g_BareFields[] = {
    {"m_angRotation", EntityLayout::ROTATION, nullptr},
    {"m_MoveType", EntityLayout::MOVE_TYPE, nullptr},
};
// It has the same class name as g_EntityMap but no base map, so a search for "m_vecAbsOrigin"
// along its chain ends after these two entries.
datamap_t g_BareMap = {g_BareFields, Count(g_BareFields), "CBaseEntity", nullptr};
} // namespace

datamap_t* BaseEntityDataMap()
{
    return &g_EntityMap;
}

datamap_t* CombatCharacterDataMap()
{
    return &g_CombatMap;
}

datamap_t* WeaponDataMap()
{
    return &g_WeaponMap;
}

datamap_t* BasePlayerDataMap()
{
    return &g_PlayerMap;
}

datamap_t* CSPlayerDataMap()
{
    return &g_CSPlayerMap;
}

datamap_t* PlantedC4DataMap()
{
    return &g_C4Map;
}

datamap_t* DataMapWithoutAbsOrigin()
{
    return &g_BareMap;
}
} // namespace sim
