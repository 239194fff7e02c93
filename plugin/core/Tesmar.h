#pragma once
// The plugin object: the engine's callbacks, their fan-out to the features, and the services every
// feature reaches through g_tesmar.
#include <deque>
#include <string>

#include "core/ConVarGuard.h"
#include "core/InternalVarAccessor.h"
#include "core/SvTagsAccessor.h"
#include "core/tesmar_globals.h"
#include "igameevents.h"
#include "iserverplugin.h"
#include "match/CashCalling.h"
#include "match/DefuseFix.h"
#include "match/FileChecker.h"
#include "match/KickQueue.h"
#include "match/TsMatch.h"
#include "match/OnThreeSystem.h"
#include "match/ReadyUp.h"
#include "match/Deadvoice.h"
#include "net/TSAuthManager.h"
#include "core/TSPlayerManager.h"
#include "net/TSUpdater.h"
#include "protect/CrashBlock.h"
#include "protect/CvarLocker.h"
#include "protect/CvarScanner.h"
#include "protect/MovementHook.h"
#include "protect/NetProtect.h"
#include "tier1/convar.h"

class ConCommand;
class IRecipientFilter;

// Where the plugin's own library lies, and its fingerprint.
struct moduleInfo_t
{
    std::string fullPath;
    std::string directory; // up to and including the last separator
    std::string fileName;
    std::string md5; // 32 lower-case hex digits; empty when the file could not be read
};

// Hidden where declared too, as in engine_globals.h.
#pragma GCC visibility push(hidden)
extern ConVar ts_version;
extern ConVar ts_active;
extern ConVar ts_status;
extern ConVar ts_warmode;
#pragma GCC visibility pop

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

    // Client index of the command being executed, as the engine last announced it.
    virtual int GetCommandIndex() { return m_iCommandClient; }

    // Accessors of the members.
    // A copy: the updater may replace the path while a caller still holds the record.
    moduleInfo_t GetModuleInformation() const { return m_moduleInfo; }
    KickQueue* getKickQueue() { return &m_kickQueue; }
    OnThreeSystem* getOnThreeSystem() { return &m_onThree; }
    Deadvoice* getDeadvoice() { return &m_deadvoice; }
    ReadyUp* getReadyUp() { return &m_readyUp; }
    SvTagsAccessor* getSvTagsAccessor() { return &m_svTags; }
    CvarLocker* getCvarLocker() { return &m_cvarLocker; }
    CrashBlock* getCrashBlock() { return &m_crashBlock; }
    DefuseFix* getDefuseFix() { return &m_defuseFix; }
    InternalVarAccessor* getInternalVarAccessor() { return &m_varAccessor; }
    MovementHook* getMovementHook() { return &m_movementHook; }
    NetProtect* getNetProtect() { return &m_netProtect; }
    TsMatch* getMatch() { return &m_match; }
    TSAuthManager* getAuthHostManager() { return &m_authManager; }
    TSUpdater* getUpdater() { return &m_updater; }

    // Plain state.
    bool IsActive() const { return m_bActive; }
    bool IsFreezeTime() const { return m_bFreezeTime; }
    bool IsRoundEnd() const { return m_bRoundEnd; }
    // The current level has been activated, so players may be on the server; false from level end until
    // the next activation, and before the first.
    bool IsLevelStarted() const { return m_bLevelStarted; }
    int GetPure() const { return m_iPure; }
    void SetPure(int pure) { m_iPure = pure; }
    std::string GetGameIP() const { return m_gameIP; }
    std::string GetGamePort() const { return m_gamePort; }
    int GetTickRate() const { return m_iTickRate; }

    // Player tests and lookups.
    // A human player that is not a bot by network ID either.
    bool IsPlayer(edict_t* entity);
    // As IsPlayer, and still connected.
    bool IsPlayerAndConnected(edict_t* entity);
    edict_t* GetEntityByUserID(int userid);
    int GetNumRealPlayers();

    // Activation and war mode.
    void SetActive(bool active);
    void changeTsState(TSState state);
    void ConfigureServerCvars();
    // Kicks every human player; with reload the kicks run at once and the current map is reloaded.
    void KickAllPlayers(const char* reason, bool reload);
    void ForceCurrentMap();
    void showAllRemovalMenu(bool unloaded);
    void WarnAllPlayersTesmarInactive();
    void makeCvarNotify(const char* name);
    void makeCvarHidden(const char* name);
    // A registered console command (not a variable) by name, case-insensitive; null if none.
    ConCommand* GetConCommand(const char* name);

    // Client commands and reports.
    void DisplayServerStatus(edict_t* entity);
    void DisplayConsoleWelcomeMessage(edict_t* entity);
    bool DoWarningsExist(bool critical);
    void ShowWarningsMessage(edict_t* entity);
    void PrintWarningsToConsole(edict_t* entity);
    // 0 when the server runs without VAC, 1 otherwise.
    int IsSecureServer();
    void PrintNetInfo(edict_t* entity);
    void PrintClientCommands(edict_t* entity);
    void BeginPlayerAuth(edict_t* entity);
    void AnnouncePlayer(edict_t* entity);

    // Server tags.
    void ConfigureSvTags();

    // Player name and settings checks.
    // True when the name held a forbidden character; the cleaned name is then written over it.
    bool fixPlayerName(char* name);
    // ClientConnect's check: refuses a name with a forbidden character.
    PLUGIN_RESULT CheckConnectingName(bool* bAllowConnect, const char* name, char* reject, int maxrejectlen);
    // ClientSettingsChanged's checks: kicks for an empty or illegal name and a cl_cmdrate starting with '+'.
    void CheckPlayerSettings(edict_t* entity);

    // Module information and server validation.
    bool InitModuleInformation();
    // Fills the record from a loader-reported path; an empty path means the game's addons directory.
    bool InitModuleInformation(const std::string& loaderPath);
    void SetModuleFullPath(std::string path) { m_moduleInfo.fullPath = path; }
    bool ValidateServer(bool initialLoad);
    bool IsRunningOnClient();
    edict_t* getSourceTV();

