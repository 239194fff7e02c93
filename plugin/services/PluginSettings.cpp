/*
 * Defines the settings table and the lookups over it: the iteration bounds, a lookup by name, a
 * search for the plugin's own registered variable, and the status report's settings line.
 * StatusSettingsLine scans the table once for each status position. It reads each variable's live
 * text through FindOwnVariable, so the line shows the values as they are now, not the table's
 * defaults.
 */
#include "services/PluginSettings.h"

#include <strings.h>

#include "engine/EngineInterfaces.h"
#include "icvar.h"
#include "services/PluginState.h"
#include "tier1/convar.h"

namespace
{
// Status positions 1 through 8 are each used once, with no gap. StatusSettingsLine depends on
// this, because it stops at the first position no entry carries. ts_version and ts_status carry no
// flag, so they are neither commands nor written into the sample configuration.
const PluginSetting SETTINGS[] = {
    {"ts_active", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_warmode", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_bunnyfix", SETTING_SAMPLE_CONFIG, "1", 4, "ts_bunnyfix: ", nullptr},
    {"ts_crouchfix", SETTING_SAMPLE_CONFIG, "1", 5, "ts_crouchfix: ", nullptr},
    {"ts_antispeedhack", SETTING_SAMPLE_CONFIG, "1", 6, "ts_antispeedhack: ", nullptr},
    {"ts_checkviewangles", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_crashblock", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_antispam_max_cmds_per_sec", SETTING_SAMPLE_CONFIG, "5", 0, nullptr, nullptr},
    {"ts_dosprotect", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_ignoreplayerqueries", SETTING_SAMPLE_CONFIG, "0", 0, nullptr, nullptr},
    {"ts_deadvoice", SETTING_SAMPLE_CONFIG, "1", 7, "ts_deadvoice ", nullptr},
    {"ts_allowcashcalling", SETTING_SAMPLE_CONFIG, "1", 3, "ts_allowcashcalling: ", nullptr},
    {"ts_readyup_max", SETTING_SAMPLE_CONFIG, "10", 1, "ts_readyup_max: ", nullptr},
    {"ts_startmoney", SETTING_SAMPLE_CONFIG, "800", 2, "ts_startmoney: ", nullptr},
    {"ts_matchconfig", SETTING_SAMPLE_CONFIG, "", 8, "ts_matchconfig: ", "NONE"},
    {"ts_autorecord", SETTING_SAMPLE_CONFIG, "0", 0, nullptr, nullptr},
    {"ts_autoupdate", SETTING_SAMPLE_CONFIG, "1", 0, nullptr, nullptr},
    {"ts_version", 0, TESMAR_VERSION, 0, nullptr, nullptr},
    {"ts_status", 0, "1", 0, nullptr, nullptr},
    {"ts_authhost", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_players", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_readyup", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_lo3", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_ko3", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_kickt", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_kickct", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_kickspec", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_update", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_stats", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_netinfo", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_warnings", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_teamcash", SETTING_COMMAND, "", 0, nullptr, nullptr},
    {"ts_readylist", SETTING_COMMAND, "", 0, nullptr, nullptr},
};

} // namespace

const PluginSetting* PluginSettingsBegin()
{
    return SETTINGS;
}

const PluginSetting* PluginSettingsEnd()
{
    // One past the last entry, taken from the array's size, so a new row needs no count kept
    // elsewhere.
    return SETTINGS + sizeof(SETTINGS) / sizeof(SETTINGS[0]);
}

const PluginSetting* FindPluginSetting(const char* name)
{
    if (!name)
        return nullptr;
    for (const PluginSetting& setting : SETTINGS)
    {
        // The first match wins, so a duplicate name further down the table is never returned.
        if (strcasecmp(setting.name, name) == 0)
            return &setting;
    }
    return nullptr;
}

const ConVar* FindOwnVariable(const char* name)
{
    // ts_version is registered with the module's identifier; a variable of the same name that another
    // module registered carries that module's.
    if (!CvarIface || !ts_version.IsRegistered())
        return nullptr;
    // Only variables (IsCommand false) that carry ts_version's module identifier are candidates;
    // the name test then picks among the plugin's own.
    for (const ConCommandBase* entry = CvarIface->GetCommands(); entry; entry = entry->GetNext())
    {
        if (!entry->IsCommand() && entry->GetDLLIdentifier() == ts_version.GetDLLIdentifier() &&
            strcasecmp(entry->GetName(), name) == 0)
            return static_cast<const ConVar*>(entry);
    }
    return nullptr;
}

std::string StatusSettingsLine()
{
    std::string line;
    // Each pass scans the whole table for the entry with that position. The loop ends at the first
    // position no entry has, so a gap would hide every later position.
    for (int position = 1;; ++position)
    {
        const PluginSetting* setting = PluginSettingsBegin();
        while (setting != PluginSettingsEnd() && setting->statusPosition != position)
            ++setting;
        if (setting == PluginSettingsEnd())
            break;
        // A variable this module has not registered, or one looked up before registration, reads
        // as empty text.
        const ConVar* var = FindOwnVariable(setting->name);
        const char* text = var ? var->GetString() : "";
        // Example: ts_matchconfig with empty text shows as "ts_matchconfig: NONE". An empty
        // setting with no statusWhenEmpty shows its label followed by nothing.
        if (!text[0] && setting->statusWhenEmpty)
            text = setting->statusWhenEmpty;
        if (!line.empty())
            line += " / ";
        // Every entry given a position needs a non-null label, because the label is turned into a
        // std::string here.
        line += std::string(setting->statusLabel) + text;
    }
    // The space and newline are appended even when no entry is shown, which gives " \n".
    return line + " \n";
}
