#pragma once
// The plugin object, the composition root: it owns the shared services and the features, hands each
// feature at construction the few services (or the other feature) it uses, and walks its one list of
// features for the engine's callbacks. Nothing below it includes this header; only the engine's entry points
// (the exported factory, the root's own console callbacks) reach it through g_tesmar.
#include <iterator>
#include <string>

#include "app/Activation.h"
#include "app/ClientReports.h"
#include "services/ConVarGuard.h"
#include "services/EventLog.h"
#include "services/InternalVarAccessor.h"
#include "services/KickQueue.h"
#include "services/ModuleInformation.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "services/ServerValidation.h"
#include "services/ServerWarnings.h"
#include "services/SvTagsAccessor.h"
#include "services/PluginCommon.h"
#include "net/TSPlayerManager.h"
#include "igameevents.h"
#include "iserverplugin.h"
#include "match/AutoRecord.h"
#include "match/CashCalling.h"
#include "match/Deadvoice.h"
#include "match/DefuseFix.h"
#include "match/FileChecker.h"
#include "match/OnThreeSystem.h"
#include "match/ReadyUp.h"
#include "match/TsMatch.h"
#include "net/CaStore.h"
#include "net/TSAuthManager.h"
#include "net/TSUpdater.h"
#include "protect/EngineCommandGuards.h"
#include "protect/CommandFilter.h"
#include "protect/CvarLocker.h"
#include "protect/CvarScanner.h"
#include "protect/MovementHook.h"
#include "protect/NetProtect.h"
#include "protect/PlayerNameCheck.h"
#include "tier1/convar.h"

class IRecipientFilter;

class Tesmar : public IServerPluginCallbacks, public IGameEventListener2
{
public:
    Tesmar();
    virtual ~Tesmar();

    // IServerPluginCallbacks
    bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) override;
    void Unload() override;
    void Pause() override;
    void UnPause() override;
    const char* GetPluginDescription() override;
    void LevelInit(const char* mapName) override;
    void ServerActivate(edict_t* edictList, int edictCount, int clientMax) override;
    void GameFrame(bool simulating) override;
    void LevelShutdown() override;
    void ClientActive(edict_t* entity) override;
    void ClientDisconnect(edict_t* entity) override;
    void ClientPutInServer(edict_t* entity, const char* playername) override;
    void SetCommandClient(int index) override;
    void ClientSettingsChanged(edict_t* edict) override;
    PLUGIN_RESULT ClientConnect(bool* bAllowConnect, edict_t* entity, const char* name, const char* address,
                                char* reject, int maxrejectlen) override;
    PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) override;
    PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkID) override;
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                  const char* cvarName, const char* cvarValue) override;
    void OnEdictAllocated(edict_t* edict) override;
    void OnEdictFreed(const edict_t* edict) override;

    // IGameEventListener2
    void FireGameEvent(IGameEvent* event) override;

    // The client reports, for the console commands that reach them.
    ClientReports& Reports() { return m_reports; }

