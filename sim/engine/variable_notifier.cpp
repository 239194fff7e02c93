/*
 * Turns each change of a notify-flagged variable into a server_cvar game event, a log line and a
 * chat line for each connected client that is not fake. The registry's global callback is a plain
 * function, so the constructor stores this instance in a file-level pointer that OnChange reads.
 * The destructor removes the callback and clears the pointer only if it still names this instance.
 */
#include "variable_notifier.h"

#include "client_table.h"
#include "console.h"
#include "engine_log.h"
#include "events.h"

namespace sim
{

namespace
{
VariableNotifier* s_notifier = nullptr;
}

VariableNotifier::VariableNotifier(Console& console, ClientTable& clients, GameEventManager& events,
                                   EngineLog& log)
    : m_console(console), m_clients(clients), m_events(events), m_log(log)
{
    s_notifier = this;
    m_console.Registry().InstallGlobalChangeCallback(&VariableNotifier::OnChange);
}

VariableNotifier::~VariableNotifier()
{
    m_console.Registry().RemoveGlobalChangeCallback(&VariableNotifier::OnChange);
    if (s_notifier == this)
        s_notifier = nullptr;
}

void VariableNotifier::OnChange(IConVar* var, const char*, float)
{
    if (s_notifier && var && var->IsFlagSet(FCVAR_NOTIFY))
        s_notifier->Announce(var->GetName());
}

void VariableNotifier::Announce(const std::string& name)
{
    // Announce works from the name alone, so a name the console cannot find announces nothing.
    ConVar* var = m_console.FindVar(name);
    if (!var)
        return;
    const std::string value = NotifiedValue(*var);
    GameEvent event("server_cvar");
    event.Set("cvarname", name).Set("cvarvalue", value);
    m_events.Fire(event);
    m_log.Print("server_cvar: \"" + name + "\" \"" + value + "\"");
    for (auto& client : m_clients)
        if (client->connected && !client->fake)
            client->Show(MessageKind::CHAT, "Server cvar \"" + name + "\" changed to " + value + "\n");
}

} // namespace sim