private:
    // Gives back everything Load has done so far, newest first: the event listener, every member's hooks
    // and engine changes, the core's changes to server variables, the registration of our variables and
    // commands. Every failing exit of Load and the end of Unload run it; it may run any number of times.
    void Shutdown();
    // With the active flag off: every member takes out the hooks it installed, in deactivation order.
    void ConfigureFeaturesOff();
    // At level activation while active: the forced files, the map and the pure level.
    void ForceLevelSettings();
    // Load's steps after the second-load guard; false when a step refused (the reason is logged).
    bool Start(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory);
    // The version names of the game interfaces that could not be had, each after a space; "" when none.
    static std::string MissingInterfaces();
    // The guard holding the core's changes to a server variable (a new one for a variable not yet changed).
    ConVarGuard& GuardOf(ConVar* var);
    void Print(edict_t* entity, const char* text);

    moduleInfo_t m_moduleInfo;
    TSPlayerManager m_playerManager;
    KickQueue m_kickQueue;
    OnThreeSystem m_onThree;
    Deadvoice m_deadvoice;
    ReadyUp m_readyUp;
    SvTagsAccessor m_svTags;
    CvarLocker m_cvarLocker;
    CrashBlock m_crashBlock;
    DefuseFix m_defuseFix;
    InternalVarAccessor m_varAccessor;
    MovementHook m_movementHook;
    NetProtect m_netProtect;
    CashCalling m_cashCalling;
    TsMatch m_match;
    TSAuthManager m_authManager;
    TSUpdater m_updater;
    FileChecker m_fileChecker;
    CvarScanner m_cvarScanner;
    bool m_bActive = true;
    bool m_bUnloading = false;
    int m_iTickRate = 0;
    int m_iPure = 0;
    bool m_bFreezeTime = false;
    bool m_bRoundEnd = false;
    bool m_bLevelStarted = false;
    std::string m_gameIP = "unknown";
    std::string m_gamePort = "unknown";
    int m_iCommandClient = 0;
    // The sv_cheats watcher, and the flags hidden or announced on other server variables.
    ConVarGuard m_svCheatsGuard;
    std::deque<ConVarGuard> m_adjustedCvars;
    // The level's first frame applies the tags again, after the server's configuration files have run.
    bool m_bTagsPending = false;
};

#pragma GCC visibility push(hidden)
extern Tesmar g_tesmar;
#pragma GCC visibility pop

// Status text shown for a status number; "Error" outside 0..8.
const char* TsStateText(int state);
