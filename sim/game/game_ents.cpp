/*
 * Maps entities to edicts and back within the array given to SetEdicts. The edict an entity names
 * is accepted only when it lies inside that array and points back at the entity.
 */
#include "game/game_ents.h"

#include <cstdint>

#include "game/entities.h"

namespace sim
{
void GameEnts::SetEdicts(edict_t* edicts, int count)
{
    m_pEdicts = edicts;
    // A null array or a count of zero or less leaves an empty range, so BaseEntityToEdict then
    // returns null for every entity.
    m_nEdicts = edicts && count > 0 ? count : 0;
}

edict_t* GameEnts::BaseEntityToEdict(CBaseEntity* entity)
{
    if (!entity)
        return nullptr;
    edict_t* edict = entity->GetEdict();
    // Compare addresses as integers: relational comparison of pointers into different arrays is unspecified.
    const auto address = reinterpret_cast<std::uintptr_t>(edict);
    const auto first = reinterpret_cast<std::uintptr_t>(m_pEdicts);
    const auto end = reinterpret_cast<std::uintptr_t>(m_pEdicts + m_nEdicts);
    if (!edict || address < first || address >= end)
        return nullptr;
    // An in-range edict that now belongs to another entity still gives null.
    return edict->m_pUnk == entity ? edict : nullptr;
}

CBaseEntity* GameEnts::EdictToBaseEntity(edict_t* edict)
{
    if (!edict || edict->IsFree() || !edict->GetUnknown())
        return nullptr;
    // The object comes from the edict's server unknown via GetBaseEntity, slot 0 of the vtable.
    return edict->GetUnknown()->GetBaseEntity();
}
} // namespace sim
