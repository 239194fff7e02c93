/*
 * Answers the console commands players type and prints the reports behind them. Client commands
 * are matched case-insensitively against CLIENT_COMMANDS. RunReport runs the seven report entries,
 * and the remaining entries are swallowed, with spectating withheld from players who have no team
 * yet. The same table serves four server-console commands through the global instance, with a null
 * entity standing for the console. BeginPlayerAuth is the entry point for a validated player: in
 * war mode it hands the player to the auth host (or announces them), shows warnings where they
 * apply, then prints the greeting and status.
 */
#include "app/ClientReports.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "app/Tesmar.h"
#include "match/CashCalling.h"
#include "match/Deadvoice.h"
#include "match/ReadyUp.h"
#include "net/TSAuthManager.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "services/ServerWarnings.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "services/PluginSettings.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

// Frames the greeting above and below.
static const char* const RULE_LINE = "==============================================================\n";

namespace
{
// The first seven values are reports that RunReport handles; CMD_SPECTATE and CMD_IGNORERAD are
// only intercepted.
enum ClientCommandId
{
    CMD_STATUS,
    CMD_NETINFO,
    CMD_READYLIST,
    CMD_TEAMCASH,
    CMD_WARNINGS,
    CMD_PLAYERS,
    CMD_HELP,
    CMD_SPECTATE,
    CMD_IGNORERAD,
};

struct ClientCommandEntry
{
    const char* name;
    ClientCommandId id;
    const char* help; // shown by ts_help; null for commands the plugin only swallows
};

// Matched in order, case-insensitively; all of them only while the plugin is active.
const ClientCommandEntry CLIENT_COMMANDS[] = {
    {"ts_status", CMD_STATUS, "Show the server's protection status and settings"},
    {"ts_netinfo", CMD_NETINFO, "Show every player's network settings"},
    {"ts_readylist", CMD_READYLIST, "Show who is ready during ready-up"},
    {"ts_teamcash", CMD_TEAMCASH, "Show your team's cash during freeze time"},
    {"ts_warnings", CMD_WARNINGS, "Show Warning Information"},
    {"ts_players", CMD_PLAYERS, "Show the players known to the league auth host"},
    {"ts_help", CMD_HELP, "Show All Commands"},
    {"spec_mode", CMD_SPECTATE, nullptr},
    {"spec_next", CMD_SPECTATE, nullptr},
    {"spec_prev", CMD_SPECTATE, nullptr},
    {"ignorerad", CMD_IGNORERAD, nullptr},
};

// The null-tolerant readers let a report print when a variable was never found, such as tv_delay
// without SourceTV.
const char* CvarText(const ConVar* var)
{
    return var ? var->GetString() : "";
}

int CvarInt(const ConVar* var)
{
    return var ? var->GetInt() : 0;
}

float CvarFloat(const ConVar* var)
{
    return var ? var->GetFloat() : 0.0f;
}

// A null value from the engine becomes "", so atoi and atof read 0 and printf always gets a valid
// string.
const char* ClientValue(int index, const char* name)
{
    const char* value = engine->GetClientConVarValue(index, name);
    return value ? value : "";
}
} // namespace

// The player reports an admin can also run at the server console or over rcon (ts_status is a variable,
// whose description names its meaning; ts_players belongs to the auth host manager).
static void ServerConsoleReportCommand(const CCommand& args)
{
    // Console commands receive no object, so the call goes through the global instance.
    g_tesmar.Reports().ServerConsoleReport(args);
}

// Each of these four names also exists in CLIENT_COMMANDS, which ServerConsoleReport matches
// against to choose the report.
static ConCommand ts_netinfo_command("ts_netinfo", ServerConsoleReportCommand,
                                     "Shows every player's network settings");
static ConCommand ts_warnings_command("ts_warnings", ServerConsoleReportCommand,
                                      "Shows the configuration issues players are warned about");
static ConCommand ts_teamcash_command("ts_teamcash", ServerConsoleReportCommand,
                                      "Shows both teams' cash during freeze time");
static ConCommand ts_readylist_command("ts_readylist", ServerConsoleReportCommand,
                                       "Shows who is ready during ready-up");

