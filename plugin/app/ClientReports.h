#pragma once
// What players get in their console: the client commands the plugin answers or swallows, the status,
// warnings and net-settings reports, and the greeting of a player who has finished connecting. Every
// report takes a null entity for the server console (and rcon).
#include "edict.h"
#include "iserverplugin.h"

class CashCalling;
class CCommand;
class Deadvoice;
class PlayerQueries;
class PluginState;
class ReadyUp;
class ServerWarnings;
class TSAuthManager;

class ClientReports
{
public:
    ClientReports(PluginState& state, PlayerQueries& players, ServerWarnings& warnings, ReadyUp& readyUp,
                  CashCalling& cashCalling, Deadvoice& deadvoice, TSAuthManager& authManager);
    ClientReports(const ClientReports&) = delete;
    ClientReports& operator=(const ClientReports&) = delete;

    // The server's tick rate, named in the greeting; known once the plugin has loaded.
    void SetTickRate(int tickRate) { m_iTickRate = tickRate; }

    // A client command: a report, a command the plugin swallows, or one for the dead-voice feature.
    PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args);
    // A player report typed at the server console: the report a player would get, or why not.
    void ServerConsoleReport(const CCommand& args);
    void DisplayServerStatus(edict_t* entity);
    void DisplayConsoleWelcomeMessage(edict_t* entity);
    void PrintNetInfo(edict_t* entity);
    void PrintClientCommands(edict_t* entity);
    // A player whose Steam ID has been validated: the auth host's lookup in war mode, the warnings and
    // the greeting.
    void BeginPlayerAuth(edict_t* entity);

private:
    void Print(edict_t* entity, const char* text);
    // Runs the report of a client command table entry for the entity (null: the server console); false
    // for an entry that is not a report.
    bool RunReport(int commandId, edict_t* entity);

    PluginState& m_state;
    PlayerQueries& m_players;
    ServerWarnings& m_warnings;
    ReadyUp& m_readyUp;
    CashCalling& m_cashCalling;
    Deadvoice& m_deadvoice;
    TSAuthManager& m_authManager;
    int m_iTickRate = 0;
};