private:
    // Gives back everything Load has done so far, newest first: the event listener, every member's hooks
    // and engine changes, the core's changes to server variables, the registration of our variables and
    // commands. Every failing exit of Load and the end of Unload run it; it may run any number of times.
    void Shutdown();
    // Switches every feature: on in the order of m_features, off in the reverse order, each handed the
    // new state.
    void SwitchFeatures(bool active);
    // Calls a callback of every feature, in the order of m_features or in reverse.
    template <typename Callback> void Forward(Callback callback);
    template <typename Callback> void Backward(Callback callback);
    // The round's state, the server's address and the ready-up's commands from a game event.
    void TakeEvent(const char* name, IGameEvent* event);
    // Load's steps after the second-load guard; false when a step refused (the reason is logged).
    bool Start(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory);
    // The version names of the game interfaces that could not be had, each after a space; "" when none.
    static std::string MissingInterfaces();

    // The shared services, constructed before the features that are handed them.
    PluginState m_state;
    PlayerQueries m_players;
    ModuleInformation m_module;
    CaStore m_caStore;
    EventLog m_events{m_state};
    KickQueue m_kickQueue{m_events};
    InternalVarAccessor m_varAccessor;
    SvTagsAccessor m_svTags;
    ServerWarnings m_warnings{m_state};

    // The features; one that drives another is declared after it.
    TSPlayerManager m_playerManager{m_players, m_kickQueue,
                                    [this](edict_t* player) { m_reports.BeginPlayerAuth(player); }};
    TsMatch m_match{m_state, m_players, m_kickQueue, m_events};
    AutoRecord m_autoRecord{m_players, m_events};
    OnThreeSystem m_onThree{m_state, m_match, m_autoRecord, m_events, [this] { m_readyUp.Complete(false); }};
    ReadyUp m_readyUp{m_state, m_players, m_onThree, m_events};
    Deadvoice m_deadvoice{m_state};
    DefuseFix m_defuseFix{m_state, m_players, m_varAccessor};
    CashCalling m_cashCalling{m_state, m_varAccessor};
    FileChecker m_fileChecker;
    CvarLocker m_cvarLocker{m_state, m_events};
    CommandFilter m_crashBlock{m_state, m_events};
    MovementHook m_movementHook{m_state, m_players, m_varAccessor, m_kickQueue};
    NetProtect m_netProtect{m_state};
    PlayerNameCheck m_nameCheck{m_players, m_kickQueue, m_events};
    CvarScanner m_cvarScanner{m_state, m_players, m_kickQueue};
    EngineCommandGuards m_commandHooks{m_state, m_svTags, m_kickQueue, m_events};
    TSAuthManager m_authManager{m_state, m_players, m_kickQueue, m_events, m_caStore};
    TSUpdater m_updater{m_state, m_players, m_module, m_events, m_caStore};

    // Every feature, each registered once. Forward: a level's start and activation, frames, clients,
    // events, switching on; backward: a level's end and switching off. What the order holds:
    // - the command filter first: a plugin loaded or unloaded since the last frame has its commands hooked
    //   or given back before any of ours run a command, and its hooks are the last taken out;
    // - the kick queue before the features whose frames queue kicks (the player manager, the auth host,
    //   the cvar scanner): a kick decided in a frame is issued on the next one, never in the same;
    // - at a level's end the ready-up ends, then the live countdown, then its demo: a match ends in the
    //   order it started;
    // - everything else keeps only records of its own per player and per level, so its place among
    //   the rest is free.
    // The count is the list's length: an entry short would leave a null in the walk.
    IFeature* const m_features[16] = {&m_crashBlock,   &m_netProtect,    &m_deadvoice,  &m_defuseFix,
                                      &m_movementHook, &m_match,         &m_autoRecord, &m_onThree,
                                      &m_kickQueue,    &m_playerManager, &m_readyUp,    &m_authManager,
                                      &m_cvarScanner,  &m_updater,       &m_nameCheck,  &m_events};

    Activation m_activation{
        m_state,   m_kickQueue, m_svTags,      m_cvarLocker,
        m_readyUp, m_onThree,   m_fileChecker, [this](bool active) { SwitchFeatures(active); }};

    ClientReports m_reports{m_state,       m_players,   m_warnings,   m_readyUp,
                            m_cashCalling, m_deadvoice, m_authManager};

    int m_iTickRate = 0;
    // The level's first frame applies the tags again, after the server's configuration files have run.
    bool m_bTagsPending = false;
};

template <typename Callback> void Tesmar::Forward(Callback callback)
{
    for (IFeature* feature : m_features)
        callback(*feature);
}

template <typename Callback> void Tesmar::Backward(Callback callback)
{
    for (auto feature = std::rbegin(m_features); feature != std::rend(m_features); ++feature)
        callback(**feature);
}

#pragma GCC visibility push(hidden)
extern Tesmar g_tesmar;
// Loads of this module so far; a second load is refused.
extern int g_loadCount;
#pragma GCC visibility pop
