#include "app/Tesmar.h"

#include <cstdio>
#include <strings.h>

#include "eiface.h"
#include "engine/IEngineTrace.h"
#include "filesystem.h"
#include "hook/hook.h"
#include "icvar.h"
#include "igamemovement.h"
#include "iplayerinfo.h"
#include "ivoiceserver.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"
#include "tier1/tier1.h"
#include "vstdlib/random.h"

Tesmar g_tesmar;
EXPOSE_SINGLE_INTERFACE_GLOBALVAR(Tesmar, IServerPluginCallbacks, INTERFACEVERSION_ISERVERPLUGINCALLBACKS,
                                  g_tesmar);

int g_loadCount = 0;

namespace
{
// The server variables Load looks up, in lookup order. Only tv_delay may be missing (no SourceTV).
struct ServerCvarEntry
{
    const char* name;
    ConVar** target;
    bool required;
};

const ServerCvarEntry SERVER_CVARS[] = {
    {"sv_client_predict", &cvar_sv_client_predict, true},
    {"sv_client_cmdrate_difference", &cvar_sv_client_cmdrate_difference, true},
    {"sv_client_min_interp_ratio", &cvar_sv_client_min_interp_ratio, true},
    {"sv_client_max_interp_ratio", &cvar_sv_client_max_interp_ratio, true},
    {"sv_lan", &cvar_sv_lan, true},
    {"sv_cheats", &cvar_sv_cheats, true},
    {"sv_consistency", &cvar_sv_consistency, true},
    {"sv_pure_kick_clients", &cvar_sv_pure_kick_clients, true},
    {"sv_pausable", &cvar_sv_pausable, true},
    {"tv_delay", &cvar_tv_delay, false},
    {"mp_startmoney", &cvar_mp_startmoney, true},
    {"sv_minrate", &cvar_sv_minrate, true},
    {"sv_maxrate", &cvar_sv_maxrate, true},
    {"sv_mincmdrate", &cvar_sv_mincmdrate, true},
    {"sv_maxcmdrate", &cvar_sv_maxcmdrate, true},
    {"sv_minupdaterate", &cvar_sv_minupdaterate, true},
    {"sv_maxupdaterate", &cvar_sv_maxupdaterate, true},
};

// The events a level listens to, in registration order.
const char* const LEVEL_EVENTS[] = {"player_say",  "player_team",      "player_spawn", "player_death",
                                    "round_start", "round_freeze_end", "round_end"};

const char* const SUPPORTED_GAME = "Counter-Strike: Source";

template <typename T> T* Acquire(CreateInterfaceFn factory, const char* version)
{
    return factory ? static_cast<T*>(factory(version, nullptr)) : nullptr;
}
} // namespace

Tesmar::Tesmar()
{
    m_state.SetSwitchListener(&m_activation);
}

void Tesmar::SwitchFeatures(bool active)
{
    if (active)
        Forward([](IFeature& feature) { feature.Switch(true); });
    else
        Backward([](IFeature& feature) { feature.Switch(false); });
}

Tesmar::~Tesmar() = default;

bool Tesmar::Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory)
{
    // The count only sees loads of this file. Another file of the plugin (a VDF still naming the old
    // module beside one naming the new) has statics of its own: what both see is the engine, where the
    // running instance has registered its variables.
    const ICvar* cvars = Acquire<ICvar>(interfaceFactory, CVAR_INTERFACE_VERSION);
    if (g_loadCount > 0 || (cvars && cvars->FindCommandBase(ts_version.GetName())))
    {
        // Everything set up so far belongs to the instance that is running: nothing to undo.
        Msg("[Tesmar] Multiple loads detected! (Unloading)\n");
        return false;
    }
    ++g_loadCount;
    if (Start(interfaceFactory, gameServerFactory))
        return true;
    // The engine may unmap the library after a refusal: nothing of ours may stay reachable from it.
    Shutdown();
    return false;
}

