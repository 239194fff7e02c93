#pragma once
// Guards console commands while the plugin is active and ts_crashblock is on: a client that is not in the
// game has every command refused, and a client over ts_antispam_max_cmds_per_sec has the excess refused.
// The guard is a pre-hook on the Dispatch of every console command in the engine's registry. Other modules
// (plugins) register and unregister commands at any time and the engine tells nobody, so the hooks follow
// the registry by looking at it every frame and before each time they are taken out.
#include <memory>
#include <vector>

#include "services/ConsoleTarget.h"
#include "services/Feature.h"
#include "services/PluginCommon.h"
#include "edict.h"
#include "tier1/convar.h"

extern ConVar ts_crashblock;
extern ConVar ts_antispam_max_cmds_per_sec;

class EventLog;
class PluginState;

class CommandFilter : public IFeature
{
public:
    // Before the other features' frame work, which may run commands: a plugin loaded or unloaded since
    // the last frame gets its commands hooked or given back first.
    void Frame(bool) override { OnGameFrame(); }
    void ClientPutInServer(edict_t* player) override { OnClientPutInServer(player); }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    // The first command refused to a spammer in each window goes to the engine's log.
    CommandFilter(const PluginState& state, EventLog& events);
    ~CommandFilter();
    CommandFilter(const CommandFilter&) = delete;
    CommandFilter& operator=(const CommandFilter&) = delete;

    // Switches the protections on (active and ts_crashblock on) or off; true when the state changed.
    bool Configure(bool active);
    void Switch(bool active) override { Configure(active); }
    // ts_crashblock changed from oldValue: the protections follow while the plugin is active.
    void OnCrashBlockChange(const char* oldValue);
    // Takes every hook out, whatever the switches say; safe to call again.
    void Release();
    void HookConCommands(bool hook);
    // Every frame: hooks commands registered since the last look and drops the hooks of commands that
    // left the registry, while the commands are hooked.
    void OnGameFrame();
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
    // Brings the hooks in line with the registry: drops the hooks of commands that left it and, with
    // hookNewcomers, hooks the commands that came. A command that left may belong to a module that is gone
    // with its code and tables: its hook is dropped without the command being looked at.
    void FollowRegistry(bool hookNewcomers);
    // Fills m_registered with the registry's commands in registry order, unless the registry is as at the
    // last look; true when the look found a change.
    bool ReadRegistry();
    // The next look reads the whole registry afresh.
    void ForgetRegistry();
    // Whether the registry holds the same entries in the same order as at the last ReadRegistry, and the
    // next command vtable in turn its Dispatch entry as the hooks left it: a walk that asks no entry
    // anything, for the look every frame.
    bool RegistryAsLastRead();
    // Records in m_seenDispatch what the commands' Dispatch entries hold now.
    void RememberDispatchEntries();
    void HookCommand(ConCommand* command);

    const PluginState& m_state;
    EventLog& m_events;
    ConsoleTarget<CommandFilter> m_consoleTarget{this};
    bool m_bConfigured = false;
    PlayerRecord m_players[MAX_PLAYERS];
    bool m_bCommandsHooked = false;
    ConVar* m_pRconMinFailures = nullptr;
    ConVar* m_pRconMaxFailures = nullptr;
    ConVar* m_pRconMinFailureTime = nullptr;
    // The dispatch hooks, one per command, ordered by command address; kept out of this header because the
    // hook library's types are private to each module.
    struct DispatchHooks;
    std::unique_ptr<DispatchHooks> m_pHooks;
    // The registry's commands at the last look, in registry order, and the same sorted by address.
    std::vector<ConCommand*> m_registered;
    std::vector<ConCommand*> m_sorted;
    // Every entry of the registry at the last look, variables too, in registry order, each with its vtable
    // (an entry that left and another of the other kind built in its place show as a change), then a null
    // entry; empty before the first look.
    struct SeenEntry
    {
        const ConCommandBase* entry;
        const void* vtable;
    };
    std::vector<SeenEntry> m_seen;
    // The commands' vtables at the last look, a few for the whole registry, each with what its Dispatch
    // entry held once the hooks were in line: a library unloaded and loaded again in the same place within
    // a frame brings back the same commands and vtables, unhooked.
    struct SeenDispatch
    {
        const void* vtable;
        const void* entry;
    };
    std::vector<SeenDispatch> m_seenDispatch;
    std::size_t m_nextDispatchCheck = 0; // the one RegistryAsLastRead checks next
};
