#pragma once
// Server console variables held at competition values. Each lock watches its variable's text setter, so a
// change by the console, rcon or a configuration file is refused before the value moves while the lock
// applies, with one notice; nobody is told of a change that never happened. The change callback it also
// takes over undoes any change that reached the variable another way.
#include <memory>
#include <vector>

#include "services/ConVarGuard.h"
#include "services/ConsoleTarget.h"
#include "services/PluginCommon.h"
#include "hook/hook.h"
#include "tier1/convar.h"

class ConVar;
class IConVar;
class EventLog;
class PluginState;

// When a lock applies.
enum lockWhen_t
{
    LOCK_ALWAYS = 0,
    LOCK_WHEN_ACTIVE = 1,
    LOCK_WHEN_WARMODE = 2, // active and ts_warmode on
};

// One locked engine or game variable.
class CvarLock
{
public:
    CvarLock(const PluginState& state, EventLog& events, const char* name, float value, int gameFlags,
             lockWhen_t when, int noticeFlags);

    // Finds the variable and takes over its change callback; false (logged) when the game lacks it.
    bool Init();
    // Sets the variable to the locked value when the lock applies and the value differs; true if it did.
    bool Lock();
    // Lock(), and the notice to every destination of the notice flags if something was undone.
    void OnChange();
    // Gives the variable its previous change callback back (idempotent).
    void UnHook();
    bool IsValidForGame(GameType game) const;

    const char* GetName() const { return m_pszName; }

    // Installed as the change callback of every locked variable.
    static void OnCvarLockCvarChange(IConVar* var, const char* oldValue, float oldFloat);

private:
    // The engine's console, rcon and configuration files set a variable by text through this entry.
    using SetTextDecl = hook::Declare<static_cast<void (IConVar::*)(const char*)>(&IConVar::SetValue)>;

    bool Applies() const;
    // Before the variable takes the text: refused, with the notice, when the lock applies and the text
    // reads as another value.
    void OnSetText(const char* value);
    // The notice and the logged event of one refused or undone value.
    void Notice(const std::string& refused);

    const PluginState& m_state;
    EventLog& m_events;
    const char* m_pszName;
    float m_fValue;
    ConVar* m_pVar = nullptr; // null until Init finds the variable
    int m_nGameFlags;
    int m_nNoticeFlags;
    lockWhen_t m_when;
    ConVarGuard m_guard;
    hook::Handle<SetTextDecl> m_setTextHook;
};

class CvarLocker
{
public:
    // Every value forced back goes to the engine's log with who set it.
    CvarLocker(const PluginState& state, EventLog& events);

    void AddCvarLockD(const char* name, float value, int gameFlags, lockWhen_t when, int noticeFlags);
    // Binds every lock valid for the running game; needs the engine's cvar interface.
    void Init();
    // Brings every variable whose lock applies now back to its value, without notice.
    void ReLockAll();
    // Gives back every change callback taken; safe to call again and on a locker never bound.
    void UnHookAll();
    // The first lock of that name (case-insensitive), or null.
    CvarLock* getCvarLock(const char* name);

private:
    const PluginState& m_state;
    EventLog& m_events;
    ConsoleTarget<CvarLocker> m_consoleTarget{this};
    std::vector<std::unique_ptr<CvarLock>> m_locks;
};
