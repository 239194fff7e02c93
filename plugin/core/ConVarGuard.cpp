/*
 * Records what it changes on one console variable (flags added or cleared, its min and max, its
 * change callback), and Restore puts back what was there before the first change. Each setter
 * binds the variable first, and binding a different one restores the previous variable, so a guard
 * holds changes on at most one variable at a time. Every setter ignores a null variable.
 */
#include "core/ConVarGuard.h"

void ConVarGuard::Bind(ConVar* var)
{
    if (m_pVar != var)
    {
        Restore();
        m_pVar = var;
    }
}

void ConVarGuard::SetChangeCallback(ConVar* var, FnChangeCallback_t callback)
{
    if (!var)
        return;
    Bind(var);
    // Only the first callback replaced is kept, so after several installs Restore gives back the
    // one that was there before the guard.
    if (!m_bCallbackTaken)
    {
        m_fnOldCallback = var->GetChangeCallback();
        m_bCallbackTaken = true;
    }
    var->InstallChangeCallback(callback);
}

void ConVarGuard::AddFlags(ConVar* var, int flags)
{
    if (!var)
        return;
    Bind(var);
    // Only bits not already set count as ours. With flags 0b0100 and a request of 0b0110, newBits
    // is 0b0010; if we had cleared that bit earlier, it leaves m_nFlagsRemoved instead of joining
    // m_nFlagsAdded.
    const int newBits = flags & ~var->GetFlags();
    // A bit we cleared earlier and now set again is back as it was: nothing left to give back.
    const int wereCleared = newBits & m_nFlagsRemoved;
    m_nFlagsRemoved &= ~wereCleared;
    m_nFlagsAdded |= newBits & ~wereCleared;
    var->AddFlags(flags);
}

void ConVarGuard::RemoveFlags(ConVar* var, int flags)
{
    if (!var)
        return;
    Bind(var);
    // This mirrors AddFlags: a cleared bit that we had added simply stops being ours, and any
    // other cleared bit is recorded so that Restore sets it again.
    const int clearedBits = flags & var->GetFlags();
    const int wereOurs = clearedBits & m_nFlagsAdded;
    m_nFlagsAdded &= ~wereOurs;
    m_nFlagsRemoved |= clearedBits & ~wereOurs;
    var->RemoveFlags(flags);
}

void ConVarGuard::RememberMin()
{
    // This reads m_pVar, so callers bind first. The bound is read once, before the first change,
    // and later changes keep that first value.
    if (!m_bMinTaken)
    {
        m_bHadMin = m_pVar->GetMin(m_fOldMin);
        m_bMinTaken = true;
    }
}

void ConVarGuard::RememberMax()
{
    if (!m_bMaxTaken)
    {
        m_bHadMax = m_pVar->GetMax(m_fOldMax);
        m_bMaxTaken = true;
    }
}

void ConVarGuard::SetMin(ConVar* var, float value)
{
    if (!var)
        return;
    Bind(var);
    RememberMin();
    var->SetMin(value);
}

void ConVarGuard::SetMax(ConVar* var, float value)
{
    if (!var)
        return;
    Bind(var);
    RememberMax();
    var->SetMax(value);
}

void ConVarGuard::RemoveMin(ConVar* var)
{
    if (!var)
        return;
    Bind(var);
    RememberMin();
    var->RemoveMin();
}

void ConVarGuard::RemoveMax(ConVar* var)
{
    if (!var)
        return;
    Bind(var);
    RememberMax();
    var->RemoveMax();
}

void ConVarGuard::Restore()
{
    ConVar* var = m_pVar;
    if (!var)
        return;
    // Cleared first: the callback given back runs at once and may reach code that asks this guard again.
    m_pVar = nullptr;

    if (m_bMinTaken)
    {
        if (m_bHadMin)
            var->SetMin(m_fOldMin);
        else
            var->RemoveMin();
    }
    if (m_bMaxTaken)
    {
        if (m_bHadMax)
            var->SetMax(m_fOldMax);
        else
            var->RemoveMax();
    }
    var->RemoveFlags(m_nFlagsAdded);
    var->AddFlags(m_nFlagsRemoved);
    if (m_bCallbackTaken)
        var->InstallChangeCallback(m_fnOldCallback);

    m_bCallbackTaken = false;
    m_fnOldCallback = nullptr;
    m_nFlagsAdded = 0;
    m_nFlagsRemoved = 0;
    m_bMinTaken = m_bHadMin = false;
    m_bMaxTaken = m_bHadMax = false;
    m_fOldMin = m_fOldMax = 0.0f;
}