ClientReports::ClientReports(PluginState& state, PlayerQueries& players, ServerWarnings& warnings,
                             ReadyUp& readyUp, CashCalling& cashCalling, Deadvoice& deadvoice,
                             TSAuthManager& authManager)
    : m_state(state), m_players(players), m_warnings(warnings), m_readyUp(readyUp),
      m_cashCalling(cashCalling), m_deadvoice(deadvoice), m_authManager(authManager)
{
}

// A null entity prints to the server console.
void ClientReports::Print(edict_t* entity, const char* text)
{
    Messaging::PrintTo(entity, text);
}

void ClientReports::ServerConsoleReport(const CCommand& args)
{
    if (!m_state.IsActive())
    {
        Msg("[Tesmar] Plugin must be active to run this command! (ts_active)\n");
        return;
    }
    for (const ClientCommandEntry& entry : CLIENT_COMMANDS)
    {
        // The null entity sends the output to the console; a matched entry that is not a report
        // returns false, and the loop then finds nothing more.
        if (strcasecmp(args.Arg(0), entry.name) == 0 && RunReport(entry.id, nullptr))
            return;
    }
}

bool ClientReports::RunReport(int commandId, edict_t* entity)
{
    switch (commandId)
    {
    case CMD_STATUS:
        DisplayServerStatus(entity);
        return true;
    case CMD_NETINFO:
        PrintNetInfo(entity);
        return true;
    case CMD_READYLIST:
        m_readyUp.PrintReadyList(entity);
        return true;
    case CMD_TEAMCASH:
        m_cashCalling.CallCash(entity);
        return true;
    case CMD_WARNINGS:
        m_warnings.PrintTo(entity);
        return true;
    case CMD_PLAYERS:
        m_authManager.PrintAuthedPlayers(entity);
        return true;
    case CMD_HELP:
        PrintClientCommands(entity);
        return true;
    default:
        return false;
    }
}

PLUGIN_RESULT ClientReports::ClientCommand(edict_t* entity, const CCommand& args)
{
    const char* name = args.Arg(0);
    // A free or missing edict is passed on untouched.
    if (!entity || entity->IsFree())
        return PLUGIN_CONTINUE;
    // Dead-voice commands with an argument are handled before the active check, so they work while
    // the plugin is off.
    if ((strcasecmp(name, "vban") == 0 || strcasecmp(name, "VModEnable") == 0) && args.ArgC() > 1)
        return m_deadvoice.ClientCommand(name, entity, args);
    if (!m_state.IsActive())
        return PLUGIN_CONTINUE;

    for (const ClientCommandEntry& entry : CLIENT_COMMANDS)
    {
        if (strcasecmp(name, entry.name) != 0)
            continue;
        // Any matched report is swallowed after it runs.
        if (RunReport(entry.id, entity))
            return PLUGIN_STOP;
        switch (entry.id)
        {
        case CMD_SPECTATE:
        {
            // Players not yet on a team must not look around the map before choosing a side.
            IPlayerInfo* info = playerinfomanager ? playerinfomanager->GetPlayerInfo(entity) : nullptr;
            // Only a real player (not SourceTV) whose team is still UNDEFINED_TEAM is blocked; if
            // the player info is missing, the command goes through.
            const bool unassigned =
                info && info->IsPlayer() && !info->IsHLTV() && info->GetTeamIndex() == UNDEFINED_TEAM;
            return unassigned ? PLUGIN_STOP : PLUGIN_CONTINUE;
        }
        case CMD_IGNORERAD:
            // ignorerad is refused with a notice.
            Print(entity, "[Tesmar] Tesmared Command\n");
            break;
        default:
            break;
        }
        // Every other matched entry that is not a report, including ignorerad, is swallowed.
        return PLUGIN_STOP;
    }
    return PLUGIN_CONTINUE;
}

void ClientReports::PrintClientCommands(edict_t* entity)
{
    Print(entity, "\n[Tesmar] Console Commands:\n");
    for (const ClientCommandEntry& entry : CLIENT_COMMANDS)
    {
        // Entries without help text are left out of the listing.
        if (!entry.help)
            continue;
        char line[TS_LIST_ROW_LENGTH];
        // The command name is padded to 13 columns, and snprintf truncates any row longer than
        // TS_LIST_ROW_LENGTH.
        std::snprintf(line, sizeof(line), " %-13s %s\n", entry.name, entry.help);
        Print(entity, line);
    }
}

