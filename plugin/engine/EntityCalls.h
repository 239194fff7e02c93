#pragma once
// Calls of the game's entity virtual functions by their slot in the virtual table. The slots belong
// to the one game build the plugin supports (vtable_slots.h).
#include "mathlib.h"

class CBaseEntity;
class CBaseCombatCharacter;
class CBaseCombatWeapon;
struct datamap_t;

datamap_t* CBaseEntity_GetDataDescMap(CBaseEntity* entity);
CBaseCombatCharacter* CBaseEntity_MyCombatCharacterPointer(CBaseEntity* entity);
CBaseCombatWeapon* CSSCBaseCombatCharacter_Weapon_GetSlot(CBaseCombatCharacter* character, int slot);
Vector CBasePlayer_EyePosition(CBaseEntity* player);
