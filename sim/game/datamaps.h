#pragma once
// The game's save/restore tables (data maps), one per entity class, each chained to its base class's map.
// They are static, like the game's: every entity of a class hands out the same map.
#include "server_class.h"

namespace sim
{
// CBaseEntity: origin, rotation, velocity, move type, team...; no base map.
datamap_t* BaseEntityDataMap();
// CBaseCombatCharacter, based on the entity's map.
datamap_t* CombatCharacterDataMap();
// CBaseCombatWeapon, based on the entity's map.
datamap_t* WeaponDataMap();
// CBasePlayer: flags, max speed and the embedded player state ("pl": "v_angle", "deadflag").
datamap_t* BasePlayerDataMap();
// CCSPlayer: cash; its chain reaches "m_vecAbsOrigin" only in the base entity map.
datamap_t* CSPlayerDataMap();
// CPlantedC4, based on the entity's map.
datamap_t* PlantedC4DataMap();
// A map without "m_vecAbsOrigin" anywhere in its chain, for a game a plugin cannot read origins from.
datamap_t* DataMapWithoutAbsOrigin();
} // namespace sim
