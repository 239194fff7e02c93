/*
 * Answers player questions by walking the engine's client slots from 1 to maxClients and reading
 * each entity's player info. The two player tests share one helper that differs only in whether
 * the client must still be connected. Each query gives false, null or 0 when the engine interface
 * is missing, and the loops do the same when the globals are missing.
 */
#include "services/PlayerQueries.h"

#include <strings.h>

#include "eiface.h"
#include "engine/EngineInterfaces.h"
#include "iplayerinfo.h"

namespace
{
bool IsHumanPlayer(edict_t* entity, bool mustBeConnected)
{
    if (!engine)
        return false;
    IPlayerInfo* info = GetLivePlayerInfo(entity);
    if (!info || !info->IsPlayer() || info->IsFakeClient() || info->IsHLTV())
        return false;
    if (mustBeConnected && !info->IsConnected())
        return false;
    // A null network ID does not mark a bot; only the text "BOT", in any letter case, does.
    const char* networkId = engine->GetPlayerNetworkIDString(entity);
    return !networkId || strcasecmp(networkId, "BOT") != 0;
}
} // namespace

bool PlayerQueries::IsPlayer(edict_t* entity) const
{
    return IsHumanPlayer(entity, false);
}

bool PlayerQueries::IsPlayerAndConnected(edict_t* entity) const
{
    return IsHumanPlayer(entity, true);
}

edict_t* PlayerQueries::GetEntityByUserID(int userid) const
{
    if (!engine || !gpGlobals)
        return nullptr;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        // Only IsPlayer is tested here, not IsFakeClient, IsHLTV or the network ID, so a bot's
        // user id finds the bot too.
        if (info && info->IsPlayer() && engine->GetPlayerUserId(entity) == userid)
            return entity;
    }
    return nullptr;
}

int PlayerQueries::GetNumRealPlayers() const
{
    if (!engine || !gpGlobals)
        return 0;
    int count = 0;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        if (IsHumanClient(engine->PEntityOfEntIndex(i)))
            ++count;
    }
    return count;
}

edict_t* PlayerQueries::getSourceTV() const
{
    if (!engine || !gpGlobals)
        return nullptr;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        // The first slot whose player info reports HLTV wins.
        if (info && info->IsHLTV())
            return entity;
    }
    return nullptr;
}
