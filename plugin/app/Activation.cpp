/*
 * Reacts to the ts_active, ts_warmode and sv_cheats switches and carries out what each flip
 * entails. SetActive records the new flag first, then either kicks everyone, re-locks the locked
 * variables, switches the features on and sets the tags, or announces the shutdown (unless
 * unloading), switches the features off, ends ready-up and the on-three sequence and clears the
 * tags. ConfigureServerCvars installs the sv_cheats watch through a static pointer and records
 * every flag change in a guard, one per variable; RestoreServerCvars undoes them in reverse order
 * and must run before the library goes away. ForceLevelSettings runs at each level activation
 * while active.
 */
#include "app/Activation.h"

#include <cstdio>
#include <strings.h>
#include <utility>

#include "eiface.h"
#include "icvar.h"
#include "iplayerinfo.h"
#include "match/FileChecker.h"
#include "match/OnThreeSystem.h"
#include "match/ReadyUp.h"
#include "messaging/Messaging.h"
#include "protect/CvarLocker.h"
#include "services/KickQueue.h"
#include "services/SvTagsAccessor.h"
#include "tier0/platform.h"

// The flag bits that make a server variable visible to clients.
static const int CVAR_VISIBLE_FLAGS = FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_SPONLY;

// Passed as the display time to Messaging::SendAllMenu by ShowAllRemovalMenu.
static const int REMOVAL_MENU_SECONDS = 6;

// ConfigureServerCvars strips the client-visible flags from each of these; a name the engine does
// not know is skipped.
static const char* const HIDDEN_CVARS[] = {
    "coop",
    "deathmatch",
    "mp_teamlist",
    "mp_allowNPCs",
    "r_AirboatViewDampenDamp",
    "r_AirboatViewDampenFreq",
    "r_AirboatViewZHeight",
    "r_JeepViewDampenDamp",
    "r_JeepViewDampenFreq",
    "r_JeepViewZHeight",
    "r_VehicleViewDampen",
    "tf_arena_max_streak",
    "tf_arena_preround_time",
    "tf_arena_round_time",
    "tf_arena_usequeue",
};

// ConfigureServerCvars adds FCVAR_NOTIFY to each of these; unknown names are skipped.
static const char* const ANNOUNCED_CVARS[] = {
    "sv_consistency", "tv_delay",   "host_framerate", "mp_buytime",    "mp_forcecamera",   "mp_startmoney",
    "sv_minrate",     "sv_maxrate", "sv_mincmdrate",  "sv_maxcmdrate", "sv_minupdaterate", "sv_maxupdaterate",
};

// The engine's change callback carries no instance: the one that set the watch is the one told, and the
// watch goes with it.
static Activation* s_svCheatsWatcher = nullptr;

// Holds only references, so every object passed in must outlive this instance.
Activation::Activation(PluginState& state, KickQueue& kickQueue, SvTagsAccessor& svTags,
                       CvarLocker& cvarLocker, ReadyUp& readyUp, OnThreeSystem& onThree,
                       FileChecker& fileChecker, SwitchFeatures switchFeatures)
    : m_state(state), m_kickQueue(kickQueue), m_svTags(svTags), m_cvarLocker(cvarLocker), m_readyUp(readyUp),
      m_onThree(onThree), m_fileChecker(fileChecker), m_switchFeatures(std::move(switchFeatures))
{
}

Activation::~Activation()
{
    // Clears the static only if it still points here, so the watch of a newer instance is left in
    // place.
    if (s_svCheatsWatcher == this)
        s_svCheatsWatcher = nullptr;
}

void Activation::OnActiveChange()
{
    // Nothing happens when the plugin's flag already matches the variable, e.g. after LevelInit
    // has copied it without SetActive.
    if (m_state.IsActive() == ts_active.GetBool())
        return;
    tsLog(false, "ts_active changed now \"%s\"\n", ts_active.GetString());
    SetActive(ts_active.GetBool());
}

