/*
 * Keeps a fixed array of edicts: slot 0 is the world, slots 1 to maxClients belong to clients, and
 * game entities take the slots after those. Allocate lets the caller attach an entity to a free
 * slot, then tells every plugin, and NotifyFreed passes a freed edict on to the plugins.
 */
#include "edict_table.h"

#include "plugin_host.h"

namespace sim
{

EdictTable::EdictTable(int maxClients, PluginHost& plugins) : m_maxClients(maxClients), m_plugins(plugins)
{
    for (int i = 0; i < MAX_EDICTS; ++i)
        m_edicts[i] = edict_t();
    // Edict 0 is set up as the world with a class name, so it is never left blank like the rest.
    m_edicts[0].m_fStateFlags = 0;
    m_edicts[0].m_pszClassName = "worldspawn";
}

edict_t* EdictTable::Edict(int index)
{
    if (index < 0 || index >= MAX_EDICTS)
        return nullptr;
    return &m_edicts[index];
}

int EdictTable::IndexOf(const edict_t* edict) const
{
    // A foreign or null pointer gives 0, the same index as the world, so callers cannot tell the
    // two apart.
    if (!edict || edict < m_edicts || edict >= m_edicts + MAX_EDICTS)
        return 0;
    return static_cast<int>(edict - m_edicts);
}

edict_t* EdictTable::Allocate(const std::function<void(edict_t*)>& attach)
{
    // The search starts past the client slots: with 24 clients the first slot tried is 25.
    for (int i = m_maxClients + 1; i < MAX_EDICTS; ++i)
    {
        if (!m_edicts[i].IsFree())
            continue;
        edict_t* edict = &m_edicts[i];
        attach(edict);
        m_plugins.ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictAllocated(edict); });
        return edict;
    }
    return nullptr;
}

void EdictTable::NotifyFreed(edict_t* edict)
{
    m_plugins.ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictFreed(edict); });
}

} // namespace sim
