#pragma once
// The engine's console registry: every console variable and command of every module lives in one linked
// list that the engine owns. Modules hand their objects in (tier1's ConVar_Register) and look the engine's
// own objects up here.
#include "tier1/convar.h"

#define CVAR_INTERFACE_VERSION "VEngineCvar004"

class ICvar
{
public:
    // A fresh identifier for one module's objects, so that module can later be removed as a whole.
    virtual CVarDLLIdentifier_t AllocateDLLIdentifier() = 0;

    // Puts the object at the head of the list, where it shadows any earlier object of the same name.
    // Refused (false) for null, a nameless object, or an object that is already registered.
    virtual bool RegisterConCommand(ConCommandBase* pCommandBase) = 0;
    // Takes one object out of the list; an earlier object of the same name is found again.
    virtual void UnregisterConCommand(ConCommandBase* pCommandBase) = 0;
    // Takes out every object registered under that module identifier.
    virtual void UnregisterConCommands(CVarDLLIdentifier_t id) = 0;

    // The newest object of that name (case-insensitive), or null.
    virtual ConCommandBase* FindCommandBase(const char* pName) = 0;
    virtual const ConCommandBase* FindCommandBase(const char* pName) const = 0;
    // As FindCommandBase, but null unless the object found is a variable.
    virtual ConVar* FindVar(const char* pName) = 0;
    virtual const ConVar* FindVar(const char* pName) const = 0;
    // As FindCommandBase, but null unless the object found is a command.
    virtual ConCommand* FindCommand(const char* pName) = 0;
    virtual const ConCommand* FindCommand(const char* pName) const = 0;

    // First object of the list, newest first; continue with ConCommandBase::GetNext() until null.
    virtual ConCommandBase* GetCommands() = 0;
    virtual const ConCommandBase* GetCommands() const = 0;

    // Callbacks the engine runs after every real change of any variable, after the variable's own
    // callback (how the host announces changes of FCVAR_NOTIFY variables).
    virtual void InstallGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    virtual void RemoveGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    // Called by tier1 after a variable changed; runs the global callbacks in installation order.
    virtual void CallGlobalChangeCallbacks(ConVar* pVar, const char* pOldString, float flOldValue) = 0;

protected:
    ~ICvar() = default;
};

// This module's connection to the engine's registry; set by ConnectTier1Libraries.
extern ICvar* g_pCVar;