void Activation::OnWarModeChange(const char* oldValue)
{
    if (!m_state.IsActive())
        return;
    // A write that leaves the text as it was, judged by IsSameConVarText, neither kicks nor
    // changes tags.
    if (IsSameConVarText(ts_warmode, oldValue))
        return;
    Messaging::SendAllMessage("\x03Tesmar:\x04 War Mode changed, Removing all players\n");
    tsLog(false, "Tesmar: ts_warmode changed, Removing all players\n");
    m_kickQueue.KickAllPlayers("ts_warmode changed, retry your connection to the server", true, "ts_warmode");
    if (ts_warmode.GetBool())
    {
        // Entering war mode re-applies the locked values before the tag is announced; leaving it
        // ends any ready-up.
        m_cvarLocker.ReLockAll();
        m_svTags.AddTag(TAG_TSWARMODE);
    }
    else
    {
        m_readyUp.Complete(false);
        m_svTags.RemoveTag(TAG_TSWARMODE);
    }
}

// The engine's callback receives no object, so it is routed through the static; it does nothing
// once the static has been cleared by RestoreServerCvars or the destructor.
static void onSvCheatsChange(IConVar* var, const char* oldValue, float oldFloat)
{
    if (s_svCheatsWatcher)
        s_svCheatsWatcher->OnSvCheatsChange(oldValue);
}

void Activation::OnSvCheatsChange(const char* oldValue)
{
    // cvar_sv_cheats stays null until Load's lookup has run.
    if (!m_state.IsActive() || !cvar_sv_cheats)
        return;
    // Only a change to disabled kicks players; switching cheats on passes silently.
    if (IsSameConVarText(*cvar_sv_cheats, oldValue) || cvar_sv_cheats->GetBool())
        return;
    Messaging::SendAllMessage("\x03Tesmar:\x04 sv_cheats changed - now Disabled, Removing all players\n");
    tsLog(false, "Tesmar: sv_cheats 1->0, Removing all players\n");
    m_kickQueue.KickAllPlayers("sv_cheats is now disabled, retry your connection to the server", true,
                               "sv_cheats");
}

void Activation::SetActive(bool active)
{
    // A repeated call with the current value does nothing, so no second round of kicks.
    if (active == m_state.IsActive())
        return;
    // Stored before anything else so that ConfigureSvTags and the features see the new state.
    m_state.SetActiveFlag(active);
    // ts_status shows the status number while active and 0 while off.
    ts_status.SetValue(active ? static_cast<int>(m_state.GetStatus()) : 0);

    if (active)
    {
        Messaging::SendAllMessage("\x03Tesmar:\x04 Active Mode, Removing All Players!\n");
        tsLog(false, "Tesmar: ts_active 1, Removing all players\n");
        // The kicks come first, so the re-locked variables and switched features apply only to
        // players who reconnect.
        m_kickQueue.KickAllPlayers("Tesmar is now active, retry your connection to the server", true,
                                   "ts_active");
        m_cvarLocker.ReLockAll();
        m_switchFeatures(true);
        ConfigureSvTags();
        return;
    }

    // Unload has made its own announcement already.
    if (!m_bUnloading)
    {
        Messaging::SendAllHintMessage("TESMAR HAS BEEN DISABLED");
        for (int i = 0; i < 3; ++i)
            Messaging::SendAllMessage("\x03Tesmar:\x04 WARNING Tesmar has been deactivated!\n");
        ShowAllRemovalMenu(false);
    }
    m_switchFeatures(false);
    m_readyUp.Complete(false);
    m_onThree.Stop();
    // The flag is already off here, so this removes all four tags.
    ConfigureSvTags();
}

void Activation::ConfigureServerCvars()
{
    // Held by a guard: the engine must never call into this library once it is gone.
    s_svCheatsWatcher = this;
    // The static is set before the callback is registered, so the first change already finds its
    // target.
    m_svCheatsGuard.SetChangeCallback(cvar_sv_cheats, onSvCheatsChange);
    for (const char* name : HIDDEN_CVARS)
        MakeCvarHidden(name);
    for (const char* name : ANNOUNCED_CVARS)
        MakeCvarNotify(name);
}

