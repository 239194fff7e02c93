#pragma once
// One simulated dedicated server process: profile, plugins, time and levels, console, clients, what
// players see, the game module (its rules in GameRules), files and the datagram socket. Everything runs
// on the caller's thread; only one Server may exist at a time (the plugin factories are plain functions
// that reach it).
#include "client_table.h"
#include "clients.h"
#include "console.h"
#include "events.h"
#include "file_system.h"
#include "net.h"
#include "plugin_host.h"
#include "rcon.h"
#include "server_query.h"
#include "types.h"

#include "bitbuf.h"
#include "const.h"
#include "edict.h"
#include "irecipientfilter.h"
#include "iserverplugin.h"
#include "mathlib.h"

#include "game/game_rules.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

class CCSPlayer;
class CBaseEntity;

namespace sim
{

class EngineCommands;
class EngineInterfaces;
class GameSide;

// Edict slots: the world, the client slots, then other entities.
const int MAX_EDICTS = 512;
const int MAX_CLIENT_SLOTS = 64;

class Server
{
public:
    explicit Server(const ServerProfile& profile);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False when start-up failed (game directory, socket, a second live server); Error() says why.
    bool IsReady() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const ServerProfile& Profile() const { return m_profile; }
    // The one live server, or null.
    static Server* Current();

    // ---- plugins ----
    // Copies the library into <gamedir>/addons/ (a fresh copy per server) and loads it from there.
    bool LoadPlugin(const std::string& libraryPath);
    // The path the library of LoadPlugin(libraryPath) is loaded from.
    std::string AddonPath(const std::string& libraryPath) const;
    PluginHost& Plugins() { return *m_plugins; }
    // The factories handed to Load: the engine's and the game server's interfaces by version string.
    static void* EngineFactory(const char* name, int* returnCode);
    static void* GameFactory(const char* name, int* returnCode);

    // ---- levels and time ----
    // Starts the profile's map when no level runs (server_spawn, LevelInit, ServerActivate).
    void StartLevel();
    // LevelShutdown, the new level, every connected client put in the server and active again.
    void ChangeLevel(const std::string& map);
    // What the "changelevel" command does: the change happens at the start of the next frame.
    void RequestLevelChange(const std::string& map) { m_pendingLevel = map; }
    bool InLevel() const { return m_inLevel; }
    const std::string& MapName() const { return m_map; }
    // One server frame: the command buffer, the socket, then (when simulating) game time advances one
    // tick and the game thinks; the plugins' GameFrame in every case. Starts the level first if needed.
    void RunFrame(bool simulate = true);
    void RunTicks(int ticks);
    // Simulated frames until at least this much game time has passed.
    void RunSeconds(double seconds);
    CGlobalVars& Globals() { return m_globals; }
    // Game time in seconds, kept in double precision (curtime is its float copy).
    double GameTime() const { return m_time; }
    // Changes the game's tick interval (the globals follow at the next level start).
    void SetTickInterval(float seconds);
    float TickInterval() const { return m_tickInterval; }
    // The "pause" command's state: paused frames do not simulate.
    bool IsPaused() const { return m_paused; }

    // ---- console ----
    // A line typed at the server console: queued behind what waits and run at once.
    void ConsoleCommand(const std::string& line);
    // IVEngineServer::ServerCommand / ServerExecute.
    void ServerCommand(const std::string& text);
    void ServerExecute();
    Console& GetConsole() { return *m_console; }
    const Console& GetConsoleConst() const { return *m_console; }
    ICvar& Cvars() { return m_console->Registry(); }
    ConVar* FindVar(const std::string& name);
    // The variable's text, "" when there is none.
    std::string VarString(const std::string& name);
    // The variable's value, or the fallback when the game has no such variable.
    int VarInt(const std::string& name, int fallback);
    float VarFloat(const std::string& name, float fallback);
    // Server console output (Msg, replies of commands) and an optional echo to standard output.
    void ConsolePrint(const std::string& text);
    const std::string& ConsoleOutput() const { return m_console->Output(); }
    // SetCommandClient on every plugin.
    void SetCommandClient(int slot);
    int CommandClient() const { return m_commandClient; }

