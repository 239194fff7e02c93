/*
 * Implements the engine-side interfaces that plugins obtain by version string. Each method
 * forwards to one of the engine's parts, which are held by reference in an EngineInterfaceParts.
 * Queries about an entity first turn the edict into a client slot through the edict table, then
 * keep only a connected client, so a known but disconnected slot answers the same as an unknown
 * one. EngineInterfaces owns the faces and the random stream and hands them out from two lookups:
 * Engine for the engine's factory, and Game for the game server's, which falls back to the game
 * module.
 */
#include "engine_interfaces.h"

#include "client_manager.h"
#include "console.h"
#include "edict_table.h"
#include "engine_log.h"
#include "engine_records.h"
#include "events.h"
#include "file_system.h"
#include "engine_trace.h"
#include "game_clock.h"
#include "game_module.h"
#include "user_messages.h"
#include "voice_server.h"

#include "filesystem.h"
#include "icvar.h"
#include "igameevents.h"

#include <cstring>

namespace sim
{

// The command is only queued here: it runs when the console's buffer is executed, as ServerExecute
// does.
void EngineServer::ServerCommand(const char* str)
{
    if (str)
        m_parts.console.Queue(str);
}

void EngineServer::ServerExecute()
{
    m_parts.console.ExecuteBuffer();
}

void EngineServer::ClientPrintf(edict_t* edict, const char* msg)
{
    ClientRecord* client = ConnectedClient(edict);
    if (client && msg)
        client->Show(MessageKind::CONSOLE, msg);
}

// Both this and MessageEnd go to the same UserMessages object, so a message is written into the
// returned buffer between a Begin and its End.
bf_write* EngineServer::UserMessageBegin(IRecipientFilter* filter, int msgType)
{
    return m_parts.messages.Begin(filter, msgType);
}

void EngineServer::MessageEnd()
{
    m_parts.messages.End();
}

// Returns null, not an empty string, for an unknown or disconnected slot and for a null name, so a
// caller can tell "no client" from an empty value.
const char* EngineServer::GetClientConVarValue(int clientIndex, const char* name)
{
    const ClientRecord* client = m_parts.clients.Client(clientIndex);
    if (!client || !client->connected || !name)
        return nullptr;
    return client->CvarValue(name);
}

// ClientPrintf, GetPlayerUserId and GetPlayerNetworkIDString share this lookup, so each of them
// treats a disconnected slot as no player at all.
ClientRecord* EngineServer::ConnectedClient(const edict_t* edict) const
{
    ClientRecord* client = m_parts.clients.Client(m_parts.edicts.IndexOf(edict));
    return client && client->connected ? client : nullptr;
}

int EngineServer::IndexOfEdict(const edict_t* edict)
{
    return m_parts.edicts.IndexOf(edict);
}

edict_t* EngineServer::PEntityOfEntIndex(int entIndex)
{
    return m_parts.edicts.Edict(entIndex);
}

// Returns -1 when there is no connected player: either the edict's slot maps to no client, or its
// client has left.
int EngineServer::GetPlayerUserId(const edict_t* edict)
{
    const ClientRecord* client = ConnectedClient(edict);
    return client ? client->userId : -1;
}

// The pointer points into the client record's own string, so it stays valid only while that
// record's network id is left unchanged.
const char* EngineServer::GetPlayerNetworkIDString(const edict_t* edict)
{
    const ClientRecord* client = ConnectedClient(edict);
    return client ? client->networkId.c_str() : nullptr;
}

// Copies at most maxlength - 1 characters and always terminates the buffer: with a game directory
// "game" and maxlength 4, the buffer gets "gam". A null buffer, or a size of zero or less, leaves
// it untouched.
void EngineServer::GetGameDir(char* getGameDir, int maxlength)
{
    if (!getGameDir || maxlength <= 0)
        return;
    std::strncpy(getGameDir, m_parts.gameDir.c_str(), static_cast<size_t>(maxlength - 1));
    getGameDir[maxlength - 1] = '\0';
}

void EngineServer::ForceExactFile(const char* s)
{
    if (s)
        m_parts.records.ForceExactFile(s);
}

int EngineServer::PrecacheGeneric(const char* s, bool preload)
{
    return s ? m_parts.records.PrecacheGeneric(s) : 0;
}

bool EngineServer::IsGenericPrecached(const char* s) const
{
    return s && m_parts.records.IsGenericPrecached(s);
}

void EngineServer::LogPrint(const char* msg)
{
    if (msg)
        m_parts.log.Print(msg);
}

QueryCvarCookie_t PluginHelpers::StartQueryCvarValue(edict_t* entity, const char* name)
{
    return m_clients.StartQuery(entity, name);
}

IPlayerInfo* PlayerInfoManager::GetPlayerInfo(edict_t* edict)
{
    ClientRecord* client = m_clients.Client(m_edicts.IndexOf(edict));
    if (!client || !client->connected)
        return nullptr;
    return &client->info;
}

CGlobalVars* PlayerInfoManager::GetGlobalVars()
{
    return &m_clock.Globals();
}

// An empty or inverted range returns minVal without drawing, so the engine's state advances only
// for a real range: RandomFloat(2, 2) and RandomFloat(2, 1) both give 2.
float RandomStream::RandomFloat(float minVal, float maxVal)
{
    if (maxVal <= minVal)
        return minVal;
    std::uniform_real_distribution<float> dist(minVal, maxVal);
    return dist(m_engine);
}

// Both bounds can be returned, since the standard integer distribution is closed: RandomInt(1, 3)
// yields 1, 2 or 3.
int RandomStream::RandomInt(int minVal, int maxVal)
{
    if (maxVal <= minVal)
        return minVal;
    std::uniform_int_distribution<int> dist(minVal, maxVal);
    return dist(m_engine);
}

// The faces are built from the parameter, in the order the members are declared; m_random is
// default-constructed.
EngineInterfaces::EngineInterfaces(const EngineInterfaceParts& parts)
    : m_parts(parts), m_engine(parts), m_helpers(parts.clients),
      m_playerInfo(parts.clients, parts.edicts, parts.clock)
{
}

// Each version string must match exactly, so a request for any other version gets null. The cvar
// interface is the console's registry. The file system, event manager, trace and voice faces are
// the engine's parts themselves, not wrappers around them.
void* EngineInterfaces::Engine(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, INTERFACEVERSION_VENGINESERVER) == 0)
        return static_cast<IVEngineServer*>(&m_engine);
    if (std::strcmp(name, CVAR_INTERFACE_VERSION) == 0)
        return static_cast<ICvar*>(&m_parts.console.Registry());
    if (std::strcmp(name, FILESYSTEM_INTERFACE_VERSION) == 0)
        return static_cast<IFileSystem*>(&m_parts.files);
    if (std::strcmp(name, INTERFACEVERSION_ISERVERPLUGINHELPERS) == 0)
        return static_cast<IServerPluginHelpers*>(&m_helpers);
    if (std::strcmp(name, INTERFACEVERSION_GAMEEVENTSMANAGER2) == 0)
        return static_cast<IGameEventManager2*>(&m_parts.events);
    if (std::strcmp(name, VENGINE_SERVER_RANDOM_INTERFACE_VERSION) == 0)
        return static_cast<IUniformRandomStream*>(&m_random);
    if (std::strcmp(name, INTERFACEVERSION_ENGINETRACE_SERVER) == 0)
        return static_cast<IEngineTrace*>(&m_parts.trace);
    if (std::strcmp(name, INTERFACEVERSION_VOICESERVER) == 0)
        return static_cast<IVoiceServer*>(&m_parts.voice);
    return nullptr;
}

// The player-info manager is the only game-side object the engine answers for itself; every other
// name goes to the game module, which decides whether it knows that name.
void* EngineInterfaces::Game(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, INTERFACEVERSION_PLAYERINFOMANAGER) == 0)
        return static_cast<IPlayerInfoManager*>(&m_playerInfo);
    return m_parts.game.GameInterface(name);
}

} // namespace sim
