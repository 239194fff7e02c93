/*
 * Defines the interface pointers that every subsystem shares; they stay null until load fills
 * them. It also defines two player tests built on them, each of which first checks that the
 * pointers and the edict can be used.
 */
#include "engine/EngineInterfaces.h"

#include "iplayerinfo.h"

IVEngineServer* engine = nullptr;
ICvar* CvarIface = nullptr;
IFileSystem* filesystem = nullptr;
IServerGameDLL* serverdll = nullptr;
IServerPluginHelpers* helpers = nullptr;
IPlayerInfoManager* playerinfomanager = nullptr;
IGameEventManager2* gameeventmanager = nullptr;
IUniformRandomStream* randomStr = nullptr;
IGameMovement* gameMovement = nullptr;
IServerGameEnts* gameEnts = nullptr;
IEngineTrace* enginetrace = nullptr;
IServerGameClients* servergameclients = nullptr;
IVoiceServer* voiceserver = nullptr;
CGlobalVars* gpGlobals = nullptr;

IPlayerInfo* GetLivePlayerInfo(edict_t* entity)
{
    // A free edict is checked before the manager is asked, so an empty slot yields null instead of
    // a stale record.
    if (!entity || entity->IsFree() || !playerinfomanager)
        return nullptr;
    return playerinfomanager->GetPlayerInfo(entity);
}

bool IsHumanClient(edict_t* entity)
{
    IPlayerInfo* info = GetLivePlayerInfo(entity);
    // A bot or SourceTV also reports IsPlayer, so both flags are excluded separately.
    return info && info->IsPlayer() && !info->IsFakeClient() && !info->IsHLTV();
}