void Activation::RestoreServerCvars()
{
    // Restores in reverse order of adjustment; a std::deque keeps references to existing guards
    // valid while new ones are appended.
    for (auto guard = m_adjustedCvars.rbegin(); guard != m_adjustedCvars.rend(); ++guard)
        guard->Restore();
    m_adjustedCvars.clear();
    m_svCheatsGuard.Restore();
    // Cleared only after the guard has been restored, so no callback can reach an object that is
    // being torn down.
    s_svCheatsWatcher = nullptr;
}

// Linear search, so each variable has exactly one guard however many flag changes it receives.
ConVarGuard& Activation::GuardOf(ConVar* var)
{
    for (ConVarGuard& guard : m_adjustedCvars)
    {
        if (guard.GetVar() == var)
            return guard;
    }
    return m_adjustedCvars.emplace_back();
}

void Activation::MakeCvarNotify(const char* name)
{
    // Skipped when the cvar interface is missing or the name is unknown.
    if (ConVar* var = CvarIface ? CvarIface->FindVar(name) : nullptr)
        GuardOf(var).AddFlags(var, FCVAR_NOTIFY);
}

void Activation::MakeCvarHidden(const char* name)
{
    if (ConVar* var = CvarIface ? CvarIface->FindVar(name) : nullptr)
        GuardOf(var).RemoveFlags(var, CVAR_VISIBLE_FLAGS);
}

void Activation::ForceCurrentMap()
{
    // Runs only in war mode and only with the engine and a map name available.
    if (!ts_warmode.GetBool() || !gpGlobals || !gpGlobals->mapname || !engine)
        return;
    // For a map name such as de_dust2 the path becomes maps/de_dust2.bsp.
    const std::string path = std::string("maps/") + gpGlobals->mapname + ".bsp";
    engine->ForceExactFile(path.c_str());
    Msg("[Tesmar] Forcing map: \"%s\"\n", path.c_str());
}

void Activation::ShowAllRemovalMenu(bool unloaded)
{
    Messaging::SendAllMenu(REMOVAL_MENU_SECONDS, unloaded ? "[Tesmar] Has been disabled (unloaded)\n"
                                                          : "[Tesmar] Has been disabled (ts_active 0)\n");
}

void Activation::WarnAllPlayersInactive()
{
    if (!engine || !gpGlobals)
        return;
    // Client edicts occupy indices 1 through maxClients; index 0 is the world.
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (IsHumanClient(entity))
        {
            engine->ClientPrintf(entity,
                                 "\n*\n* [Tesmar] Warning: Tesmar is installed on this server, but is "
                                 "currently NOT Active!\n*\n\n");
        }
    }
}

void Activation::ConfigureSvTags()
{
    // While active, tags are only added; the pure tag is chosen by the stored pure level, 1 or 2,
    // with no tag for any other value.
    if (m_state.IsActive())
    {
        m_svTags.AddTag(TAG_TESMAR);
        if (ts_warmode.GetBool())
            m_svTags.AddTag(TAG_TSWARMODE);
        if (m_state.GetPure() == 1)
            m_svTags.AddTag(TAG_SVPURE1);
        else if (m_state.GetPure() == 2)
            m_svTags.AddTag(TAG_SVPURE2);
        return;
    }
    // While inactive, every tag the plugin might have set is removed.
    m_svTags.RemoveTag(TAG_TESMAR);
    m_svTags.RemoveTag(TAG_TSWARMODE);
    m_svTags.RemoveTag(TAG_SVPURE1);
    m_svTags.RemoveTag(TAG_SVPURE2);
}

void Activation::ForceLevelSettings()
{
    // The file checker runs first in both modes.
    m_fileChecker.OnServerActivate();
    if (ts_warmode.GetBool())
    {
        ForceCurrentMap();
        // War mode always forces pure 2; otherwise only a level of 0 or above 2 is raised, so 1
        // and 2 are left as set. ServerExecute runs the queued command immediately.
        engine->ServerCommand("sv_pure 2\n");
        engine->ServerExecute();
    }
    else if (m_state.GetPure() == 0 || m_state.GetPure() > 2)
    {
        engine->ServerCommand("sv_pure 2\n");
        engine->ServerExecute();
    }
}
