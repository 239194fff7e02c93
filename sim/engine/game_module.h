#pragma once
// The game server module as the engine drives it. The engine holds the game only through this class and
// the interfaces the game's factory answers, as a real engine holds the server library it loaded: the
// engine library never links the game's. Whoever builds a server hands the engine a loader for the game.
#include <memory>
#include <string>

class CCommand;
class CMoveData;
struct edict_t;

namespace sim
{

class ClientTable;
class Console;
class EdictTable;
class EngineRecords;
class EngineTrace;
class GameClock;
class GameEventManager;
class VoiceServer;
struct ClientRecord;
struct ServerProfile;

// What the engine lends the game module it loads: the parts the game's rules act on, and the engine's
// voice server and trace, which the game fills in and asks.
struct GameModuleParts
{
    const ServerProfile& profile;
    const std::string& gameDir; // read when a level starts
    Console& console;
    ClientTable& clients;
    EdictTable& edicts;
    GameClock& clock;
    GameEventManager& events;
    EngineRecords& records;
    VoiceServer& voice;
    EngineTrace& trace;
};

class GameModule
{
public:
    virtual ~GameModule() = default;

    // The game server's factory: the object behind one of the game's interface versions, or null.
    virtual void* GameInterface(const char* name) = 0;

    // ---- levels, in the order the engine calls them ----
    // A level loads: the game takes its edicts (before server_spawn and the plugins' LevelInit).
    virtual void LevelInit(edict_t* edicts, int count) = 0;
    // After the plugins' LevelInit: the game precaches what its level uses.
    virtual void LevelPrecache() = 0;
    // After the plugins' ServerActivate: the game runs the server's configuration.
    virtual void ServerActivate() = 0;
    // The level is up: its first round begins with the level's first simulated frame (now).
    virtual void LevelStart(double now) = 0;
    // After the plugins' LevelShutdown: every entity of the level goes; the players' follow through
    // RemovePlayer, then LevelEnded.
    virtual void LevelShutdown() = 0;
    virtual void LevelEnded() = 0;
    // One simulated frame of the game, after the plugins' GameFrame.
    virtual void GameFrame() = 0;
    // The server is going and no plugin is left to hear of it: every entity is destroyed at once.
    virtual void DestroyEntities() = 0;

    // ---- clients ----
    // The client in slot index is put in the server: the game gives him his player in that edict.
    virtual void ClientPutInServer(int index, edict_t* edict) = 0;
    // The client became active (and answered the voice state request).
    virtual void ClientActive(ClientRecord& client) = 0;
    // The client chose a team as he connected.
    virtual void JoinTeam(int index, int team) = 0;
    // The player's entity goes (he left, or the level ended); the engine frees the edict.
    virtual void RemovePlayer(int index) = 0;
    // The client has left and his edict is free.
    virtual void ClientDisconnected(int index) = 0;
    virtual void ClientSettingsChanged(edict_t* edict) = 0;
    // A command line of a client that neither the plugins nor the engine took.
    virtual void ClientCommand(ClientRecord& client, const CCommand& args) = 0;
    // One user command of a moving client, through the game's movement (and its use key); false when he
    // has no player to move, which ends his commands of this tick.
    virtual bool PlayerRunCommand(ClientRecord& client, CMoveData& move) = 0;

    // ---- the game's commands in the server's command table ----
    // "say" / "say_team": chat from the issuing client, or the console's line.
    virtual void Say(const CCommand& args) = 0;
    // "ent_create": an entity of that class where the issuing client's player stands (client index 0,
    // the console: the world's origin).
    virtual void EntCreate(int issuerIndex, const char* className) = 0;
};

// Loads the game module into a server under construction.
using GameModuleLoader = std::unique_ptr<GameModule> (*)(const GameModuleParts& parts);

} // namespace sim
