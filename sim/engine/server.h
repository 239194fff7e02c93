#pragma once
// The root of the simulated engine: it owns the engine's parts (plugins, console, clients, levels and
// time, edicts, user messages, records, files, the network, the voice server and trace) and the game
// module it loads, builds each with the few parts it uses, and runs the frame across them. No part
// reaches back into the server. Everything runs on the caller's thread; only one Server may exist at a
// time (the plugin factories are plain functions that reach it). A whole server process, engine and
// game, is a DedicatedServer (dedicated/dedicated_server.h).
#include "client_manager.h"
#include "client_table.h"
#include "console.h"
#include "console_output.h"
#include "edict_table.h"
#include "engine_log.h"
#include "engine_records.h"
#include "events.h"
#include "engine_trace.h"
#include "file_system.h"
#include "game_clock.h"
#include "game_module.h"
#include "level_manager.h"
#include "net.h"
#include "plugin_host.h"
#include "rcon.h"
#include "server_query.h"
#include "socket_poll.h"
#include "types.h"
#include "voice_server.h"

#include <memory>
#include <string>

namespace sim
{

class EngineCommands;
class EngineInterfaces;
class UserMessages;
class VariableNotifier;

class Server
{
public:
    // loadGame loads the game module once the engine's parts exist.
    Server(const ServerProfile& profile, GameModuleLoader loadGame);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False when start-up failed (game directory, socket, a second live server); Error() says why.
    bool IsReady() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    // The one live server, or null.
    static Server* Current();

    // ---- plugins ----
    // Copies the library into <gamedir>/addons/ (a fresh copy per server) and loads it from there.
    bool LoadPlugin(const std::string& libraryPath);
    // What the engine does at start: every addons/*.vdf is read and the module its "file" key names is
    // loaded (PluginModulePath). Returns how many plugins loaded.
    int LoadAddonPlugins();
    // The path the library of LoadPlugin(libraryPath) is loaded from.
    std::string AddonPath(const std::string& libraryPath) const;
    // The factories handed to Load: the engine's and the game server's interfaces by version string.
    static void* EngineFactory(const char* name, int* returnCode);
    static void* GameFactory(const char* name, int* returnCode);

    // ---- frames ----
    // One server frame: the command buffer, a requested level change, the sockets, then (when
    // simulating) game time advances one tick and clients and the game think; the plugins' GameFrame in
    // every case. Starts the level first if needed.
    void RunFrame(bool simulate = true);
    // Simulated frames, stopping early once "quit" ran.
    void RunTicks(int ticks);
    // Simulated frames until at least this much game time has passed.
    void RunSeconds(double seconds);

    // ---- the parts ----
    PluginHost& Plugins() { return *m_plugins; }
    ConsoleOutput& Output() { return *m_output; }
    Console& GetConsole() { return *m_console; }
    const Console& GetConsole() const { return *m_console; }
    GameClock& Clock() { return *m_clock; }
    LevelManager& Levels() { return *m_levels; }
    ClientManager& Clients() { return *m_clients; }
    const ClientManager& Clients() const { return *m_clients; }
    EdictTable& Edicts() { return *m_edicts; }
    EngineRecords& Records() { return *m_records; }
    // The engine's log ("log on", "logaddress_add").
    EngineLog& Log() { return *m_log; }
    const EngineRecords& Records() const { return *m_records; }
    GameEventManager& Events() { return m_events; }
    const GameEventManager& Events() const { return m_events; }
    const std::string& GameDir() const { return m_gameDir; }
    FileSystem& Files() { return m_files; }
    NetChannel& Net() { return m_net; }
    // The answers to server queries (information, players, rules) that arrive on the UDP socket.
    ServerQuery& Queries() { return *m_query; }
    // The TCP remote console, polled every frame after the datagrams.
    RconServer& Rcon() { return *m_rcon; }

    void SetRandomSeed(int seed);
    // Moves the wall clock plugins read through tier0 (log stamps, cooldowns); reset when the server goes.
    void AdvanceWallClock(long long seconds);

protected:
    // The game module the server loaded.
    GameModule& Module() { return *m_game; }

private:
    bool CreateGameDir();
    // Builds every part, each with what it uses.
    void CreateParts();
    // Keeps the records readers poll within their bounds (record_limits.h); at the end of each frame.
    void TrimRecords();

    ServerProfile m_profile;
    GameModuleLoader m_loadGame;
    std::string m_error;
    std::string m_gameDir;
    bool m_ownsGameDir = false;

    GameEventManager m_events;
    FileSystem m_files;
    VoiceServer m_voice;
    EngineTrace m_trace;
    SocketPoll m_poll; // before the sockets' owners, which tell it when they close one
    NetChannel m_net;
    std::unique_ptr<ConsoleOutput> m_output;
    std::unique_ptr<PluginHost> m_plugins;
    std::unique_ptr<ClientTable> m_table;
    std::unique_ptr<GameClock> m_clock;
    std::unique_ptr<EdictTable> m_edicts;
    std::unique_ptr<EngineRecords> m_records;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<EngineLog> m_log;
    std::unique_ptr<VariableNotifier> m_notifier;
    std::unique_ptr<GameModule> m_game;
    std::unique_ptr<ClientManager> m_clients;
    std::unique_ptr<LevelManager> m_levels;
    std::unique_ptr<UserMessages> m_messages;
    std::unique_ptr<EngineInterfaces> m_interfaces;
    std::unique_ptr<EngineCommands> m_commands;
    std::unique_ptr<RconServer> m_rcon;
    std::unique_ptr<ServerQuery> m_query;
};

} // namespace sim
