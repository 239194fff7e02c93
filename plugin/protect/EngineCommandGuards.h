#pragma once
// Commands of the plugin's own that stand in front of four engine and game commands of the same name:
// registered after the engine's, each receives every invocation of its name, decides, and passes it on to
// the engine's command unchanged or swallows it.
#include "services/ConsoleTarget.h"
#include "services/EventLog.h"
#include "tier1/convar.h"

class KickQueue;
class PluginState;
class SvTagsAccessor;

// A console command registered in front of the engine's command of the same name.
class CServerCommandHook : public ConCommand
{
public:
    // Finds the engine's command of this name (reported on the console, or logged as a warning when it
    // is missing), then registers this one in front of it.
    void Init() override;

    // The engine's command, or null when none was found.
    ConCommand* GetUnderlying() const { return m_pUnderlying; }
    // Hands the invocation to the engine's command; nothing happens without one.
    void PassOn(const CCommand& command);

protected:
    CServerCommandHook(const char* name, const char* help, int flags) : ConCommand(name, help, flags) {}

private:
    ConCommand* m_pUnderlying = nullptr;
};

// "alias": refuses aliases that would shadow a security command.
class CAliasHook : public CServerCommandHook
{
public:
    CAliasHook();
    void Dispatch(const CCommand& command) override;
};

// "sv_pure": keeps the plugin's record of the pure level, refuses lowering it to 0 while active, and
// empties the server when the level changes.
class CPureHook : public CServerCommandHook
{
public:
    CPureHook();
    void Dispatch(const CCommand& command) override;
};

// "ent_create": refuses entity classes that run commands, when a client asks while active.
class CEntCreateHook : public CServerCommandHook
{
public:
    CEntCreateHook();
    void Dispatch(const CCommand& command) override;
};

// "ent_fire": refused to every client while active.
class CEntFireHook : public CServerCommandHook
{
public:
    CEntFireHook();
    void Dispatch(const CCommand& command) override;
};

// What the command hooks read and change of the plugin, owned by the plugin object. The four command
// objects are registered with the module's other commands and reach it through its ConsoleTarget.
class EngineCommandGuards
{
public:
    EngineCommandGuards(PluginState& state, SvTagsAccessor& tags, KickQueue& kicks, EventLog& events)
        : m_state(state), m_tags(tags), m_kicks(kicks), m_events(events)
    {
    }

    // The plugin is active and the command comes from a client (ent_create and ent_fire refuse those).
    bool ClientCommandWhileActive() const;
    // sv_pure's decision on one invocation; passes it on to the engine's command or swallows it.
    void PureDispatch(CPureHook& hook, const CCommand& command);
    // A refused invocation goes to the engine's log with who asked and what.
    void LogRefusal(const char* protection, const CCommand& command, const LogProperties& details = {});

private:
    PluginState& m_state;
    SvTagsAccessor& m_tags;
    KickQueue& m_kicks;
    EventLog& m_events;
    ConsoleTarget<EngineCommandGuards> m_consoleTarget{this};
};

// True when an alias of that name (any letter case) is refused.
bool IsProtectedAliasName(const char* name);
