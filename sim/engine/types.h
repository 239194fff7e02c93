#pragma once
// Plain records the simulated server is configured with and reports through.
#include <map>
#include <string>
#include <vector>

namespace sim
{

// The remote console listens on the same number as the UDP socket, as a real server does (any free port
// when UDP takes any, none without UDP).
const int RCON_PORT_FROM_UDP = -2;

// What the dedicated server process is started as.
struct ServerProfile
{
    std::string gameDescription = "Counter-Strike: Source";
    float tickInterval = 0.015f; // seconds per simulated tick
    std::string map = "de_dust2";
    int maxPlayers = 24;
    bool sourceTv = false;    // a SourceTV client takes a slot when the first level starts
    bool lan = false;         // sv_lan 1
    bool insecure = false;    // "-insecure" on the command line
    bool noTvDelay = false;   // a game build without the tv_delay variable
    bool clientBuild = false; // the library runs inside a game client: "sensitivity" exists
    std::string gameDir;      // empty: a fresh temporary directory, removed with the server
    int udpPort = 0;          // 0: any free port; -1: no socket
    // The TCP remote console: 0 any free port, -1 none.
    int rconPort = RCON_PORT_FROM_UDP;
    bool echoConsole = false; // copy every console line to standard output
    int randomSeed = 0;
};

// How a client's Steam ID validation goes.
enum class Validation
{
    AFTER_DELAY, // "STEAM_ID_PENDING" until validateAfter seconds of game time have passed
    NEVER,       // stays "STEAM_ID_PENDING"
    LAN,         // "STEAM_ID_LAN" from the start, never validated
};

// How a client answers one console variable query.
struct QueryAnswer
{
    int status = 0;     // EQueryCvarValueStatus
    std::string value;  // sent with status 0
    bool never = false; // the client never answers
};

// A client that asks to connect.
struct ClientOptions
{
    std::string name = "Player";
    std::string steamId = "STEAM_0:0:1";
    Validation validation = Validation::AFTER_DELAY;
    double validateAfter = 0.5; // seconds of game time after connecting
    std::string address = "127.0.0.1:27005";
    bool bot = false;
    int team = 0;             // 0 none, 1 spectators, 2 terrorists, 3 counter-terrorists: joined once active
    int queryDelayFrames = 3; // frames until a cvar query is answered
    bool holdBeforePutInServer = false; // stays connecting until Server::CompleteConnect
    int ping = 0;                       // milliseconds of latency the engine measures for him (status)
    int loss = 0;                       // percent of packets lost (status)
    // Client console variables; a query for a name not here answers "not found".
    std::map<std::string, std::string> cvars = {
        {"name", ""},
        {"rate", "25000"},
        {"cl_cmdrate", "66"},
        {"cl_updaterate", "66"},
        {"cl_interp_ratio", "1"},
        {"cl_interp", "0.1"},
        {"cl_predict", "1"},
        {"cl_lagcompensation", "1"},
        {"mat_dxlevel", "81"}, // what leagues require of match players
        {"fps_max", "300"},
        {"net_graph", "0"},
        {"cl_language", "english"},
        {"voice_modenable", "1"},
    };
    // Answers that differ from the variable's value above (a protected value, never answering, ...).
    std::map<std::string, QueryAnswer> queryOverrides;
};

// What a player saw or was told.
enum class MessageKind
{
    CHAT,
    HINT,
    CENTER,
    MENU,
    CONSOLE,
    KICKED,
};

const char* MessageKindName(MessageKind kind);

struct TranscriptEntry
{
    MessageKind kind;
    std::string text;
    // For a menu: the valid-keys mask (-1 all keys) and how long it stays up, in seconds. Not part of
    // the comparison, which is about what the player reads.
    int menuKeys = 0;
    int menuSeconds = 0;
    bool operator==(const TranscriptEntry& o) const { return kind == o.kind && text == o.text; }
};

struct KickRecord
{
    int userId;
    std::string name;
    std::string reason;
};

// One console line the engine executed, with the client slot given by SetCommandClient (-1 console).
struct ExecutedCommand
{
    std::string line;
    int commandClient;
};

// One thing an engine command did that has no other visible effect (ent_create, tv_record, ...).
struct EngineAction
{
    std::string command;
    std::string detail;
};

} // namespace sim
