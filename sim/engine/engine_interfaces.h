/*
 * Declares the engine's interface implementations for plugins and the bundle of engine parts they
 * reach. EngineInterfaceParts holds only references, so every part, gameDir included, must outlive
 * the faces copied from it. EngineServer, PluginHelpers and PlayerInfoManager keep nothing beyond
 * those references. RandomStream is the one face with state of its own, a Mersenne Twister engine.
 * EngineInterfaces owns one of each and returns their addresses from its lookups, so those
 * pointers stay valid for as long as it lives.
 */
#pragma once
// The engine's interfaces handed to plugins, each a thin face over the engine's parts.
#include "eiface.h"
#include "iplayerinfo.h"
#include "iserverplugin.h"
#include "vstdlib/random.h"

#include <random>
#include <string>

namespace sim
{

struct ClientRecord;

class ClientManager;
class ClientTable;
class Console;
class EdictTable;
class EngineLog;
class EngineRecords;
class EngineTrace;
class FileSystem;
class GameClock;
class GameEventManager;
class GameModule;
class UserMessages;
class VoiceServer;

// What the engine's interfaces reach.
struct EngineInterfaceParts
{
    // Only a reference: the directory string lives elsewhere, and GetGameDir reads it on each
    // call.
    const std::string& gameDir;
    Console& console;
    ClientManager& clients;
    EdictTable& edicts;
    UserMessages& messages;
    EngineRecords& records;
    EngineLog& log;
    FileSystem& files;
    GameEventManager& events;
    GameClock& clock;
    GameModule& game;
    VoiceServer& voice;
    EngineTrace& trace;
};

class EngineServer : public IVEngineServer
{
public:
    explicit EngineServer(const EngineInterfaceParts& parts) : m_parts(parts) {}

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
    // The connected client of an edict, or null.
    ClientRecord* ConnectedClient(const edict_t* edict) const;

    // A copy of the bundle, which copies the references and not the parts they refer to.
    EngineInterfaceParts m_parts;
};

class PluginHelpers : public IServerPluginHelpers
{
public:
    explicit PluginHelpers(ClientManager& clients) : m_clients(clients) {}
    QueryCvarCookie_t StartQueryCvarValue(edict_t* entity, const char* name) override;

private:
    ClientManager& m_clients;
};

class PlayerInfoManager : public IPlayerInfoManager
{
public:
    PlayerInfoManager(ClientManager& clients, EdictTable& edicts, GameClock& clock)
        : m_clients(clients), m_edicts(edicts), m_clock(clock)
    {
    }
    // Returns null for an edict whose slot has no connected client; otherwise it returns a pointer
    // into that client's record.
    IPlayerInfo* GetPlayerInfo(edict_t* edict) override;
    CGlobalVars* GetGlobalVars() override;

private:
    ClientManager& m_clients;
    EdictTable& m_edicts;
    GameClock& m_clock;
};

class RandomStream : public IUniformRandomStream
{
public:
    // A negative seed is converted to unsigned, so -1 and 4294967295 seed the same sequence.
    void SetSeed(int seed) override { m_engine.seed(static_cast<unsigned int>(seed)); }
    float RandomFloat(float minVal = 0.0f, float maxVal = 1.0f) override;
    int RandomInt(int minVal, int maxVal) override;

private:
    // Default-constructed, so it starts from the standard's default seed and gives the same draws
    // on every run until SetSeed is called.
    std::mt19937 m_engine;
};

// Everything the factories hand out.
class EngineInterfaces
{
public:
    explicit EngineInterfaces(const EngineInterfaceParts& parts);

    // The object behind a version string of the engine's factory, or null.
    void* Engine(const char* name);
    // The object behind a version string of the game server's factory, or null.
    void* Game(const char* name);

    // This is the same object that Engine hands out for the random interface, so seeding it here
    // also changes what plugins draw.
    RandomStream& Random() { return m_random; }

private:
    EngineInterfaceParts m_parts;
    // Built after m_parts and before the helpers, from the constructor's parameter.
    EngineServer m_engine;
    PluginHelpers m_helpers;
    PlayerInfoManager m_playerInfo;
    RandomStream m_random;
};

} // namespace sim