void ClientReports::DisplayServerStatus(edict_t* entity)
{
    char line[TS_REPORT_LINE_LENGTH];

    Print(entity, "\nTesmar WarMode: ");
    Print(entity, ts_warmode.GetBool() ? "ENABLED\n" : "DISABLED\n");

    // Prints both the status number and its text.
    std::snprintf(line, sizeof(line), "\nTesmar Status (%d): %s\n", static_cast<int>(m_state.GetStatus()),
                  TsStateText(m_state.GetStatus()));
    Print(entity, line);

    // sv_pure comes from the plugin's stored pure level, not from the variable.
    std::snprintf(
        line, sizeof(line),
        "\nImportant Server Cvars:\n sv_cheats: %s\n sv_pure: %i\n sv_consistency: %s\n tv_delay: %s\n",
        CvarText(cvar_sv_cheats), m_state.GetPure(), CvarText(cvar_sv_consistency), CvarText(cvar_tv_delay));
    Print(entity, line);

    std::snprintf(
        line, sizeof(line),
        "\nServer Net Settings:\n sv_minrate %s \t sv_maxrate %s\n sv_mincmdrate %s \t sv_maxcmdrate %s\n "
        "sv_minupdaterate %s \t sv_maxupdaterate %s\n",
        CvarText(cvar_sv_minrate), CvarText(cvar_sv_maxrate), CvarText(cvar_sv_mincmdrate),
        CvarText(cvar_sv_maxcmdrate), CvarText(cvar_sv_minupdaterate), CvarText(cvar_sv_maxupdaterate));
    Print(entity, line);

    std::snprintf(line, sizeof(line), "\nTesmar Settings:\n %s", StatusSettingsLine().c_str());
    Print(entity, line);

    // An auth host prints its alias or URL, marked Known only when an alias exists.
    if (m_authManager.IsAuthHostSet())
    {
        std::snprintf(line, sizeof(line), " ts_authhost: \"%s\" (%s)\n",
                      m_authManager.GetAuthAliasOrURL().c_str(),
                      m_authManager.HasAlias() ? "Known" : "UNKNOWN");
    }
    else
    {
        std::snprintf(line, sizeof(line), " ts_authhost: NONE\n");
    }
    Print(entity, line);
}

void ClientReports::DisplayConsoleWelcomeMessage(edict_t* entity)
{
    // Only connected players get the greeting; the null console entity is not handled here.
    if (!m_players.IsPlayerAndConnected(entity))
        return;
    char text[TS_REPORT_LINE_LENGTH];
    // The tick rate is 0 until SetTickRate has run during load.
    std::snprintf(text, sizeof(text),
                  "\n%sThis server is protected by Tesmar %s Server Plugin\n\nRecognised Console Commands: "
                  "'ts_status' / 'ts_netinfo' / 'ts_players' / 'ts_warnings'%s\n\nServer Tickrate: %i\n",
                  RULE_LINE, TESMAR_VERSION, " / 'ts_teamcash'", m_iTickRate);
    Print(entity, text);
    DisplayServerStatus(entity);
    std::snprintf(text, sizeof(text), "%s\n", RULE_LINE);
    Print(entity, text);
}

