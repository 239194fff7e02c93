#include "engine/EntityCalls.h"

#include "vtable_slots.h"

namespace
{
// Under the Itanium C++ ABI a virtual member function is entered like a free function whose first
// argument is the object; results (including a trivially copyable Vector) come back the same way.
template <typename Ret, typename... Args> Ret CallSlot(void* object, int slot, Args... args)
{
    using Fn = Ret (*)(void*, Args...);
    void** vtable = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(vtable[slot])(object, args...);
}
} // namespace

// Offsets of the game build these functions sit at.
static const int m_Off_GetDataDescMap = VTABLE_SLOT_GETDATADESCMAP;
static const int m_Off_MyCombatCharacterPointer = VTABLE_SLOT_MYCOMBATCHARACTERPOINTER;
static const int m_Off_CSSWeapon_GetSlot = VTABLE_SLOT_WEAPON_GETSLOT;
static const int m_Off_EyePosition = VTABLE_SLOT_EYEPOSITION;

datamap_t* CBaseEntity_GetDataDescMap(CBaseEntity* entity)
{
    return CallSlot<datamap_t*>(entity, m_Off_GetDataDescMap);
}

CBaseCombatCharacter* CBaseEntity_MyCombatCharacterPointer(CBaseEntity* entity)
{
    return CallSlot<CBaseCombatCharacter*>(entity, m_Off_MyCombatCharacterPointer);
}

CBaseCombatWeapon* CSSCBaseCombatCharacter_Weapon_GetSlot(CBaseCombatCharacter* character, int slot)
{
    return CallSlot<CBaseCombatWeapon*, int>(character, m_Off_CSSWeapon_GetSlot, slot);
}

Vector CBasePlayer_EyePosition(CBaseEntity* player)
{
    return CallSlot<Vector>(player, m_Off_EyePosition);
}