bool Tesmar::Start(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory)
{
    ConnectTier1Libraries(&interfaceFactory, 1);

    engine = Acquire<IVEngineServer>(interfaceFactory, INTERFACEVERSION_VENGINESERVER);
    if (!engine)
    {
        Msg("[Tesmar] Failure retrieving engine interface\n");
        return false;
    }
    CvarIface = Acquire<ICvar>(interfaceFactory, CVAR_INTERFACE_VERSION);
    if (!CvarIface)
    {
        Msg("[Tesmar] Failure retrieving cvar interface\n");
        return false;
    }
    if (ServerValidation::IsRunningOnClient())
        return false;
    filesystem = Acquire<IFileSystem>(interfaceFactory, FILESYSTEM_INTERFACE_VERSION);
    if (!filesystem)
    {
        Msg("[Tesmar] Failure retrieving filesystem interface\n");
        return false;
    }
    if (!m_module.InitModuleInformation())
    {
        Msg("[Tesmar] Failure to retrieve Tesmar module information!\n");
        return false;
    }
    setLogDirectory(m_module.GetModuleInformation().directory);

    tsLog(true, "[Tesmar] Attempting to load plugin\n");
    m_caStore.Locate();

    serverdll = Acquire<IServerGameDLL>(gameServerFactory, INTERFACEVERSION_SERVERGAMEDLL);
    helpers = Acquire<IServerPluginHelpers>(interfaceFactory, INTERFACEVERSION_ISERVERPLUGINHELPERS);
    playerinfomanager = Acquire<IPlayerInfoManager>(gameServerFactory, INTERFACEVERSION_PLAYERINFOMANAGER);
    gameeventmanager = Acquire<IGameEventManager2>(interfaceFactory, INTERFACEVERSION_GAMEEVENTSMANAGER2);
    randomStr = Acquire<IUniformRandomStream>(interfaceFactory, VENGINE_SERVER_RANDOM_INTERFACE_VERSION);
    gameMovement = Acquire<IGameMovement>(gameServerFactory, INTERFACENAME_GAMEMOVEMENT);
    gameEnts = Acquire<IServerGameEnts>(gameServerFactory, INTERFACEVERSION_SERVERGAMEENTS);
    enginetrace = Acquire<IEngineTrace>(interfaceFactory, INTERFACEVERSION_ENGINETRACE_SERVER);
    servergameclients = Acquire<IServerGameClients>(gameServerFactory, INTERFACEVERSION_SERVERGAMECLIENTS);
    voiceserver = Acquire<IVoiceServer>(interfaceFactory, INTERFACEVERSION_VOICESERVER);
    const std::string missingInterfaces = MissingInterfaces();
    if (!missingInterfaces.empty())
    {
        tsLog(true, "[Tesmar] Failure to retrieve all interfaces! (Unloading)\n");
        tsLog(true, "[Tesmar] Missing interfaces:%s\n", missingInterfaces.c_str());
        return false;
    }

    gpGlobals = playerinfomanager->GetGlobalVars();
    if (!gpGlobals)
    {
        tsLog(true, "[Tesmar] Failed to retrieve globalvars object! (Unloading)\n");
        return false;
    }
    if (gpGlobals->curtime > 0.0f || gpGlobals->framecount > 0)
    {
        tsLog(true, "[Tesmar] This plugin must be loaded when you start the server (Unloading)\n");
        return false;
    }

    const char* description = serverdll->GetGameDescription();
    if (!description)
        description = "";
    Msg("[Tesmar] Game: \"%s\"\n", description);
    if (strcasecmp(description, SUPPORTED_GAME) != 0)
    {
        tsLog(true,
              "[Tesmar] Does not support this game/mod currently\nPlease contact the development team at the "
              "Tesmar site\n");
        return false;
    }
    currentGame = GAMETYPE_CSS;

    m_readyUp.SetGameDefaultTeamNames();

    std::string missingCvars;
    for (const ServerCvarEntry& entry : SERVER_CVARS)
    {
        *entry.target = CvarIface->FindVar(entry.name);
        if (!*entry.target && entry.required)
            missingCvars += std::string(" ") + entry.name;
    }
    if (!missingCvars.empty())
    {
        tsLog(
            true,
            "[Tesmar] Unable to locate all server cvars! (Unloading)\nYour server must be up-to-date to run "
            "this plugin\nif it is, then the plugin itself may be out-of-date\n");
        tsLog(true, "[Tesmar] Missing server cvars:%s\n", missingCvars.c_str());
        return false;
    }

    m_activation.ConfigureServerCvars();
    m_cvarLocker.Init();
    m_autoRecord.Init();
    if (!m_match.Init() || !m_svTags.Init() || !m_cvarScanner.Init())
    {
        tsLog(true, "[Tesmar] Failed to initialise internal classes\n");
        return false;
    }

    m_iTickRate = TicksPerSecond(serverdll->GetTickInterval());
    m_movementHook.SetTickRate(static_cast<float>(m_iTickRate));
    m_reports.SetTickRate(m_iTickRate);

    if (!ServerValidation::IsSupported(m_iTickRate, true))
    {
        tsLog(true, "[Tesmar] This server has been modified in a way which is not supported (Unloading)\n");
        return false;
    }
    if (!m_varAccessor.Init())
    {
        tsLog(true, "[Tesmar] Unable to retrieve required offsets (Unloading)\n");
        tsLog(true, "[Tesmar] Missing entity offset: %s\n", m_varAccessor.GetMissingOffset());
        return false;
    }

    ConVar_Register(0, nullptr);

    m_activation.ConfigureSvTags();
    SwitchFeatures(m_state.IsActive());

    // The engine loads plugins before the first level: listening from here on, the auth host is told the
    // first level's address instead of "unknown". Nothing after this can fail, so no exit leaves it set.
    gameeventmanager->AddListener(this, "server_spawn", true);

    if (m_updater.RemoveOldTesmar())
        tsLog(true, "[Tesmar] Completed update by removing old Tesmar version files\n");

    tsLog(true, "[Tesmar] Plugin Successfully Loaded!\n");
    return true;
}

