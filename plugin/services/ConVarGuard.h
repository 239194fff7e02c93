#pragma once
// Holds every change the plugin makes to one console variable it does not own (an engine's or the game's):
// its change callback and flags. Restore() gives back exactly what was changed and nothing else, and
// runs again harmlessly; the destructor restores too, so no exit path can leave the engine calling into, or
// configured by, a library that is gone. Two guards on one variable must be restored newest first.
#include "tier1/convar.h"

class ConVarGuard
{
public:
    ConVarGuard() = default;
    ~ConVarGuard() { Restore(); }
    ConVarGuard(const ConVarGuard&) = delete;
    ConVarGuard& operator=(const ConVarGuard&) = delete;

    // Replaces the variable's change callback (null removes it); the first call remembers the one it had.
    // Like the engine's install, a non-null callback runs once at once.
    void SetChangeCallback(ConVar* var, FnChangeCallback_t callback);
    // Adds or clears flag bits; only bits that really changed are given back.
    void AddFlags(ConVar* var, int flags);
    void RemoveFlags(ConVar* var, int flags);

    // Gives back the callback and flags as they were before the first change; then holds nothing.
    void Restore();
    // The variable changes are held for; null when nothing is held.
    ConVar* GetVar() const { return m_pVar; }

private:
    // What was there before the first change of each kind.
    struct Held
    {
        bool callbackTaken = false;
        FnChangeCallback_t oldCallback = nullptr;
        int flagsAdded = 0;
        int flagsRemoved = 0;
    };

    // Binds the guard to a variable; a guard that held changes of another one gives those back first.
    void Bind(ConVar* var);

    ConVar* m_pVar = nullptr;
    Held m_held;
};
