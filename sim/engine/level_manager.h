#pragma once
// The server's levels: the first map's start, map changes (LevelShutdown, the new level, every
// connected client put in the server again), the change "changelevel" asks for at the next frame, and
// the level's end when the server shuts down.
#include <string>

namespace sim
{

class ClientManager;
class Console;
class EdictTable;
class EngineLog;
class EngineRecords;
class GameClock;
class GameEventManager;
class GameModule;
class NetChannel;
class PluginHost;

class LevelManager
{
public:
    LevelManager(const std::string& firstMap, GameClock& clock, EdictTable& edicts, ClientManager& clients,
                 PluginHost& plugins, Console& console, GameEventManager& events, EngineRecords& records,
                 EngineLog& log, GameModule& game, const NetChannel& net);
    LevelManager(const LevelManager&) = delete;
    LevelManager& operator=(const LevelManager&) = delete;

    // Starts the map when no level runs (server_spawn, LevelInit, ServerActivate).
    void StartLevel();
    // LevelShutdown, the new level, every connected client put in the server and active again.
    void ChangeLevel(const std::string& map);
    // What the "changelevel" command does: the change happens at the start of the next frame.
    void RequestLevelChange(const std::string& map) { m_pendingLevel = map; }
    // Runs a change requested since the last frame.
    void RunPendingChange();
    // The plugins hear LevelShutdown (the server goes) and no level runs any more.
    void ShutdownLevel();
    const std::string& MapName() const { return m_map; }

private:
    void LevelStart(const std::string& map);
    void LevelEnd();
    // The notify variables' values, between "server cvars start" and "server cvars end".
    void LogServerVariables();

    GameClock& m_clock;
    EdictTable& m_edicts;
    ClientManager& m_clients;
    PluginHost& m_plugins;
    Console& m_console;
    GameEventManager& m_events;
    EngineRecords& m_records;
    EngineLog& m_log;
    GameModule& m_game;
    const NetChannel& m_net;
    std::string m_map;
    bool m_inLevel = false;
    std::string m_pendingLevel;
};

} // namespace sim
