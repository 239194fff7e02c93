#pragma once
// The game server module: simgame's interfaces put together for one server, the game's client callbacks
// and its rules, behind the face the engine drives (engine/game_module.h).
#include "eiface.h"

#include "engine/engine_trace.h"
#include "engine/game_module.h"
#include "engine/voice_server.h"

#include "game/game_ents.h"
#include "game/game_movement.h"
#include "game/game_rules.h"
#include "game/server_game_dll.h"
#include "game/voice_game_manager.h"

#include <memory>
#include <string>

class CBasePlayer;

namespace sim
{

class ClientTable;
class EdictTable;
class GameClock;
class GameEventManager;

// The game's description comes from the profile; the tick interval follows the server's clock, so a
// test can change it after the plugin loaded.
class SimGameDLL : public ServerGameDLL
{
public:
    SimGameDLL(const GameClock& clock, const GameProfile& profile) : ServerGameDLL(profile), m_clock(clock) {}
    float GetTickInterval() const override;

private:
    const GameClock& m_clock;
};

class GameClients : public IServerGameClients
{
public:
    GameClients(ClientTable& clients, EdictTable& edicts, GameEventManager& events)
        : m_clients(clients), m_edicts(edicts), m_events(events)
    {
    }
    // The game takes the client's new name from his "name" variable.
    void ClientSettingsChanged(edict_t* edict) override;

private:
    ClientTable& m_clients;
    EdictTable& m_edicts;
    GameEventManager& m_events;
};

class GameSide : public GameModule
{
public:
    explicit GameSide(const GameModuleParts& parts);
    // The game's entry point: what the engine calls to load it.
    static std::unique_ptr<GameModule> Load(const GameModuleParts& parts);

    // Versions the game server factory answers.
    void* GameInterface(const char* name) override;

    void LevelInit(edict_t* edicts, int count) override;
    // The weapon scripts the game reads are precached for clients.
    void LevelPrecache() override;
    // The game runs the server's configuration file (cfg/server.cfg, when there is one) at every map
    // start, once the level is set up and before any player enters it.
    void ServerActivate() override;
    void LevelStart(double now) override { m_rules.LevelStart(now); }
    void LevelShutdown() override { m_rules.LevelEnd(); }
    void LevelEnded() override;
    void GameFrame() override { m_rules.Think(); }
    void DestroyEntities() override { m_rules.DestroyEntities(); }

    void ClientPutInServer(int index, edict_t* edict) override { m_rules.CreatePlayer(index, edict); }
    void ClientActive(ClientRecord& client) override { m_rules.ClientActivated(client); }
    void JoinTeam(int index, int team) override { m_rules.JoinTeam(index, team); }
    void RemovePlayer(int index) override { m_rules.RemovePlayer(index); }
    // His voice reports and listening go; a round may end with him.
    void ClientDisconnected(int index) override;
    void ClientSettingsChanged(edict_t* edict) override { m_clients.ClientSettingsChanged(edict); }
    void ClientCommand(ClientRecord& client, const CCommand& args) override
    {
        m_rules.ClientCommand(client, args);
    }
    bool PlayerRunCommand(ClientRecord& client, CMoveData& move) override;
    void Say(const CCommand& args) override { m_rules.SayCommand(args); }
    void EntCreate(int issuerIndex, const char* className) override;

    // One user command through the virtual call, so movement hooks see it.
    void ProcessMovement(CBasePlayer* player, CMoveData* move);

    // The engine's trace and voice server, as the game uses them.
    EngineTrace& Trace() { return m_trace; }
    VoiceServer& Voice() { return m_voice; }
    // What clients reported about their voice, and the game's update timer.
    VoiceGameManager& VoiceGame() { return m_voiceGame; }
    // The voice server as plugins reach it (hooks on it see the game's updates).
    IVoiceServer* VoiceIface() { return m_voiceIface; }
    GameMovement& Movement() { return m_movement; }
    // The rules of the game being played, and the game's state.
    GameRules& Rules() { return m_rules; }

private:
    const std::string& m_gameDir;
    Console& m_console;
    GameClock& m_clock;
    EngineRecords& m_records;
    SimGameDLL m_dll;
    GameEnts m_ents;
    GameClients m_clients;
    GameMovement m_movement;
    VoiceServer& m_voice;
    VoiceGameManager m_voiceGame;
    EngineTrace& m_trace;
    GameRules m_rules;
    // Read through a volatile copy so the compiler cannot see the object's type and bypass a hooked
    // vtable entry by calling GameMovement::ProcessMovement directly.
    IGameMovement* volatile m_movementIface;
    IVoiceServer* volatile m_voiceIface;
};

} // namespace sim
