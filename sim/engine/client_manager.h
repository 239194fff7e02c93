#pragma once
// The engine's clients: connecting (the plugins may refuse), entering the server, Steam ID validation,
// console variables and the answers to cvar queries, commands and chat from clients, the user commands
// they send each tick, kicks and leaving. Tests and scenarios drive clients through it as a player's
// client would.
#include "client_table.h"
#include "clients.h"
#include "types.h"

#include "iserverplugin.h"

#include <functional>
#include <string>
#include <vector>

namespace sim
{

class Console;
class EdictTable;
class EngineLog;
class EngineRecords;
class GameClock;
class GameEventManager;
class GameModule;
class PluginHost;

class ClientManager
{
public:
    // startLevel runs when a client connects while no level runs (the server starts its first map).
    ClientManager(const ServerProfile& profile, ClientTable& table, EdictTable& edicts, GameClock& clock,
                  Console& console, PluginHost& plugins, GameEventManager& events, EngineRecords& records,
                  EngineLog& log, GameModule& game, std::function<void()> startLevel);
    ClientManager(const ClientManager&) = delete;
    ClientManager& operator=(const ClientManager&) = delete;

    // ---- connecting and leaving ----
    // A client asks to connect and, when granted, is put in the server and becomes active (joining
    // options.team). Returns the client index, or 0 with the reject text in *reject.
    int Connect(const ClientOptions& options, std::string* reject = nullptr);
    // Puts a client held by ClientOptions::holdBeforePutInServer in the server and makes him active.
    bool CompleteConnect(int index);
    // A bot: "BOT" network ID, a fake client.
    int AddBot(const std::string& name, int team);
    // The SourceTV client takes the last slot (at a level start of a server with SourceTV).
    void ConnectSourceTv();
    // ClientPutInServer and ClientActive for a connected client (a new one, or at a level start).
    void PutInServerAndActivate(ClientRecord& client);
    // The client leaves by himself.
    void Disconnect(int index, const std::string& reason = "Disconnect by user.");
    // The engine removes a client: recorded as a kick, ClientDisconnect runs before this returns.
    bool Kick(int index, const std::string& reason);
    // Every client dropped (the server shuts down).
    void DropAll(const std::string& reason);

    // ---- slots ----
    ClientTable& Table() { return m_table; }
    const ClientTable& Table() const { return m_table; }
    ClientRecord* Client(int index) { return m_table.Get(index); }
    const ClientRecord* Client(int index) const { return m_table.Get(index); }
    // Index of a connected client with this user id / name; 0 if none.
    int ClientByUserId(int userId) const { return m_table.ByUserId(userId); }
    int ClientByName(const std::string& name) const { return m_table.ByName(name); }
    int MaxClients() const { return m_table.MaxClients(); }
    int SourceTvIndex() const { return m_table.SourceTvIndex(); }

    // ---- SourceTV's demo ----
    // The demo file SourceTV records to ("name.dem"); empty when it records none.
    const std::string& SourceTvDemo() const { return m_demoFile; }
    void StartSourceTvDemo(const std::string& file);
    // Ends the demo with the engine's line; nothing when none is recorded. A level's end and SourceTV
    // leaving end it too.
    void StopSourceTvDemo();

    // ---- what clients send ----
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
    // The player mutes (or unmutes) another in his voice settings; his client tells the server ("vban").
    void SetMute(int index, int other, bool muted);

    // ---- what clients see ----
    const std::vector<TranscriptEntry>& Transcript(int index) const;
    void AddTranscript(int index, MessageKind kind, const std::string& text);

    // ---- each simulated frame ----
    // Steam IDs that validate now and the cvar query answers that arrive now.
    void Think();
    // The user commands every moving client sends in this tick, through the game's movement.
    void ThinkMovement();
    // Keeps every transcript within its bound (record_limits.h).
    void TrimTranscripts();

private:
    int ConnectClient(const ClientOptions& options, bool hltv, std::string* reject);
    void RemoveClient(ClientRecord& client, const std::string& reason);
    // A human client's answer to the game's voice state request: "VModEnable" and "vban".
    void SendVoiceState(int index);
    // Think's two halves: the Steam IDs that validate now, the query answers due now.
    void ValidateDue();
    void AnswerDueQueries();
    // One command line from a client: the plugins, then the engine's client-issuable commands, then the game.
    void RunClientCommand(int index, const std::string& line);

    const ServerProfile& m_profile;
    ClientTable& m_table;
    EdictTable& m_edicts;
    GameClock& m_clock;
    Console& m_console;
    PluginHost& m_plugins;
    GameEventManager& m_events;
    EngineRecords& m_records;
    EngineLog& m_log;
    GameModule& m_game;
    std::function<void()> m_startLevel;
    int m_nextCookie = 1;
    std::vector<TranscriptEntry> m_noTranscript;
    // The earliest a Steam ID validates or a query answer is due, so that a frame with neither looks at
    // no client. Either may be early (its client left meanwhile); Think then finds nothing and moves it.
    double m_nextValidation;
    int m_nextAnswerFrame;
    // Entries shown to clients (ClientTable::ShownCount) when the transcripts were last trimmed.
    size_t m_shownAtTrim = 0;
    std::string m_demoFile;
    double m_demoStart = 0.0;
};

} // namespace sim