    // ---- clients ----
    // A client asks to connect and, when granted, is put in the server and becomes active (joining
    // options.team). Returns the client index, or 0 with the reject text in *reject.
    int Connect(const ClientOptions& options, std::string* reject = nullptr);
    // Puts a client held by ClientOptions::holdBeforePutInServer in the server and makes him active.
    bool CompleteConnect(int index);
    // A bot: "BOT" network ID, a fake client.
    int AddBot(const std::string& name, int team);
    // The SourceTV client, when the profile has SourceTV; 0 otherwise.
    int SourceTvIndex() const { return m_sourceTvIndex; }
    // The client leaves by himself.
    void Disconnect(int index, const std::string& reason = "Disconnect by user.");
    // The engine removes a client: recorded as a kick, ClientDisconnect runs before this returns.
    bool Kick(int index, const std::string& reason);
    ClientTable& Clients() { return m_clients; }
    ClientRecord* Client(int index);
    const ClientRecord* Client(int index) const;
    // Index of a connected client with this user id / name; 0 if none.
    int ClientByUserId(int userId) const;
    int ClientByName(const std::string& name) const;
    int MaxClients() const { return m_globals.maxClients; }
    edict_t* Edict(int index);
    int IndexOf(const edict_t* edict) const;
    CCSPlayer* Player(int index);

    // A line typed in a client's console (split on ';' like the client does).
    void ClientCommand(int index, const std::string& line);
    // "say" / "say_team" from a client.
    void Say(int index, const std::string& text, bool teamOnly = false);
    // A client console variable changed: ClientSettingsChanged on the plugins and the game.
    void SetClientCvar(int index, const std::string& name, const std::string& value);
    void SetQueryAnswer(int index, const std::string& cvar, const QueryAnswer& answer);
    // Drops an answer set for that variable: the client answers with the variable's value again.
    void ResetQueryAnswer(int index, const std::string& cvar);
    // Starts a query for the plugin helpers; the cookie or InvalidQueryCvarCookie.
    QueryCvarCookie_t StartQuery(edict_t* edict, const char* name);
    // The user commands this client sends from now on; stop with StopMoving.
    void SetMovement(int index, const MovementPattern& pattern);
    void StopMoving(int index);

    // ---- what players see ----
    const std::vector<TranscriptEntry>& Transcript(int index) const;
    void AddTranscript(int index, MessageKind kind, const std::string& text);
    const std::vector<KickRecord>& Kicks() const { return m_kicks; }
    bf_write* BeginUserMessage(IRecipientFilter* filter, int type);
    void EndUserMessage();

    // ---- the game ----
    GameSide& Game() { return *m_game; }
    // The rules of the game being played (rounds, teams, the bomb, voice), and the game's state.
    GameRules& Rules();
    // The engine's edicts for entities the game places in the world: the first free one after the client
    // slots (the plugins are told; null if none), and the edict given back.
    edict_t* AllocateEdict(CBaseEntity& entity);
    void FreeEdict(CBaseEntity& entity);

    // ---- engine records ----
    GameEventManager& Events() { return m_events; }
    const std::vector<FiredEvent>& FiredEvents() const { return m_events.Fired(); }
    void FireEvent(GameEvent& event) { m_events.Fire(event); }
    // The files clients must hold exactly, and the generic precache list, of the running level: both
    // start empty at each level's end; the game precaches its weapon scripts ("scripts/weapon_ak47.txt")
    // before the plugins' ServerActivate.
    const std::vector<std::string>& ForcedFiles() const { return m_forcedFiles; }
    void ForceExactFile(const std::string& file) { m_forcedFiles.push_back(file); }
    int PrecacheGeneric(const std::string& file);
    bool IsGenericPrecached(const std::string& file) const;
    const std::vector<std::string>& GenericPrecache() const { return m_precache; }
    const std::vector<EngineAction>& Actions() const { return m_actions; }
    void RecordAction(const std::string& command, const std::string& detail);
    bool QuitRequested() const { return m_quit; }
    // A flag a signal handler sets (SIGTERM); while it is set the console runs no further command, so a
    // long line cannot hold the process past the signal.
    void SetStopFlag(const volatile std::sig_atomic_t* flag) { m_stopFlag = flag; }
    bool StopSignalled() const { return m_stopFlag && *m_stopFlag; }
    void RequestQuit() { m_quit = true; }

