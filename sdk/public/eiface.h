#pragma once
// The engine's server interface and the game server's interfaces a plugin uses.
#include "bitbuf.h"
#include "edict.h"
#include "irecipientfilter.h"
#include "mathlib.h"

class ServerClass;
class CBaseEntity;

#define INTERFACEVERSION_VENGINESERVER "VEngineServer021"
#define INTERFACEVERSION_SERVERGAMEDLL "ServerGameDLL006"
#define INTERFACEVERSION_SERVERGAMEENTS "ServerGameEnts001"
#define INTERFACEVERSION_SERVERGAMECLIENTS "ServerGameClients003"

class IVEngineServer
{
public:
    // Append a console line to the command buffer; it runs at the next command processing.
    virtual void ServerCommand(const char* str) = 0;
    // Run everything in the command buffer now, before returning.
    virtual void ServerExecute() = 0;
    // Print text into one client's console.
    virtual void ClientPrintf(edict_t* edict, const char* msg) = 0;
    // Start a user message of the given game message id to the filter's clients; null if refused.
    virtual bf_write* UserMessageBegin(IRecipientFilter* filter, int msgType) = 0;
    // Send the message begun last.
    virtual void MessageEnd() = 0;
    // The value of a client's console variable as he last reported it; null if unknown.
    virtual const char* GetClientConVarValue(int clientIndex, const char* name) = 0;
    // Slot index of an edict (client indices are 1..maxClients); 0 for null.
    virtual int IndexOfEdict(const edict_t* edict) = 0;
    // The edict of a slot index, or null when out of range.
    virtual edict_t* PEntityOfEntIndex(int entIndex) = 0;
    // The user id of a connected client, -1 if none.
    virtual int GetPlayerUserId(const edict_t* edict) = 0;
    // "STEAM_x:y:z", "STEAM_ID_PENDING", "STEAM_ID_LAN", "BOT" or "UNKNOWN"; null for no client.
    virtual const char* GetPlayerNetworkIDString(const edict_t* edict) = 0;
    // The game directory (absolute path, no trailing separator), cut to maxlength.
    virtual void GetGameDir(char* getGameDir, int maxlength) = 0;
    // Require clients to hold exactly the server's copy of a file for this map.
    virtual void ForceExactFile(const char* s) = 0;
    // Add a file to the generic precache list; its index.
    virtual int PrecacheGeneric(const char* s, bool preload = false) = 0;
    // True when the file is in the generic precache list.
    virtual bool IsGenericPrecached(const char* s) const = 0;
    // One line for the server's log (a final line end is added when missing); the engine puts its
    // "L MM/DD/YYYY - HH:MM:SS: " stamp in front and writes it only while logging is on ("log on"), to
    // the log file and every "logaddress_add" address. Last in the table: no earlier slot moves.
    virtual void LogPrint(const char* msg) = 0;

protected:
    ~IVEngineServer() = default;
};

class IServerGameDLL
{
public:
    // The game's name, e.g. "Counter-Strike: Source".
    virtual const char* GetGameDescription() = 0;
    // Seconds per simulated tick.
    virtual float GetTickInterval() const = 0;
    // Head of the game's list of networked server classes.
    virtual ServerClass* GetAllServerClasses() = 0;

protected:
    ~IServerGameDLL() = default;
};

class IServerGameEnts
{
public:
    // The edict of a game entity, or null.
    virtual edict_t* BaseEntityToEdict(CBaseEntity* entity) = 0;
    // The game entity of an edict, or null.
    virtual CBaseEntity* EdictToBaseEntity(edict_t* edict) = 0;

protected:
    ~IServerGameEnts() = default;
};

// The game's client callbacks. A plugin only requires its presence.
class IServerGameClients
{
public:
    // Called by the engine when a client's console variables changed.
    virtual void ClientSettingsChanged(edict_t* edict) = 0;

protected:
    ~IServerGameClients() = default;
};
