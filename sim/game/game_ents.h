#pragma once
// IServerGameEnts over the engine's edict array: an edict's entity is whatever its m_pUnk points at.
#include "eiface.h"

namespace sim
{
class GameEnts : public IServerGameEnts
{
public:
    // The engine's edict array (not owned); set again whenever the engine replaces it.
    void SetEdicts(edict_t* edicts, int count);

    // The entity's edict, provided it lies in this array and still points back at the entity.
    edict_t* BaseEntityToEdict(CBaseEntity* entity) override;
    // The entity of an edict in use, or null (null or free edict, no server object).
    CBaseEntity* EdictToBaseEntity(edict_t* edict) override;

private:
    edict_t* m_pEdicts = nullptr;
    int m_nEdicts = 0;
};
} // namespace sim
