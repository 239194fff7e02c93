#pragma once
// The game server module as the engine sees it: simgame's interfaces put together for one server, plus
// the game's client callbacks.
#include "eiface.h"

#include "game/engine_trace.h"
#include "game/game_ents.h"
#include "game/game_movement.h"
#include "game/game_rules.h"
#include "game/server_game_dll.h"
#include "game/voice_game_manager.h"
#include "game/voice_server.h"

#include <memory>

class CBasePlayer;

namespace sim
{

class Server;

// The game's description comes from the profile; the tick interval follows the server, so a test can
// change it after the plugin loaded.
class SimGameDLL : public ServerGameDLL
{
public:
    SimGameDLL(Server& server, const GameProfile& profile) : ServerGameDLL(profile), m_server(server) {}
    float GetTickInterval() const override;

private:
    Server& m_server;
};

class GameClients : public IServerGameClients
{
public:
    explicit GameClients(Server& server) : m_server(server) {}
    // The game takes the client's new name from his "name" variable.
    void ClientSettingsChanged(edict_t* edict) override;

private:
    Server& m_server;
};

class GameSide
{
public:
    explicit GameSide(Server& server);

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
    ServerGameDLL& GameDLL() { return m_dll; }
    // The rules of the game being played, and the game's state.
    GameRules& Rules() { return m_rules; }

private:
    Server& m_server;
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
