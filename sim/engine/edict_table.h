#pragma once
// The engine's edicts: the world, the client slots, then the entities the game places in the world.
// Plugins hear of every edict the engine hands out or takes back.
#include "edict.h"

#include <functional>

namespace sim
{

class PluginHost;

// Edict slots: the world, the client slots, then other entities.
const int MAX_EDICTS = 512;
const int MAX_CLIENT_SLOTS = 64;

class EdictTable
{
public:
    EdictTable(int maxClients, PluginHost& plugins);
    EdictTable(const EdictTable&) = delete;
    EdictTable& operator=(const EdictTable&) = delete;

    // The edict of an index, null outside 0..MAX_EDICTS-1.
    edict_t* Edict(int index);
    // The index of one of these edicts; 0 for null or a foreign pointer.
    int IndexOf(const edict_t* edict) const;
    // The whole array, as ServerActivate hands it to plugins.
    edict_t* All() { return m_edicts; }

    // The first free edict after the client slots for an entity the game places in the world: attach
    // puts the entity in it, then the plugins are told. Null if none (attach is not called).
    edict_t* Allocate(const std::function<void(edict_t*)>& attach);
    // The plugins hear that the engine freed this edict (an entity of the game went).
    void NotifyFreed(edict_t* edict);

private:
    int m_maxClients;
    PluginHost& m_plugins;
    edict_t m_edicts[MAX_EDICTS];
};

} // namespace sim
