#pragma once
// Checks on every player movement: the bunny-hop and crouch fixes, the speed-hack clamp and kick, the
// view-angle check and, in war mode, the cap on upward speed. One pre-hook on the game's
// IGameMovement::ProcessMovement, present while the plugin is active and one of the four switches is on.
#include <cmath>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "services/PluginCommon.h"
#include "edict.h"
#include "hook/hook.h"
#include "igamemovement.h"

class ConVar;
class IConVar;
class IGameEvent;
class IPlayerInfo;
class IServerUnknown;
class CBaseEntity;
class CBasePlayer;
class InternalVarAccessor;
class KickQueue;
class PlayerQueries;
class PluginState;

#pragma GCC visibility push(hidden)
extern ConVar ts_bunnyfix;
extern ConVar ts_crouchfix;
extern ConVar ts_antispeedhack;
extern ConVar ts_checkviewangles;
#pragma GCC visibility pop

class MovementHook : public IFeature
{
public:
    void ClientActive(edict_t* player) override { OnClientActive(player); }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    // A player spawns with a fresh movement state.
    void GameEvent(IGameEvent* event) override;
    MovementHook(const PluginState& state, const PlayerQueries& players, const InternalVarAccessor& vars,
                 KickQueue& kicks);

    // Whole server ticks per second; the speed-hack limits and the length of a counting window scale
    // with it.
    void SetTickRate(float tickRate);
    float GetTickRate() const { return m_flTickRate; }
    // Installs or removes the hook as the active flag and the four switches ask; true when it changed.
    bool ConfigureHook(bool active);
    void Switch(bool active) override { ConfigureHook(active); }
    bool IsHookInstalled() const { return m_hook.IsAdded(); }

    // Runs before the game's movement code on every user command of every player.
    void OnProcessMovementHook(CBasePlayer* player, CMoveData* move);

    // "player_spawn": the spawning player starts with a clean record.
    void OnEvent(IGameEvent* event);
    void OnClientActive(edict_t* player);
    void OnClientDisconnect(edict_t* player);

    void InitialiseMovementStatePlayer(edict_t* player);
    void InitialiseMovementStateAllClients();
    void InitialiseMovementStateIndex(int index);

    // A switch changed from oldValue: while active, the hook follows and everybody is told (onText or
    // offText as the switch now reads).
    void OnSwitchChange(IConVar* var, const char* oldValue, const char* onText, const char* offText);
    // ts_crouchfix changed: war mode forces it back on.
    void OnCrouchFixChange(IConVar* var, const char* oldValue);

private:
    // What the checks remember of one player slot between his commands.
    struct MovementState
    {
        bool inAir;            // last seen off the ground
        float landingTime;     // first command on the ground after being in the air
        float duckReleaseTime; // duck last released on the ground
        int overRateSeconds;   // consecutive windows with too many commands
        int lastWindowCount;   // commands in the last completed window
        int windowCount;       // commands so far in the current window
        float windowEnd;       // when the current window closes
        // Commands before this game time need only the gate's look at their buttons and ground (-infinity:
        // every command takes the full checks). Kept by QuietUntil whenever the record or a switch changes.
        float quietUntil;
    };

    // What the engine said about one player entity, kept so that his commands need not ask again: it
    // stays true while the entity sits in its edict and its client stays connected.
    struct alignas(64) PlayerLink // a power of two, so finding one is a shift
    {
        CBaseEntity* entity;      // the key; null for a free entry
        edict_t* edict;           // his edict
        IServerUnknown* occupant; // the edict's entity when the link was made; another one means it is stale
        IPlayerInfo* info;
        MovementState* state; // the record of his slot
        // The hook that made the link. The handler takes its full checks through it, so that nothing of its
        // own must be kept across the engine calls of every command.
        MovementHook* owner;
        bool fake;
    };
    // Open addressing with linear probing, kept at most half full; at least four entries per slot so that
    // probes stay short with every slot in use.
    static const int LINK_ENTRIES = 4 * MAX_PLAYERS;

    using ProcessMovementDecl = hook::Declare<&IGameMovement::ProcessMovement>;

    // The player's link, asking the engine when there is none or it is stale; null for an entity the checks
    // never apply to (no edict, no player info, not a client slot).
    inline const PlayerLink* FindLink(CBaseEntity* entity);
    const PlayerLink* MakeLink(PlayerLink& link, CBaseEntity* entity);
    // Drops every link: a client left or arrived, or the hook is going in after a time without it.
    void ForgetLinks();

    // A command that moves nothing but the speed count: before the player's quietUntil, on the ground, no
    // fresh jump while the bunny fix is on, no change of duck while the crouch fix is on, and view angles
    // plainly inside the limits while the view check is on. It must pass
    // only commands that the full checks would leave untouched apart from the count, so it changes with
    // them; any other command may take the full checks, which then change nothing else either. Inlined into
    // the handler, as it runs for every command of every player.
    inline bool IsQuietCommand(const MovementState& state, float now, int flags, const CMoveData* move) const;
    // The end of the player's quiet time under the switches as they are now: his speed window's end while
    // the speed check is on; none at all after over-rate windows or in the air.
    float QuietUntil(const MovementState& state) const;
    // Reads the four switches into what the gate tests, and every player's quiet time with them.
    void RefreshSwitches();
    // Every other command: the checks in full.
    __attribute__((noinline)) void CheckCommand(MovementState& state, float now, int flags, CMoveData* move,
                                                edict_t* edict);
    // The steps of the full checks. Sets `kick` when the command is one too many for a speed-hacker.
    inline bool CheckSpeed(MovementState& state, float now, CMoveData* move, bool& kick);
    void CheckViewAngles(edict_t* edict, const CMoveData* move);
    inline bool FixBunnyHop(MovementState& state, float now, bool onGround, CMoveData* move);
    inline bool FixCrouch(MovementState& state, float now, int flags, CMoveData* move);

    const PluginState& m_state;
    const PlayerQueries& m_players;
    const InternalVarAccessor& m_vars;
    KickQueue& m_kicks;
    ConsoleTarget<MovementHook> m_consoleTarget{this};
    hook::Handle<ProcessMovementDecl> m_hook;
    MovementState m_states[MAX_PLAYERS] = {};
    // The switches as the gate uses them: the command bits that take it past the gate (see IsQuietCommand)
    // and 1 while the speed count runs, 0 otherwise.
    int m_iLoudEvents = 0;
    int m_iCountStep = 0;
    // The gate's view-angle bounds: with the check on, a pitch or roll whose magnitude is at most 90 and a
    // finite yaw let a command through; with it off, anything but a NaN does.
    float m_flPlainPitchRoll = INFINITY;
    float m_flPlainYaw = INFINITY;
    bool m_bSpeedCheck = false;
    bool m_bBunnyFix = false;
    float m_flTickRate = 66.0f;
    // Game time a counting window spans: tick rate ticks, so that it holds one command a tick for a second
    // of the client's command stream, never one tick more.
    float m_flSpeedWindow = 1.0f;
    PlayerLink m_links[LINK_ENTRIES];
    int m_iLinksUsed = 0;
};
