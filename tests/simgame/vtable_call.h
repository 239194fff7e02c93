#pragma once
// Calls by virtual-table slot number, made the way a plugin makes them: take the object's vtable, take
// the entry at the slot, call it with the object as first argument. Defined in their own translation
// unit so the compiler cannot see the dynamic type and bypass the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mathlib.h"
#include "server_class.h"

class CBaseEntity;
class CBaseCombatCharacter;
class CBaseCombatWeapon;

datamap_t* CallGetDataDescMap(void* entity);
CBaseCombatCharacter* CallMyCombatCharacterPointer(void* entity);
Vector CallEyePosition(void* entity);
CBaseCombatWeapon* CallWeaponGetSlot(void* entity, int slot);
bool CallIsUseableEntity(void* player, CBaseEntity* target, unsigned int requiredCaps);

// The vtable slot an Itanium member-function pointer refers to (its pointer field holds 1 + the byte
// offset of the entry for a virtual function), or -1 when it points at a non-virtual function.
template <class MemberFunction> int SlotOf(MemberFunction function)
{
    struct Raw
    {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(MemberFunction) == sizeof(Raw), "Itanium member-function pointers are two words");
    std::memcpy(&raw, &function, sizeof raw);
    if ((raw.ptr & 1) == 0)
        return -1;
    return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}
