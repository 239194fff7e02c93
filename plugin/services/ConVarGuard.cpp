#include "services/ConVarGuard.h"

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
    if (!m_held.callbackTaken)
    {
        m_held.oldCallback = var->GetChangeCallback();
        m_held.callbackTaken = true;
    }
    var->InstallChangeCallback(callback);
}

void ConVarGuard::AddFlags(ConVar* var, int flags)
{
    if (!var)
        return;
    Bind(var);
    const int newBits = flags & ~var->GetFlags();
    // A bit we cleared earlier and now set again is back as it was: nothing left to give back.
    const int wereCleared = newBits & m_held.flagsRemoved;
    m_held.flagsRemoved &= ~wereCleared;
    m_held.flagsAdded |= newBits & ~wereCleared;
    var->AddFlags(flags);
}

void ConVarGuard::RemoveFlags(ConVar* var, int flags)
{
    if (!var)
        return;
    Bind(var);
    const int clearedBits = flags & var->GetFlags();
    const int wereOurs = clearedBits & m_held.flagsAdded;
    m_held.flagsAdded &= ~wereOurs;
    m_held.flagsRemoved |= clearedBits & ~wereOurs;
    var->RemoveFlags(flags);
}

void ConVarGuard::Restore()
{
    ConVar* var = m_pVar;
    if (!var)
        return;
    // Emptied before anything is given back: the callback given back runs at once and may reach code that
    // uses this guard again.
    const Held held = m_held;
    m_pVar = nullptr;
    m_held = Held();

    var->RemoveFlags(held.flagsAdded);
    var->AddFlags(held.flagsRemoved);
    if (held.callbackTaken)
        var->InstallChangeCallback(held.oldCallback);
}