void ClientReports::PrintNetInfo(edict_t* entity)
{
    if (!engine || !gpGlobals)
        return;
    char line[TS_REPORT_LINE_LENGTH];
    std::snprintf(line, sizeof(line),
                  "\nTesmar Client Net Settings:\n%-4s | %-26s | %-12s | %-13s | %-6s | %-4s | %-2s\n", "UID",
                  "Name", "Steam ID", "Rate/Cmd/Upd", "Interp", "Pred", "LC");
    Print(entity, line);

    // The server's limits are read once for the whole table; a missing variable reads 0, which
    // turns off each limit whose test needs a positive value.
    const int maxRate = CvarInt(cvar_sv_maxrate);
    const int minRate = CvarInt(cvar_sv_minrate);
    const int minUpdate = CvarInt(cvar_sv_minupdaterate);
    const int maxUpdate = CvarInt(cvar_sv_maxupdaterate);
    const int minCmd = CvarInt(cvar_sv_mincmdrate);
    const int maxCmd = CvarInt(cvar_sv_maxcmdrate);
    const int cmdDifference = CvarInt(cvar_sv_client_cmdrate_difference);
    const float minInterp = CvarFloat(cvar_sv_client_min_interp_ratio);
    const float maxInterp = CvarFloat(cvar_sv_client_max_interp_ratio);
    const int serverPredict = CvarInt(cvar_sv_client_predict);

    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* client = engine->PEntityOfEntIndex(i);
        if (!IsHumanClient(client))
            continue;
        const int userId = engine->GetPlayerUserId(client);
        const std::string steamId = ShortSteamId(client);

        const int index = engine->IndexOfEdict(client);
        int rate = std::atoi(ClientValue(index, "rate"));
        int cmdRate = std::atoi(ClientValue(index, "cl_cmdrate"));
        int updateRate = std::atoi(ClientValue(index, "cl_updaterate"));
        double interp = std::atof(ClientValue(index, "cl_interp_ratio"));
        int predict = std::atoi(ClientValue(index, "cl_predict"));

        // The limits the server itself applies to a client's settings, in the server's order.
        if (maxRate > 0 && rate > maxRate)
            rate = maxRate;
        // E.g. with sv_maxrate 30000 and sv_minrate 5000, a client rate of 500 is raised to 1000
        // here and then to 5000 below, while 100000 is cut to 30000 above.
        if (rate < 1000 && maxRate > rate)
            rate = 1000;
        if (minRate > 0)
        {
            // The 1048576 cap applies only when sv_minrate is positive.
            if (rate > 1048576)
                rate = 1048576;
            if (minRate > rate)
                rate = minRate;
        }
        if (minUpdate > updateRate)
            updateRate = minUpdate;
        if (maxUpdate < updateRate)
            updateRate = maxUpdate;
        // The cmd rate is held within the update rate plus or minus the difference: with update
        // 66, difference 0 and cmd 100, it becomes 66.
        if (cmdDifference >= 0 && minCmd > 0)
        {
            if (updateRate + cmdDifference < cmdRate)
                cmdRate = updateRate + cmdDifference;
            else if (updateRate - cmdDifference > cmdRate)
                cmdRate = updateRate - cmdDifference;
        }
        if (minCmd > cmdRate)
            cmdRate = minCmd;
        if (maxCmd < cmdRate && minCmd > 0)
            cmdRate = maxCmd;
        // Whatever the server limits allow, the result is held between 10 and 100.
        if (cmdRate <= 9)
            cmdRate = 10;
        else if (cmdRate > 100)
            cmdRate = 100;
        // An interp min ratio of -1 leaves the client's ratio untouched.
        if (minInterp != -1.0f)
        {
            if (interp > maxInterp)
                interp = maxInterp;
            if (minInterp > interp)
                interp = minInterp;
        }
        // The server's prediction setting overrides the client's only when it is 0 or 1; any other
        // value keeps the client's.
        if (serverPredict == 1)
            predict = 1;
        else if (serverPredict == 0)
            predict = 0;

        // Lag compensation is printed as the client's raw text, with no clamping.
        std::snprintf(line, sizeof(line), "#%-3d | %-26s | %-12s | %-5i/%-3i/%-3i | %-6.2f | %-4i | %-2s\n",
                      userId, ClientValue(index, "name"), steamId.c_str(), rate, cmdRate, updateRate, interp,
                      predict, ClientValue(index, "cl_lagcompensation"));
        Print(entity, line);
    }
}

void ClientReports::BeginPlayerAuth(edict_t* entity)
{
    // Only connected players are handled, and only while the plugin is active.
    if (!m_players.IsPlayerAndConnected(entity) || !m_state.IsActive())
        return;
    if (ts_warmode.GetBool())
    {
        // In war mode the player is sent to the auth host for lookup, or announced when no host is
        // set.
        if (m_authManager.IsAuthHostSet())
            m_authManager.AddPlayerToAuth(entity);
        else
            AnnouncePlayer(entity);
    }
    // Warnings are shown in war mode or on a server marked as modified; the greeting always
    // follows.
    if (ts_warmode.GetBool() || m_state.GetStatus() == TS_STATE_SERVER_MODIFIED)
        m_warnings.ShowTo(entity);
    DisplayConsoleWelcomeMessage(entity);
}
