#pragma once
// The engine's interfaces handed to plugins, each a thin face over the Server.
#include "eiface.h"
#include "iplayerinfo.h"
#include "iserverplugin.h"
#include "vstdlib/random.h"

#include <random>
#include <string>

namespace sim
{

class Server;

class EngineServer : public IVEngineServer
{
public:
    explicit EngineServer(Server& server) : m_server(server) {}

    void ServerCommand(const char* str) override;
    void ServerExecute() override;
    void ClientPrintf(edict_t* edict, const char* msg) override;
    bf_write* UserMessageBegin(IRecipientFilter* filter, int msgType) override;
    void MessageEnd() override;
    const char* GetClientConVarValue(int clientIndex, const char* name) override;
    int IndexOfEdict(const edict_t* edict) override;
    edict_t* PEntityOfEntIndex(int entIndex) override;
    int GetPlayerUserId(const edict_t* edict) override;
    const char* GetPlayerNetworkIDString(const edict_t* edict) override;
    void GetGameDir(char* getGameDir, int maxlength) override;
    void ForceExactFile(const char* s) override;
    int PrecacheGeneric(const char* s, bool preload = false) override;
    bool IsGenericPrecached(const char* s) const override;
    void LogPrint(const char* msg) override;

private:
    Server& m_server;
};

class PluginHelpers : public IServerPluginHelpers
{
public:
    explicit PluginHelpers(Server& server) : m_server(server) {}
    QueryCvarCookie_t StartQueryCvarValue(edict_t* entity, const char* name) override;

private:
    Server& m_server;
};

class PlayerInfoManager : public IPlayerInfoManager
{
public:
    explicit PlayerInfoManager(Server& server) : m_server(server) {}
    IPlayerInfo* GetPlayerInfo(edict_t* edict) override;
    CGlobalVars* GetGlobalVars() override;

private:
    Server& m_server;
};

class RandomStream : public IUniformRandomStream
{
public:
    void SetSeed(int seed) override { m_engine.seed(static_cast<unsigned int>(seed)); }
    float RandomFloat(float minVal = 0.0f, float maxVal = 1.0f) override;
    int RandomInt(int minVal, int maxVal) override;

private:
    std::mt19937 m_engine;
};

// Everything the factories hand out.
class EngineInterfaces
{
public:
    explicit EngineInterfaces(Server& server);

    // The object behind a version string of the engine's factory, or null.
    void* Engine(const char* name);
    // The object behind a version string of the game server's factory, or null.
    void* Game(const char* name);

    RandomStream& Random() { return m_random; }

private:
    Server& m_server;
    EngineServer m_engine;
    PluginHelpers m_helpers;
    PlayerInfoManager m_playerInfo;
    RandomStream m_random;
};

} // namespace sim