void Tesmar::Unload()
{
    m_activation.SetUnloading(true);
    tsLog(true, "Tesmar: Plugin UNLOADED!\n");

    // Messaging itself sends nothing while the engine interfaces are missing.
    for (int i = 0; i < 3; ++i)
        Messaging::SendAllMessage("\x03Tesmar:\x04 WARNING Plugin has been deactivated! (unloaded)\n");
    m_activation.ShowAllRemovalMenu(true);
    if (gameeventmanager)
        gameeventmanager->RemoveListener(this);

    m_activation.SetActive(false);
    --g_loadCount;

    Shutdown();
    if (const std::size_t forwarding = hook::ForwardingEntries())
        tsLog(true,
              "[Tesmar] %zu hooked entries stay forwarding under other plugins' hooks; Tesmar stays loaded\n",
              forwarding);
}

void Tesmar::Shutdown()
{
    if (gameeventmanager)
        gameeventmanager->RemoveListener(this);
    m_bTagsPending = false;
    // A download cut short by the unload leaves no partial module behind.
    m_updater.Reset();

    // Every switchable feature takes out what it installed. A member that changes engine state adds its
    // undo here, newest first: what it installed on top of the core's changes (a callback chained behind
    // ours) must be given back before ours are.
    m_state.SetActiveFlag(false);
    SwitchFeatures(false);
    // A demo we started must not run on without the plugin that ends it at the level's end.
    m_autoRecord.Shutdown();
    // Deactivation leaves the defuse hooks on the players; the library about to close may not.
    m_defuseFix.RemoveAllHooks();
    m_cvarLocker.UnHookAll();
    // The tags are set once our variables are registered; a load refused earlier never set any.
    if (ts_active.IsRegistered())
        m_activation.ConfigureSvTags();
    m_activation.RestoreServerCvars();

    ConVar_Unregister();
    DisconnectTier1Libraries();
}

