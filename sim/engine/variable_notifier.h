#pragma once
// Changes of variables flagged notify, as the engine makes them known: the "server_cvar" game event,
// the log line 'server_cvar: "name" "value"', and every player told in chat
// 'Server cvar "name" changed to value'. The flag is read at the change: a variable whose flag was
// removed (a plugin hides some) changes silently. A protected variable's value is never shown.
#include "tier1/convar.h"

#include <string>

namespace sim
{

class ClientTable;
class Console;
class EngineLog;
class GameEventManager;

class VariableNotifier
{
public:
    // Watches every change through the registry's global change callback, until destroyed. One at a
    // time (the callback is a plain function).
    VariableNotifier(Console& console, ClientTable& clients, GameEventManager& events, EngineLog& log);
    ~VariableNotifier();
    VariableNotifier(const VariableNotifier&) = delete;
    VariableNotifier& operator=(const VariableNotifier&) = delete;

private:
    static void OnChange(IConVar* var, const char* oldValue, float oldFloat);
    void Announce(const std::string& name);

    Console& m_console;
    ClientTable& m_clients;
    GameEventManager& m_events;
    EngineLog& m_log;
};

} // namespace sim
