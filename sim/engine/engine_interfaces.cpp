#include "engine_interfaces.h"

#include "game_side.h"
#include "server.h"

#include "filesystem.h"
#include "icvar.h"
#include "igameevents.h"

#include <cstring>

namespace sim
{

void EngineServer::ServerCommand(const char* str)
{
    if (str)
        m_server.ServerCommand(str);
}

void EngineServer::ServerExecute()
{
    m_server.ServerExecute();
}

void EngineServer::ClientPrintf(edict_t* edict, const char* msg)
{
    int index = m_server.IndexOf(edict);
    ClientRecord* client = m_server.Client(index);
    if (client && client->connected && msg)
        m_server.AddTranscript(index, MessageKind::CONSOLE, msg);
}

bf_write* EngineServer::UserMessageBegin(IRecipientFilter* filter, int msgType)
{
    return m_server.BeginUserMessage(filter, msgType);
}

void EngineServer::MessageEnd()
{
    m_server.EndUserMessage();
}

const char* EngineServer::GetClientConVarValue(int clientIndex, const char* name)
{
    const ClientRecord* client = m_server.Client(clientIndex);
    if (!client || !client->connected || !name)
        return nullptr;
    return client->CvarValue(name);
}

int EngineServer::IndexOfEdict(const edict_t* edict)
{
    return m_server.IndexOf(edict);
}

edict_t* EngineServer::PEntityOfEntIndex(int entIndex)
{
    return m_server.Edict(entIndex);
}

int EngineServer::GetPlayerUserId(const edict_t* edict)
{
    const ClientRecord* client = m_server.Client(m_server.IndexOf(edict));
    return client && client->connected ? client->userId : -1;
}

const char* EngineServer::GetPlayerNetworkIDString(const edict_t* edict)
{
    const ClientRecord* client = m_server.Client(m_server.IndexOf(edict));
    return client && client->connected ? client->networkId.c_str() : nullptr;
}

void EngineServer::GetGameDir(char* getGameDir, int maxlength)
{
    if (!getGameDir || maxlength <= 0)
        return;
    std::strncpy(getGameDir, m_server.GameDir().c_str(), static_cast<size_t>(maxlength - 1));
    getGameDir[maxlength - 1] = '\0';
}

void EngineServer::ForceExactFile(const char* s)
{
    if (s)
        m_server.ForceExactFile(s);
}

int EngineServer::PrecacheGeneric(const char* s, bool preload)
{
    return s ? m_server.PrecacheGeneric(s) : 0;
}

bool EngineServer::IsGenericPrecached(const char* s) const
{
    return s && m_server.IsGenericPrecached(s);
}

void EngineServer::LogPrint(const char* msg)
{
    // Until the engine keeps a log of its own, a plugin's log lines show on the console.
    if (msg)
        m_server.ConsolePrint(msg);
}

QueryCvarCookie_t PluginHelpers::StartQueryCvarValue(edict_t* entity, const char* name)
{
    return m_server.StartQuery(entity, name);
}

IPlayerInfo* PlayerInfoManager::GetPlayerInfo(edict_t* edict)
{
    ClientRecord* client = m_server.Client(m_server.IndexOf(edict));
    if (!client || !client->connected)
        return nullptr;
    return &client->info;
}

CGlobalVars* PlayerInfoManager::GetGlobalVars()
{
    return &m_server.Globals();
}

float RandomStream::RandomFloat(float minVal, float maxVal)
{
    if (maxVal <= minVal)
        return minVal;
    std::uniform_real_distribution<float> dist(minVal, maxVal);
    return dist(m_engine);
}

int RandomStream::RandomInt(int minVal, int maxVal)
{
    if (maxVal <= minVal)
        return minVal;
    std::uniform_int_distribution<int> dist(minVal, maxVal);
    return dist(m_engine);
}

EngineInterfaces::EngineInterfaces(Server& server)
    : m_server(server), m_engine(server), m_helpers(server), m_playerInfo(server)
{
}

void* EngineInterfaces::Engine(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, INTERFACEVERSION_VENGINESERVER) == 0)
        return static_cast<IVEngineServer*>(&m_engine);
    if (std::strcmp(name, CVAR_INTERFACE_VERSION) == 0)
        return static_cast<ICvar*>(&m_server.Cvars());
    if (std::strcmp(name, FILESYSTEM_INTERFACE_VERSION) == 0)
        return static_cast<IFileSystem*>(&m_server.Files());
    if (std::strcmp(name, INTERFACEVERSION_ISERVERPLUGINHELPERS) == 0)
        return static_cast<IServerPluginHelpers*>(&m_helpers);
    if (std::strcmp(name, INTERFACEVERSION_GAMEEVENTSMANAGER2) == 0)
        return static_cast<IGameEventManager2*>(&m_server.Events());
    if (std::strcmp(name, VENGINE_SERVER_RANDOM_INTERFACE_VERSION) == 0)
        return static_cast<IUniformRandomStream*>(&m_random);
    // The trace and voice services belong to the engine's factory even though the game implements
    // their behaviour here.
    return m_server.Game().EngineSideInterface(name);
}

void* EngineInterfaces::Game(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, INTERFACEVERSION_PLAYERINFOMANAGER) == 0)
        return static_cast<IPlayerInfoManager*>(&m_playerInfo);
    return m_server.Game().GameInterface(name);
}

} // namespace sim