std::string Tesmar::MissingInterfaces()
{
    const struct
    {
        const void* iface;
        const char* version;
    } interfaces[] = {
        {serverdll, INTERFACEVERSION_SERVERGAMEDLL},
        {helpers, INTERFACEVERSION_ISERVERPLUGINHELPERS},
        {playerinfomanager, INTERFACEVERSION_PLAYERINFOMANAGER},
        {gameeventmanager, INTERFACEVERSION_GAMEEVENTSMANAGER2},
        {randomStr, VENGINE_SERVER_RANDOM_INTERFACE_VERSION},
        {gameMovement, INTERFACENAME_GAMEMOVEMENT},
        {gameEnts, INTERFACEVERSION_SERVERGAMEENTS},
        {enginetrace, INTERFACEVERSION_ENGINETRACE_SERVER},
        {servergameclients, INTERFACEVERSION_SERVERGAMECLIENTS},
        {voiceserver, INTERFACEVERSION_VOICESERVER},
    };
    std::string missing;
    for (const auto& entry : interfaces)
    {
        if (!entry.iface)
            missing += std::string(" ") + entry.version;
    }
    return missing;
}

void Tesmar::Pause()
{
    tsLog(true, "Tesmar: Plugin PAUSED!\n");
    // A paused plugin hears of no level change, yet the game's round starts still reach it: what a level
    // change ends must end here.
    m_onThree.Stop();
    m_readyUp.Complete(false);
    Messaging::SendAllMessage("\x03Tesmar:\x04 Plugin Paused! Removing All Players\n");
    m_kickQueue.KickAllPlayers("Tesmar WARNING, Plugin Paused!", true, "plugin_pause");
}

void Tesmar::UnPause()
{
    tsLog(true, "Tesmar: Plugin UNPAUSED!\n");
    Messaging::SendAllMessage("\x03Tesmar:\x04 Plugin Unpaused! Removing All Players\n");
    m_kickQueue.KickAllPlayers("Tesmar WARNING, Plugin Unpaused!", true, "plugin_unpause");
}

const char* Tesmar::GetPluginDescription()
{
    return TESMAR_DESCRIPTION;
}

void Tesmar::LevelInit(const char* mapName)
{
    // The one place the switch is copied without SetActive's kicks and messages.
    m_state.SetActiveFlag(ts_active.GetBool());

    Forward([](IFeature& feature) { feature.LevelInit(); });

    if (!ServerValidation::IsSupported(m_iTickRate, false))
    {
        tsLog(true, "[Tesmar] This server has been modified in a way which is not supported\n");
        m_state.changeTsState(TS_STATE_SERVER_MODIFIED);
    }
    m_bTagsPending = true;

    if (gameeventmanager)
    {
        for (const char* name : LEVEL_EVENTS)
            gameeventmanager->AddListener(this, name, true);
    }
}

void Tesmar::ServerActivate(edict_t* edictList, int edictCount, int clientMax)
{
    Forward([clientMax](IFeature& feature) { feature.ServerActivate(clientMax); });
    if (m_state.IsActive() && engine)
        m_activation.ForceLevelSettings();
    // Players can join from here on: a pure level set later reaches them only through a reload.
    m_state.SetLevelStarted(true);
}

void Tesmar::GameFrame(bool simulating)
{
    if (m_bTagsPending)
    {
        // The server's configuration files ran since the level started and may have replaced sv_tags.
        m_bTagsPending = false;
        if (m_state.IsActive())
            m_activation.ConfigureSvTags();
    }
    Forward([simulating](IFeature& feature) { feature.Frame(simulating); });
}

void Tesmar::LevelShutdown()
{
    m_state.SetLevelStarted(false);
    Backward([](IFeature& feature) { feature.LevelShutdown(); });
    if (gameeventmanager)
    {
        gameeventmanager->RemoveListener(this);
        // The next level's start brings the server's address with this event.
        gameeventmanager->AddListener(this, "server_spawn", true);
    }
}

void Tesmar::ClientActive(edict_t* entity)
{
    if (!m_state.IsActive())
    {
        if (engine)
        {
            engine->ClientPrintf(entity,
                                 "\n[Tesmar] NOTICE: Tesmar is installed on this server but is currently "
                                 "disabled! [ts_active 0]\n\n");
        }
        return;
    }
    Forward([entity](IFeature& feature) { feature.ClientActive(entity); });
}

