/*
 * Each call reads the vtable pointer from the object's first word, takes the entry at a slot
 * number from vtable_slots.h and calls it as a free function with the object as first argument, so
 * results hold only while those slot numbers match the classes' real layout.
 */
#include "vtable_call.h"

#include "vtable_slots.h"

namespace
{
void* Entry(void* object, int slot)
{
    // No bounds check: a slot past the table's end reads whatever follows it.
    return reinterpret_cast<void***>(object)[0][slot];
}
} // namespace

datamap_t* CallGetDataDescMap(void* entity)
{
    return reinterpret_cast<datamap_t* (*)(void*)>(Entry(entity, VTABLE_SLOT_GETDATADESCMAP))(entity);
}

CBaseCombatCharacter* CallMyCombatCharacterPointer(void* entity)
{
    using Fn = CBaseCombatCharacter* (*)(void*);
    return reinterpret_cast<Fn>(Entry(entity, VTABLE_SLOT_MYCOMBATCHARACTERPOINTER))(entity);
}

Vector CallEyePosition(void* entity)
{
    return reinterpret_cast<Vector (*)(void*)>(Entry(entity, VTABLE_SLOT_EYEPOSITION))(entity);
}

CBaseCombatWeapon* CallWeaponGetSlot(void* entity, int slot)
{
    using Fn = CBaseCombatWeapon* (*)(void*, int);
    return reinterpret_cast<Fn>(Entry(entity, VTABLE_SLOT_WEAPON_GETSLOT))(entity, slot);
}

bool CallIsUseableEntity(void* player, CBaseEntity* target, unsigned int requiredCaps)
{
    using Fn = bool (*)(void*, CBaseEntity*, unsigned int);
    return reinterpret_cast<Fn>(Entry(player, VTABLE_SLOT_ISUSEABLEENTITY))(player, target, requiredCaps);
}
