#pragma once
// The game server module as the engine sees it: simgame's interfaces put together for one server, plus
// the game's client callbacks.
#include "eiface.h"

#include "engine/engine_trace.h"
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
class Console;
class EdictTable;
class EngineRecords;
class GameClock;
class GameEventManager;
struct ServerProfile;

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

class GameSide
{
public:
    // gameDir is the server's game directory (read when the level starts).
    GameSide(const ServerProfile& profile, const std::string& gameDir, Console& console, ClientTable& clients,
             EdictTable& edicts, GameClock& clock, GameEventManager& events, EngineRecords& records);

    // Versions the game server factory answers.
    void* GameInterface(const char* name);
    // The voice and trace services, which the engine's factory hands out.
    void* EngineSideInterface(const char* name);

    void OnLevelStart(edict_t* edicts, int count);
    void OnLevelEnd();
    // The game runs the server's configuration file (cfg/server.cfg, when there is one) at every map
    // start, once the level is set up and before any player enters it.
    void ExecServerConfig();
    void OnClientGone(int index);
    void ClientSettingsChanged(edict_t* edict) { m_clients.ClientSettingsChanged(edict); }
    // One user command through the virtual call, so movement hooks see it.
    void ProcessMovement(CBasePlayer* player, CMoveData* move);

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
    SimGameDLL m_dll;
    GameEnts m_ents;
    GameClients m_clients;
    GameMovement m_movement;
    VoiceServer m_voice;
    VoiceGameManager m_voiceGame;
    EngineTrace m_trace;
    GameRules m_rules;
    // Read through a volatile copy so the compiler cannot see the object's type and bypass a hooked
    // vtable entry by calling GameMovement::ProcessMovement directly.
    IGameMovement* volatile m_movementIface;
    IVoiceServer* volatile m_voiceIface;
};

} // namespace sim
