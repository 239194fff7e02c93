/*
 * Holds server variables at fixed competition values. CvarLocker builds one CvarLock per
 * LOCK_TABLE row, and Init binds the locks valid for the running game to their variables. A bound
 * lock refuses a setter call whose clamped number differs from its value before the setter runs.
 * If a change still gets through, the change callback finds the lock by name through the
 * registered CvarLocker and sets the value back. Each refusal goes to the event log and, by the
 * lock's notice flags, to the console, the players' chat and the plugin log, but only while
 * Applies says the lock's condition holds.
 */
#include "protect/CvarLocker.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "services/EventLog.h"
#include "services/PluginState.h"
#include "icvar.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"

namespace
{
// The competition values. Every notice goes to the console, the players' chat and the log.
struct LockDef
{
    const char* name;
    float value;
    int gameFlags;
    lockWhen_t when;
};

// Rows whose game flags exclude the running game are built but never bound. LOCK_WHEN_WARMODE rows
// hold only while the plugin is active and ts_warmode is on.
const LockDef LOCK_TABLE[] = {
    {"sv_maxcmdrate", 66.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_maxupdaterate", 66.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_client_min_interp_ratio", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_client_max_interp_ratio", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_client_cmdrate_difference", 0.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_client_predict", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_pure_kick_clients", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"phys_timescale", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_WARMODE},
    {"sv_allow_wait_command", 0.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_allow_color_correction", 0.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_allow_voice_from_file", 0.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_allowupload", 0.0f, GAMEFLAGS_ALL, LOCK_WHEN_WARMODE},
    {"sv_allowminmodels", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"sv_consistency", 1.0f, GAMEFLAGS_ALL, LOCK_WHEN_ACTIVE},
    {"sv_disablefreezecam", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"sv_nostats", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"sv_nonemesis", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"sv_nomvp", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"sv_nowinpanel", 1.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"mp_ignore_round_win_conditions", 0.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
    {"mp_round_restart_delay", 5.0f, GAMEFLAGS_CSS, LOCK_WHEN_WARMODE},
};

const char LOCK_NOTICE_FORMAT[] = "\x03Tesmar:\x04 \"%s\" forced to %.1f\n";
} // namespace

CvarLock::CvarLock(const PluginState& state, EventLog& events, const char* name, float value, int gameFlags,
                   lockWhen_t when, int noticeFlags)
    : m_state(state), m_events(events), m_pszName(name), m_fValue(value), m_nGameFlags(gameFlags),
      m_nNoticeFlags(noticeFlags), m_when(when)
{
}

bool CvarLock::IsValidForGame(GameType game) const
{
    // Each game owns one bit: game 2 passes when the mask has 1 << 2 = 4 set. GAMEFLAGS_ALL passes
    // without any bit test.
    return m_nGameFlags == GAMEFLAGS_ALL || (m_nGameFlags & (1 << game)) != 0;
}

bool CvarLock::Init()
{
    // Without the variable m_pVar stays null, and Lock and OnSetText then return at once.
    ConVar* var = CvarIface ? CvarIface->FindVar(m_pszName) : nullptr;
    if (!var)
    {
        tsLog(true, "[Tesmar] Unable to lock cvar \"%s\"\n", m_pszName);
        return false;
    }
    m_pVar = var;
    // No callback while the value is first brought in line: that enforcement is silent.
    m_guard.SetChangeCallback(var, nullptr);
    Lock();
    // Installing runs the callback once with the current value, which finds nothing left to do.
    m_guard.SetChangeCallback(var, &CvarLock::OnCvarLockCvarChange);
    // Without it a change is still undone, after the engine has announced it.
    if (!m_setTextHook.Add(static_cast<IConVar*>(var), hook::PRE, this, &CvarLock::OnSetText))
        tsLog(true, "[Tesmar] Unable to hook the setter of cvar \"%s\": %s\n", m_pszName,
              hook::GetLastError());
    return true;
}

bool CvarLock::Applies() const
{
    switch (m_when)
    {
    case LOCK_WHEN_ACTIVE:
        return m_state.IsActive();
    case LOCK_WHEN_WARMODE:
        return m_state.IsActive() && ts_warmode.GetBool();
    case LOCK_ALWAYS:
    // An unknown condition counts as always in force.
    default:
        return true;
    }
}

bool CvarLock::Lock()
{
    if (!m_pVar || !Applies())
        return false;
    // The floats are compared exactly. Returning false for a variable already at the locked value
    // keeps callers from sending a notice.
    if (m_pVar->GetFloat() == m_fValue)
        return false;
    // Re-enters the change callback, which finds the locked value and stays quiet: one notice per change.
    m_pVar->SetValue(m_fValue);
    return true;
}

void CvarLock::OnSetText(const char* value)
{
    if (!m_pVar || !Applies())
        return;
    // The number the variable would hold: the engine reads the text's leading number and clamps it.
    float wanted = std::strtof(value ? value : "", nullptr);
    float bound = 0.0f;
    if (m_pVar->GetMin(bound) && wanted < bound)
        wanted = bound;
    if (m_pVar->GetMax(bound) && wanted > bound)
        wanted = bound;
    if (wanted == m_fValue)
        return;
    // Superseding keeps the engine's setter from running, so the variable keeps its current value.
    hook::SetResult(MRES_SUPERCEDE);
    Notice(value ? value : "");
}

void CvarLock::OnChange()
{
    // This is read before Lock overwrites it, so the notice reports the value that was refused,
    // not the forced one.
    const std::string refused = m_pVar ? m_pVar->GetString() : "";
    if (!Lock())
        return;
    Notice(refused);
}

void CvarLock::Notice(const std::string& refused)
{
    m_events.CommandEvent("forced_cvar", {{"protection", protection::CVAR_LOCK},
                                          {"cvar", m_pszName},
                                          {"value", refused},
                                          {"forced", m_pVar->GetString()}});
    char reason[TS_CHAT_LINE_LENGTH];
    // snprintf cuts the line at TS_CHAT_LINE_LENGTH, so a long variable name can shorten the
    // notice.
    std::snprintf(reason, sizeof(reason), LOCK_NOTICE_FORMAT, m_pszName, static_cast<double>(m_fValue));
    if (m_nNoticeFlags & LOGFLAGS_MSG)
        Msg("%s", reason);
    if (m_nNoticeFlags & LOGFLAGS_SERVER)
        Messaging::SendAllMessage(reason);
    if (m_nNoticeFlags & LOGFLAGS_TSLOG)
        tsLog(false, "%s", reason);
}

void CvarLock::UnHook()
{
    m_setTextHook.Remove();
    m_guard.Restore();
}

void CvarLock::OnCvarLockCvarChange(IConVar* var, const char* oldValue, float oldFloat)
{
    ConVar* changed = var ? static_cast<ConVar*>(var) : nullptr;
    // A call with unchanged text does nothing. This covers the run made while the callback is
    // installed and any set to the same text.
    if (!changed || IsSameConVarText(*changed, oldValue))
        return;
    CvarLocker* locker = ConsoleTarget<CvarLocker>::Get();
    // The first lock whose name matches ignoring case is taken. With no registered CvarLocker, or
    // no lock of that name, the change stands.
    if (CvarLock* lock = locker ? locker->getCvarLock(changed->GetName()) : nullptr)
        lock->OnChange();
}

CvarLocker::CvarLocker(const PluginState& state, EventLog& events) : m_state(state), m_events(events)
{
    m_locks.reserve(sizeof(LOCK_TABLE) / sizeof(LOCK_TABLE[0]));
    for (const LockDef& def : LOCK_TABLE)
        AddCvarLockD(def.name, def.value, def.gameFlags, def.when, LOGFLAGS_ALL);
}

void CvarLocker::AddCvarLockD(const char* name, float value, int gameFlags, lockWhen_t when, int noticeFlags)
{
    // A null name adds no lock.
    if (name)
        m_locks.push_back(
            std::make_unique<CvarLock>(m_state, m_events, name, value, gameFlags, when, noticeFlags));
}

void CvarLocker::Init()
{
    // Without the cvar interface no lock is bound, and later Lock calls do nothing.
    if (!CvarIface)
        return;
    for (auto& lock : m_locks)
    {
        // Locks for other games are never bound, so a game lacking their variable logs no failure.
        if (lock->IsValidForGame(currentGame))
            lock->Init();
    }
}

void CvarLocker::ReLockAll()
{
    // A lock never bound (its game lacks the variable) has nothing to set.
    for (auto& lock : m_locks)
        lock->Lock();
}

void CvarLocker::UnHookAll()
{
    for (auto& lock : m_locks)
        lock->UnHook();
}

CvarLock* CvarLocker::getCvarLock(const char* name)
{
    if (!name)
        return nullptr;
    for (auto& lock : m_locks)
    {
        // This is a linear scan where the first case-insensitive match wins; a null name returns
        // null before the scan.
        if (strcasecmp(lock->GetName(), name) == 0)
            return lock.get();
    }
    return nullptr;
}
