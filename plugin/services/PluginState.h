#pragma once
// What the plugin is in at the moment, as the features read it: the active switch, the round's phase, the
// sv_pure level, the server's address, the client issuing the current command, and the status number.
// The plugin object sets it from the engine's callbacks; features read it (and the command hooks keep the
// pure level).
#include <string>

#include "services/ConsoleTarget.h"
#include "services/PluginCommon.h"
#include "tier1/convar.h"

// ts_status: its description at the console (the variable's name typed alone, over rcon too) names what
// the number means now, not only the legend of all numbers.
// A variable only the plugin sets (by number). A text from the console, rcon or a configuration file is
// refused with a console line before anything changes, so the engine announces no change to anybody.
class ReadOnlyConVar : public ConVar
{
public:
    using ConVar::ConVar;
    using ConVar::SetValue;
    void SetValue(const char* pValue) override;
};

class StatusConVar : public ReadOnlyConVar
{
public:
    using ReadOnlyConVar::ReadOnlyConVar;
    const char* GetHelpText() const override;

private:
    mutable std::string m_help;
};

// Hidden where declared too, as in engine_globals.h.
#pragma GCC visibility push(hidden)
extern ReadOnlyConVar ts_version;
extern ConVar ts_active;
extern StatusConVar ts_status;
extern ConVar ts_warmode;
#pragma GCC visibility pop

// Status text shown for a status number; "Error" outside 0..8.
const char* TsStateText(int state);

// What the root does when an admin flips one of the plugin's switches; ts_status the state keeps itself.
class ISwitchListener
{
public:
    virtual void OnActiveChange() = 0;
    // ts_warmode changed (or was set again: the old text tells).
    virtual void OnWarModeChange(const char* oldValue) = 0;

protected:
    ~ISwitchListener() = default;
};

class PluginState
{
public:
    PluginState() = default;
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    // The change callbacks of ts_active and ts_warmode go to the listener (none: nothing happens).
    void SetSwitchListener(ISwitchListener* listener) { m_listener = listener; }
    void OnActiveChange();
    void OnWarModeChange(const char* oldValue);
    // ts_status reads 0 while inactive and the status number otherwise; an admin's value does not stay.
    void OnStatusChange();

    bool IsActive() const { return m_bActive; }
    // The flag alone: the plugin object's SetActive does what goes with switching.
    void SetActiveFlag(bool active) { m_bActive = active; }

    bool IsFreezeTime() const { return m_bFreezeTime; }
    bool IsRoundEnd() const { return m_bRoundEnd; }
    void SetFreezeTime(bool freezeTime) { m_bFreezeTime = freezeTime; }
    void SetRoundEnd(bool roundEnd) { m_bRoundEnd = roundEnd; }

    int GetPure() const { return m_iPure; }
    void SetPure(int pure) { m_iPure = pure; }
    // The current level has been activated, so players may be on the server; false from level end until
    // the next activation, and before the first.
    bool IsLevelStarted() const { return m_bLevelStarted; }
    void SetLevelStarted(bool started) { m_bLevelStarted = started; }

    std::string GetGameIP() const { return m_gameIP; }
    std::string GetGamePort() const { return m_gamePort; }
    // From the level's "server_spawn"; a port appended to the address is dropped.
    void SetGameAddress(const char* address, const char* port);

    // Client index of the command being executed, as the engine last announced it.
    int GetCommandIndex() const { return m_iCommandClient; }
    void SetCommandIndex(int index) { m_iCommandClient = index; }

    // The status number (TSState), kept while ts_status reads 0 for an inactive plugin.
    TSState GetStatus() const { return m_status; }
    // Records a new status number; a downloaded or downloading update is kept over a lesser report.
    // ts_status follows while the plugin is active.
    void changeTsState(TSState state);

private:
    bool m_bActive = true;
    bool m_bFreezeTime = false;
    bool m_bRoundEnd = false;
    int m_iPure = 0;
    bool m_bLevelStarted = false;
    std::string m_gameIP = "unknown";
    std::string m_gamePort = "unknown";
    int m_iCommandClient = 0;
    TSState m_status = TS_STATE_OK;
    ISwitchListener* m_listener = nullptr;
    ConsoleTarget<PluginState> m_consoleTarget{this};
};
