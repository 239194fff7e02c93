#pragma once
// The rules of the game the server runs: teams, spawning and dying, rounds with freeze time and restarts,
// the bomb (planting, use, defusing) and the entities placed in the world, cash and weapons, the game's
// commands from clients and who hears whom. It owns the game's state (each player's entity, the bomb, the
// world's entities, the round); the engine gives it the clients, events, variables, edicts and time.
#include "const.h"
#include "edict.h"
#include "mathlib.h"

#include "engine/voice_server.h"
#include "game/voice_listening.h"

#include <memory>
#include <string>
#include <vector>

class CBaseEntity;
class ConVar;
class CCommand;
class CCSPlayer;
class CPlantedC4;

namespace sim
{

class ClientTable;
class Console;
class EdictTable;
class EngineRecords;
class EngineTrace;
class GameClock;
class GameEventManager;
class VoiceGameManager;
struct ClientRecord;

// What the game's rules use of the engine and of the rest of the game.
struct GameRulesParts
{
    Console& console;
    ClientTable& clients;
    EdictTable& edicts;
    GameClock& clock;
    GameEventManager& events;
    EngineRecords& records;
    VoiceGameManager& voiceGame;
    IVoiceServer& voice; // called through its vtable, so hooks on it see the game's updates
    EngineTrace& trace;
};

class GameRules
{
public:
    GameRules(const GameRulesParts& parts, int maxClients);
    ~GameRules();
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;

    // ---- players ----
    // The entity of a client's player (1..maxClients), null while he has none. Every user command asks.
    CCSPlayer* Player(int index)
    {
        // The subtraction in unsigned: index comes from outside and may be INT_MIN.
        return static_cast<unsigned>(index) - 1u < m_players.size()
                   ? m_players[static_cast<size_t>(index - 1)].get()
                   : nullptr;
    }
    // A client put in the server gets his player in that edict: watching, with the starting cash.
    CCSPlayer& CreatePlayer(int index, edict_t* edict);
    // The player's entity goes (he left, or the level ended); the engine frees the edict.
    void RemovePlayer(int index);
    // A client became active (and answered the voice state request): bots and the players of the last
    // level take their team again.
    void ClientActivated(ClientRecord& client);
    void JoinTeam(int index, int team);
    void Spawn(int index);
    void Kill(int index, int attackerIndex = 0);
    // The player's move type as the game sets it (a ladder, noclip); a spawn makes him walk again.
    void SetPlayerMoveType(int index, MoveType_t moveType);
    // The player rides a vehicle (the player info reports it) or leaves it.
    void SetInVehicle(int index, bool inVehicle);
    // Gives a weapon by class name ("weapon_ak47" goes into the primary slot); false if unknown.
    bool GiveWeapon(int index, const std::string& className);
    void SetPlayerOrigin(int index, const Vector& origin);
    void SetPlayerCash(int index, int cash);

    // ---- commands ----
    // A command line of a client that neither the plugins nor the engine took: jointeam, spectate, kill,
    // noclip, the voice reports and menu selections; anything else is unknown to him.
    void ClientCommand(ClientRecord& client, const CCommand& args);
    // "say" / "say_team": chat from the issuing client, or the console's line.
    void SayCommand(const CCommand& args);

    // ---- rounds ----
    // The first round begins with the level's first simulated frame (now).
    void LevelStart(double now);
    // Every entity goes with the level; the round stops.
    void LevelEnd();
    // One simulated frame of the game: restarts, round starts and ends, freeze time, voice.
    void Think();
    // A round ends when one team has nobody left alive (after deaths, team changes, departures).
    void CheckRoundWin();
    bool IsFreezeTime() const { return m_freezeTime; }
    // A round has started and not yet ended.
    bool IsRoundRunning() const { return m_roundRunning && !m_roundOver; }
    int RoundsStarted() const { return m_roundsStarted; }
    int RoundRestarts() const { return m_roundRestarts; }

    // ---- the bomb and the world ----
    // Plants the bomb at an origin ("planted_c4"); its edict.
    edict_t* PlantBomb(const Vector& origin);
    CPlantedC4* Bomb() { return m_bomb.get(); }
    // The player presses use on the planted bomb; true when the game let him use it. A counter-terrorist
    // who starts a defuse fires "bomb_begindefuse".
    bool UseBomb(int index);
    // The game's use search for a player holding the use key: the bomb and the entities placed in the
    // world, nearest first, each asked through his IsUseableEntity; the first accepted one is used.
    bool PlayerUse(int index);
    // The player presses use and the game's use search reaches the entity of that edict; true when the
    // game let him use it (IsUseableEntity through his vtable, so a hook on that slot decides).
    bool UseEntity(int index, edict_t* target);
    // Places a solid box of world geometry between two corners (stays for the server's life).
    void AddWall(const Vector& corner, const Vector& opposite);
    // An entity of that class placed in the world at an origin (a weapon class lies there as a weapon);
    // its edict, or null when every edict is taken. It goes with the level.
    edict_t* CreateEntity(const std::string& className, const Vector& origin);
    // Removes an entity CreateEntity made; false for any other edict.
    bool RemoveEntity(edict_t* edict);
    // The server is going and no plugin is left to hear of it: every entity is destroyed at once.
    void DestroyEntities();
    // Who takes part in the voice update now, as the game's voice manager sees them (SourceTV never does).
    void CollectVoiceParticipants(std::vector<VoiceParticipant>& players);

private:
    void StartRound();
    void EndRound(int winner, const std::string& message);
    void UpdateVoice();
    void RemoveBomb();
    void RemoveWorldEntities();

    GameRulesParts m_parts;
    // Read through a volatile copy so the compiler cannot see the object's type and bypass a hooked
    // vtable entry.
    IVoiceServer* volatile m_voiceIface;
    std::vector<std::unique_ptr<CCSPlayer>> m_players; // index - 1, while in the server
    std::unique_ptr<CPlantedC4> m_bomb;
    std::vector<std::unique_ptr<CBaseEntity>> m_worldEntities; // made by CreateEntity and ent_create
    std::vector<VoiceParticipant> m_voiceParticipants;         // kept so the voice update allocates nothing
    ConVar* m_restartGameVar = nullptr;                        // mp_restartgame, read every simulated frame

    bool m_roundRunning = false;
    bool m_freezeTime = false;
    bool m_roundOver = false;
    double m_freezeEndsAt = 0.0;
    double m_roundEndsAt = 0.0;
    double m_nextRoundAt = 0.0;
    double m_restartAt = -1.0;
    int m_roundsStarted = 0;
    int m_roundRestarts = 0;
};

} // namespace sim
