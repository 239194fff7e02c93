#pragma once
// The server-plugin interface: what the engine calls on a plugin, and the helpers it offers it.
#include "edict.h"
#include "tier1/interface.h"

class CCommand;

#define INTERFACEVERSION_ISERVERPLUGINCALLBACKS "ISERVERPLUGINCALLBACKS003"
#define INTERFACEVERSION_ISERVERPLUGINHELPERS "ISERVERPLUGINHELPERS001"

enum PLUGIN_RESULT
{
    PLUGIN_CONTINUE = 0, // let the engine and the game handle it
    PLUGIN_OVERRIDE,     // run the game's code but take the plugin's answer
    PLUGIN_STOP,         // swallow it
};

enum EQueryCvarValueStatus
{
    eQueryCvarValueStatus_ValueIntact = 0,
    eQueryCvarValueStatus_CvarNotFound = 1,
    eQueryCvarValueStatus_NotACvar = 2,
    eQueryCvarValueStatus_CvarProtected = 3,
};

typedef int QueryCvarCookie_t;
#define InvalidQueryCvarCookie -1

// The engine calls these in this slot order; the order is part of the binary contract.
class IServerPluginCallbacks
{
public:
    // Once after the library is loaded. False refuses the load; the engine then forgets the plugin.
    virtual bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) = 0;
    virtual void Unload() = 0;
    virtual void Pause() = 0;
    virtual void UnPause() = 0;
    // One line shown by plugin_print.
    virtual const char* GetPluginDescription() = 0;
    // A level is starting.
    virtual void LevelInit(const char* mapName) = 0;
    // The level's entities exist; clientMax is the number of client slots.
    virtual void ServerActivate(edict_t* edictList, int edictCount, int clientMax) = 0;
    // Every server frame; simulating is false on frames where game time stands still.
    virtual void GameFrame(bool simulating) = 0;
    virtual void LevelShutdown() = 0;
    // A client has finished connecting and is in the game.
    virtual void ClientActive(edict_t* entity) = 0;
    virtual void ClientDisconnect(edict_t* entity) = 0;
    virtual void ClientPutInServer(edict_t* entity, const char* playername) = 0;
    // Index of the client whose command runs next; -1 for the server console and config files.
    virtual void SetCommandClient(int index) = 0;
    virtual void ClientSettingsChanged(edict_t* edict) = 0;
    // A client is connecting. A plugin may clean the name in place, refuse with *bAllowConnect
    // false and a reason in reject, and then return PLUGIN_STOP.
    virtual PLUGIN_RESULT ClientConnect(bool* bAllowConnect, edict_t* entity, const char* name,
                                        const char* address, char* reject, int maxrejectlen) = 0;
    virtual PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) = 0;
    virtual PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkID) = 0;
    // The answer to a StartQueryCvarValue.
    virtual void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player,
                                          EQueryCvarValueStatus status, const char* cvarName,
                                          const char* cvarValue) = 0;
    virtual void OnEdictAllocated(edict_t* edict) = 0;
    virtual void OnEdictFreed(const edict_t* edict) = 0;

protected:
    ~IServerPluginCallbacks() = default;
};

class IServerPluginHelpers
{
public:
    // Ask a client for a console variable; the answer arrives later through
    // OnQueryCvarValueFinished with the returned cookie. InvalidQueryCvarCookie for no client.
    virtual QueryCvarCookie_t StartQueryCvarValue(edict_t* entity, const char* name) = 0;

protected:
    ~IServerPluginHelpers() = default;
};