    // ---- files, network, randomness ----
    const std::string& GameDir() const { return m_gameDir; }
    FileSystem& Files() { return m_files; }
    NetChannel& Net() { return m_net; }
    int ReadDatagrams();
    // The answers to server queries (information, players, rules) that arrive on the UDP socket.
    ServerQuery& Queries() { return *m_query; }
    // The TCP remote console, polled every frame after the datagrams.
    RconServer& Rcon() { return *m_rcon; }
    void SetRandomSeed(int seed);
    // Moves the wall clock plugins read through tier0 (log stamps, cooldowns); reset when the server goes.
    void AdvanceWallClock(long long seconds);

    // Pure level kept by the engine's "sv_pure" command.
    int PureLevel() const { return m_pureLevel; }
    void SetPureLevel(int level) { m_pureLevel = level; }

private:
    friend class EngineInterfaces;
    friend class EngineCommands; // pause

    bool CreateGameDir();
    void LevelStart(const std::string& map);
    void LevelEnd();
    int ConnectClient(const ClientOptions& options, bool hltv, std::string* reject);
    void PutInServerAndActivate(ClientRecord& client);
    void RemoveClient(ClientRecord& client, const std::string& reason);
    // Keeps the records readers poll within their bounds (record_limits.h); at the end of each frame.
    void TrimRecords();
    void ThinkClients();
    void ThinkMovement();
    // How many user commands the client's movement pattern sends in the tick now being simulated.
    int CommandsDueThisTick(ClientRecord& client) const;
    // One command line from a client: the plugins, then the engine's client-issuable commands, then the game.
    void RunClientCommand(int index, const std::string& line);

    ServerProfile m_profile;
    std::string m_error;
    std::string m_gameDir;
    bool m_ownsGameDir = false;
    float m_tickInterval;
    CGlobalVars m_globals;
    std::string m_map;
    bool m_inLevel = false;
    std::string m_pendingLevel; // changelevel runs at the next frame
    double m_time = 0.0;        // game time, accumulated without float drift
    const volatile std::sig_atomic_t* m_stopFlag = nullptr;
    double m_hostTime = 0.0; // the engine's clock: a tick more on every frame, simulated or not
    bool m_paused = false;
    bool m_quit = false;
    int m_commandClient = -1;
    int m_pureLevel = 0;
    int m_nextCookie = 1;
    int m_sourceTvIndex = 0;

    edict_t m_edicts[MAX_EDICTS];
    ClientTable m_clients;

    // User message being composed.
    bool m_messageOpen = false;
    int m_messageType = 0;
    std::vector<int> m_messageRecipients;
    unsigned char m_messageData[256];
    bf_write m_messageWriter;

    std::vector<KickRecord> m_kicks;
    std::vector<std::string> m_forcedFiles;
    std::vector<std::string> m_precache;
    std::vector<EngineAction> m_actions;
    std::vector<TranscriptEntry> m_noTranscript;

    GameEventManager m_events;
    FileSystem m_files;
    NetChannel m_net;
    std::unique_ptr<RconServer> m_rcon;
    std::unique_ptr<ServerQuery> m_query;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<EngineCommands> m_commands;
    std::unique_ptr<GameSide> m_game;
    std::unique_ptr<EngineInterfaces> m_interfaces;
    std::unique_ptr<PluginHost> m_plugins;
};

} // namespace sim
