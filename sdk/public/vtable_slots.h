#pragma once
// Virtual-table slots of the game's entity classes that plugins call or hook by number. They belong
// to one build of the game server; the simulated server lays its entity classes out to match.

// CBaseEntity::GetDataDescMap() -> datamap_t*
#define VTABLE_SLOT_GETDATADESCMAP 12
// CBaseEntity::MyCombatCharacterPointer() -> CBaseCombatCharacter* (null if not one)
#define VTABLE_SLOT_MYCOMBATCHARACTERPOINTER 70
// CBasePlayer::EyePosition() -> Vector, returned by value
#define VTABLE_SLOT_EYEPOSITION 128
// CBaseCombatCharacter::Weapon_GetSlot(int slot) -> CBaseCombatWeapon* (null if empty)
#define VTABLE_SLOT_WEAPON_GETSLOT 258
// CBasePlayer::IsUseableEntity(CBaseEntity* entity, unsigned int requiredCaps) -> bool
#define VTABLE_SLOT_ISUSEABLEENTITY 394
