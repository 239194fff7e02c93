#pragma once
// Guards console commands while the plugin is active and ts_crashblock is on: a client that is not in the
// game has every command refused, and a client over ts_antispam_max_cmds_per_sec has the excess refused.
// The guard is a pre-hook on the Dispatch of every console command registered when it is switched on.
#include <memory>

#include "core/ConsoleTarget.h"
#include "core/tesmar_globals.h"
#include "edict.h"
#include "tier1/convar.h"

extern ConVar ts_crashblock;
extern ConVar ts_antispam_max_cmds_per_sec;

class EventLog;
class PluginState;

class CrashBlock
{
public:
    // The first command refused to a spammer in each window goes to the engine's log.
    CrashBlock(const PluginState& state, EventLog& events);
    ~CrashBlock();
    CrashBlock(const CrashBlock&) = delete;
    CrashBlock& operator=(const CrashBlock&) = delete;

    // Switches the protections on (active and ts_crashblock on) or off; true when the state changed.
    bool Configure();
    // ts_crashblock changed from oldValue: the protections follow while the plugin is active.
    void OnCrashBlockChange(const char* oldValue);
    // Takes every hook out, whatever the switches say; safe to call again.
    void Release();
    void HookConCommands(bool hook);
    // Looks the engine's rcon failure variables up (logging when one is missing). The engine's ban of an
    // address that keeps failing stays in force: nothing of those variables is changed.
    void ProtectRcon(bool protect);

    void OnConCommandDispatch(const CCommand& command);
    void OnClientPutInServer(edict_t* player);
    void OnClientDisconnect(edict_t* player);
    bool IsPEntityInGame(edict_t* player);

    bool IsConfigured() const { return m_bConfigured; }

private:
    struct PlayerRecord
    {
        float windowStart = 0.0f;
        int commandCount = 0;
        bool inGame = false;
    };

    // Record of a client slot, or null outside 1..MAX_PLAYERS.
    PlayerRecord* RecordOf(edict_t* player);
    // The guard's verdict on one command; false refuses it.
    bool AllowCommand();

    const PluginState& m_state;
    EventLog& m_events;
    ConsoleTarget<CrashBlock> m_consoleTarget{this};
    bool m_bConfigured = false;
    PlayerRecord m_players[MAX_PLAYERS];
    bool m_bCommandsHooked = false;
    ConVar* m_pRconMinFailures = nullptr;
    ConVar* m_pRconMaxFailures = nullptr;
    ConVar* m_pRconMinFailureTime = nullptr;
    // The dispatch hooks, one per command; kept out of this header because the hook library's types are
    // private to each module.
    struct DispatchHooks;
    std::unique_ptr<DispatchHooks> m_pHooks;
};
