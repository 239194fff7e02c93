#pragma once
// The table of the plugin's settings: every ts_ variable and command the plugin registers, declared here
// once with what goes with it. The alias guard refuses an alias over any of them, the status report
// shows the variables marked for it, and tests hold the registered objects, the sample cfg/tesmar.cfg
// and the README's reference tables to this table.
#include <cstddef>
#include <string>

class ConVar;

enum PluginSettingFlags
{
    SETTING_COMMAND = 1 << 0,       // a console command; otherwise a variable
    SETTING_SAMPLE_CONFIG = 1 << 1, // written, at its default, into the sample configuration
};

struct PluginSetting
{
    const char* name;
    int flags;
    const char* defaultValue; // a variable's starting text; "" for a command
    // The variable's place in the status report's settings line (1 first, and so on without gaps; 0: not
    // shown there), and what precedes its text there.
    int statusPosition;
    const char* statusLabel;
    // Shown in place of an empty text in the status report (null: the empty text).
    const char* statusWhenEmpty;
};

// Every setting, in the order of the sample configuration and the README.
const PluginSetting* PluginSettingsBegin();
const PluginSetting* PluginSettingsEnd();

// The setting of that name (any letter case, as the engine matches names); null if none.
const PluginSetting* FindPluginSetting(const char* name);

// The plugin's own registered variable of that name, not one another module registered under it later;
// null when there is none (before registration, or after a refused load).
const ConVar* FindOwnVariable(const char* name);

// The status report's settings line: "ts_readyup_max: 10 / ... / ts_matchconfig: NONE \n", the variables
// marked for it in the order they are marked with.
std::string StatusSettingsLine();