void Tesmar::ClientDisconnect(edict_t* entity)
{
    Forward([entity](IFeature& feature) { feature.ClientDisconnect(entity); });
}

void Tesmar::ClientPutInServer(edict_t* entity, const char* playername)
{
    Forward([entity](IFeature& feature) { feature.ClientPutInServer(entity); });
}

void Tesmar::SetCommandClient(int index)
{
    m_state.SetCommandIndex(index);
}

void Tesmar::ClientSettingsChanged(edict_t* edict)
{
    if (m_state.IsActive())
        Forward([edict](IFeature& feature) { feature.ClientSettingsChanged(edict); });
}

PLUGIN_RESULT Tesmar::ClientConnect(bool* bAllowConnect, edict_t* entity, const char* name,
                                    const char* address, char* reject, int maxrejectlen)
{
    if (!m_state.IsActive())
        return PLUGIN_CONTINUE;
    // The first feature that refuses the player decides; the rest are not asked.
    for (IFeature* feature : m_features)
    {
        const PLUGIN_RESULT result = feature->ClientConnect(bAllowConnect, name, reject, maxrejectlen);
        if (result != PLUGIN_CONTINUE)
            return result;
    }
    return PLUGIN_CONTINUE;
}

PLUGIN_RESULT Tesmar::ClientCommand(edict_t* entity, const CCommand& args)
{
    return m_reports.ClientCommand(entity, args);
}

PLUGIN_RESULT Tesmar::NetworkIDValidated(const char* userName, const char* networkID)
{
    return PLUGIN_CONTINUE;
}

void Tesmar::OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                      const char* cvarName, const char* cvarValue)
{
    if (!m_state.IsActive())
        return;
    Forward([&](IFeature& feature)
            { feature.CvarQueryAnswered(cookie, player, status, cvarName, cvarValue); });
}

void Tesmar::OnEdictAllocated(edict_t* edict) {}

void Tesmar::OnEdictFreed(const edict_t* edict)
{
    Forward([edict](IFeature& feature) { feature.EdictFreed(edict); });
}

void Tesmar::FireGameEvent(IGameEvent* event)
{
    if (!event || !event->GetName())
        return;
    TakeEvent(event->GetName(), event);
    Forward([event](IFeature& feature) { feature.GameEvent(event); });
}

void Tesmar::TakeEvent(const char* name, IGameEvent* event)
{
    if (strcasecmp(name, "round_start") == 0)
    {
        bool warnings = ts_warmode.GetBool();
        m_state.SetRoundEnd(false);
        m_state.SetFreezeTime(true);
        if (m_onThree.IsRunning())
        {
            warnings = false;
            m_onThree.OnRoundStart();
        }
        if (m_state.IsActive())
        {
            if (warnings)
                m_warnings.AnnounceAtRoundStart();
            m_readyUp.Event(event);
        }
        else
        {
            m_activation.WarnAllPlayersInactive();
        }
    }
    else if (strcasecmp(name, "player_say") == 0)
    {
        if (!m_state.IsActive())
            return;
        const int userid = event->GetInt("userid", 0);
        if (userid <= 0)
            return;
        const char* text = event->GetString("text", "");
        if (!text)
            return;
        const bool ready = strcasecmp(text, "!ready") == 0;
        if (!ready && strcasecmp(text, "!unready") != 0)
            return;
        edict_t* player = m_players.GetEntityByUserID(userid);
        if (!player || player->IsFree())
            return;
        if (ready)
            m_readyUp.AddReadyPlayer(player);
        else
            m_readyUp.RemoveReadyPlayer(player);
    }
    else if (strcasecmp(name, "player_team") == 0)
    {
        m_readyUp.Event(event);
    }
    else if (strcasecmp(name, "round_freeze_end") == 0)
    {
        m_state.SetFreezeTime(false);
    }
    else if (strcasecmp(name, "round_end") == 0)
    {
        m_state.SetRoundEnd(true);
    }
    else if (strcasecmp(name, "server_spawn") == 0)
    {
        m_state.SetGameAddress(event->GetString("address", ""), event->GetString("port", ""));
    }
}
