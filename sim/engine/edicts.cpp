// The engine's side of the game's entities: edicts for entities the game places in the world.
#include "game_side.h"
#include "server.h"

#include "game/entities.h"

namespace sim
{

GameRules& Server::Rules()
{
    return m_game->Rules();
}

edict_t* Server::AllocateEdict(CBaseEntity& entity)
{
    for (int i = m_globals.maxClients + 1; i < MAX_EDICTS; ++i)
    {
        if (!m_edicts[i].IsFree())
            continue;
        entity.AttachEdict(&m_edicts[i]);
        edict_t* edict = &m_edicts[i];
        m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictAllocated(edict); });
        return edict;
    }
    return nullptr;
}

void Server::FreeEdict(CBaseEntity& entity)
{
    edict_t* edict = entity.GetEdict();
    entity.DetachEdict();
    if (edict)
        m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictFreed(edict); });
}

} // namespace sim
