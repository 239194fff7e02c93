/*
 * Checks a fixed table of warning rules against the plugin state and the server variables. The
 * rules that hold become console reports, a join greeting and round-start chat lines. Every output
 * walks the same RULES array in order and filters it by grade, so within critical and then notices
 * the report follows table order. The rules are checked again on every call and nothing is cached,
 * so results follow the current variables and status.
 */
#include "services/ServerWarnings.h"

#include <cstdio>

#include "messaging/Messaging.h"
#include "services/PluginCommon.h"
#include "services/PluginState.h"
#include "tier0/icommandline.h"
#include "tier1/convar.h"

namespace
{
// How many seconds the join menu stays, as passed to SendSingleMenu.
const int WARNINGS_MENU_SECONDS = 10;

struct WarningRule
{
    bool critical;
    // The rules are lambdas without captures, so each converts to this plain function pointer.
    bool (*holds)(const PluginState& state);
    const char* line;       // in the ts_warnings report
    const char* roundStart; // the chat line at a round start in war mode; null for none
};

bool VacDisabled()
{
    // VAC counts as disabled only when -insecure was given and sv_lan is not on. A LAN server
    // without VAC raises no warning, and a null sv_lan pointer counts as off.
    return !ServerWarnings::IsSecureServer() && !(cvar_sv_lan && cvar_sv_lan->GetBool());
}

// In report order within each grade.
const WarningRule RULES[] = {
    {true, [](const PluginState&) { return cvar_sv_cheats && cvar_sv_cheats->GetBool(); },
     "-sv_cheats is active\n", "\x03Tesmar:\x04 Notice - sv_cheats Enabled\n"},
    {true, [](const PluginState&) { return cvar_sv_consistency && !cvar_sv_consistency->GetBool(); },
     "-sv_consistency is disabled\n", nullptr},
    {true, [](const PluginState& state) { return state.GetPure() != 1 && state.GetPure() != 2; },
     "-sv_pure is disabled\n", nullptr},
    {true, [](const PluginState& state) { return state.GetStatus() == TS_STATE_MODULE_CHECK_FAILED; },
     "-The Tesmar plugin module has become corrupted or has been modified\n", nullptr},
    {true, [](const PluginState& state) { return state.GetStatus() == TS_STATE_SERVER_MODIFIED; },
     "-The server has been modified in a way which may affect competitive play\n", nullptr},
    {true, [](const PluginState&) { return VacDisabled(); }, "-VAC has been disabled\n",
     "\x03WARNING:\x04 VAC has been disabled\n"},
    {false, [](const PluginState& state) { return state.GetPure() == 1; },
     "-sv_pure set to 1, the server is following a white-list (use command \"sv_pure\" to view)\n", nullptr},
    {false, [](const PluginState& state) { return state.GetStatus() == TS_STATE_NO_MODULE_INFO; },
     "-The last module scan was unable to retrieve module information!\n", nullptr},
    {false, [](const PluginState& state) { return state.GetStatus() == TS_STATE_SITE_UNREACHABLE; },
     "-The plugin is unable to contact the Tesmar site\n", nullptr},
};
} // namespace

bool ServerWarnings::IsSecureServer()
{
    ICommandLine* commandLine = CommandLine();
    // FindParm gives a nonzero index when the parameter is present. A missing command line counts
    // as secure.
    return !(commandLine && commandLine->FindParm("-insecure") != 0);
}

bool ServerWarnings::Exist(bool critical) const
{
    for (const WarningRule& rule : RULES)
    {
        // Stops at the first rule of that grade that holds.
        if (rule.critical == critical && rule.holds(m_state))
            return true;
    }
    return false;
}

void ServerWarnings::PrintTo(edict_t* entity) const
{
    const bool critical = Exist(true);
    const bool notice = Exist(false);
    if (!critical && !notice)
    {
        Messaging::PrintTo(entity, "[Tesmar] No issues identified\n");
        return;
    }
    // Critical first, then notices. Each grade's rules are checked again here, so a report checks
    // the table several times.
    for (const bool grade : {true, false})
    {
        if (!Exist(grade))
            continue;
        // A blank line comes before the notices only when a critical block was printed above them.
        if (!grade && critical)
            Messaging::PrintTo(entity, " \n");
        Messaging::PrintTo(entity, grade ? "Critical Warnings:\n" : "Notices (Non-Critical Issues):\n");
        for (const WarningRule& rule : RULES)
        {
            if (rule.critical == grade && rule.holds(m_state))
                Messaging::PrintTo(entity, rule.line);
        }
    }
}

void ServerWarnings::ShowTo(edict_t* entity) const
{
    const bool critical = Exist(true);
    const bool notice = Exist(false);
    if (!critical && !notice)
        return;
    // One chat line is sent. A critical rule picks it even when notices also hold.
    if (critical)
        Messaging::SendSingleMessage(
            entity, "\x03WARNING: Tesmar reported a critical issue! [\x01ts_warnings\x03]\n");
    else
        Messaging::SendSingleMessage(entity,
                                     "Notice: Protections may be weakened \x03 [\x01ts_warnings\x03]\n");

    Messaging::PrintTo(entity, "\n[Tesmar] ts_warnings output:\n");
    // The same entity is passed, so the report goes to this player's console.
    PrintTo(entity);
    Messaging::PrintTo(entity, " \n");

    char text[TS_MENU_TEXT_LENGTH];
    // snprintf cuts the menu at TS_MENU_TEXT_LENGTH - 1 characters; if the fixed text and the
    // version run longer, the menu's end is lost.
    std::snprintf(text, sizeof(text),
                  "->1.This server is protected by:\nTesmar Server Plugin [%s]\n \n->2.Configuration issues "
                  "identified\nReview \"ts_warnings\"\n \n->3.Console Commands:\nts_warnings (Show Warning "
                  "Information)\nts_help (Show All Commands)\nts_netinfo (View Rates)\n",
                  TESMAR_VERSION);
    Messaging::SendSingleMenu(entity, WARNINGS_MENU_SECONDS, text);
}

void ServerWarnings::AnnounceAtRoundStart() const
{
    for (const WarningRule& rule : RULES)
    {
        // Rules with no round-start line are skipped before holds is called, so only the sv_cheats
        // and VAC rules are checked here.
        if (rule.roundStart && rule.holds(m_state))
            Messaging::SendAllMessage(rule.roundStart);
    }
}
