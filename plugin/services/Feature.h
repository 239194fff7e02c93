#pragma once
// What a feature hears of the engine's callbacks. The root registers every feature once, in one stated
// order, and walks that order forward for a level's start, frames, clients and switching on, backward for
// a level's end and switching off. A feature overrides only the callbacks it takes; the rest do nothing.
#include "iserverplugin.h"

struct edict_t;
class IGameEvent;

class IFeature
{
public:
    // A level starts (before the server activates it) or ends.
    virtual void LevelInit() {}
    virtual void LevelShutdown() {}
    // The level is activated: players can join from here on, up to maxClients.
    virtual void ServerActivate(int /*maxClients*/) {}
    // Every server frame; simulating is false while the server is paused or hibernating.
    virtual void Frame(bool /*simulating*/) {}
    // A player has joined, is fully in game, or has left. ClientActive reaches features only while the
    // plugin is active.
    virtual void ClientPutInServer(edict_t* /*player*/) {}
    virtual void ClientActive(edict_t* /*player*/) {}
    virtual void ClientDisconnect(edict_t* /*player*/) {}
    // A player's settings changed, or a player is connecting (only while the plugin is active). A
    // feature that refuses the connection returns PLUGIN_STOP and has set *allow and the reason.
    virtual void ClientSettingsChanged(edict_t* /*player*/) {}
    virtual PLUGIN_RESULT ClientConnect(bool* /*allow*/, const char* /*name*/, char* /*reject*/,
                                        int /*maxrejectlen*/)
    {
        return PLUGIN_CONTINUE;
    }
    // A client's answer to a cvar query (only while the plugin is active).
    virtual void CvarQueryAnswered(QueryCvarCookie_t /*cookie*/, edict_t* /*player*/,
                                   EQueryCvarValueStatus /*status*/, const char* /*name*/,
                                   const char* /*value*/)
    {
    }
    // A game event the root listens to (player_say, player_team, player_spawn, player_death, round_start,
    // round_freeze_end, round_end, server_spawn), after the root has taken the round's state from it.
    virtual void GameEvent(IGameEvent* /*event*/) {}
    // The engine frees an entity: nothing of ours may stay on it.
    virtual void EdictFreed(const edict_t* /*edict*/) {}
    // Active: installs what the feature's own switches ask for; not active: takes out everything it holds
    // in the engine. The new state is handed in: a feature never reads the active flag to learn it.
    virtual void Switch(bool /*active*/) {}

protected:
    ~IFeature() = default;
};
