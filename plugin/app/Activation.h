#pragma once
// The two switches that decide how much of the plugin is in force (ts_active, ts_warmode), what goes
// with flipping them (the players removed, the features switched, the tags and the pure level), the
// sv_cheats watch, and the server variable adjustments made at load.
#include <deque>
#include <functional>

#include "services/ConVarGuard.h"
#include "services/PluginState.h"

class CvarLocker;
class FileChecker;
class KickQueue;
class OnThreeSystem;
class ReadyUp;
class SvTagsAccessor;

class Activation : public ISwitchListener
{
public:
    // Switches every feature to the state handed in, in the root's order.
    using SwitchFeatures = std::function<void(bool active)>;

    Activation(PluginState& state, KickQueue& kickQueue, SvTagsAccessor& svTags, CvarLocker& cvarLocker,
               ReadyUp& readyUp, OnThreeSystem& onThree, FileChecker& fileChecker,
               SwitchFeatures switchFeatures);
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

    // Switches the plugin on or off with everything that goes with it; nothing when already so.
    void SetActive(bool active);
    // Unload has made its own announcement: switching off says nothing more.
    void SetUnloading(bool unloading) { m_bUnloading = unloading; }
    // The change callbacks of ts_active, ts_warmode and sv_cheats (with the text it had before).
    void OnActiveChange() override;
    void OnWarModeChange(const char* oldValue) override;
    void OnSvCheatsChange(const char* oldValue);

    // At load: watches sv_cheats, hides the variables of other games and announces the match settings.
    // RestoreServerCvars gives all of it back, newest first.
    void ConfigureServerCvars();
    void RestoreServerCvars();
    // At level activation while active: the forced files, the map and the pure level.
    void ForceLevelSettings();
    // The server's tags for the current switches.
    void ConfigureSvTags();
    void ShowAllRemovalMenu(bool unloaded);
    void WarnAllPlayersInactive();

private:
    void ForceCurrentMap();
    void MakeCvarNotify(const char* name);
    void MakeCvarHidden(const char* name);
    // The guard holding the changes to a server variable (a new one for a variable not yet changed).
    ConVarGuard& GuardOf(ConVar* var);

    PluginState& m_state;
    KickQueue& m_kickQueue;
    SvTagsAccessor& m_svTags;
    CvarLocker& m_cvarLocker;
    ReadyUp& m_readyUp;
    OnThreeSystem& m_onThree;
    FileChecker& m_fileChecker;
    SwitchFeatures m_switchFeatures;
    bool m_bUnloading = false;
    // The sv_cheats watcher, and the flags hidden or announced on other server variables.
    ConVarGuard m_svCheatsGuard;
    std::deque<ConVarGuard> m_adjustedCvars;
};
