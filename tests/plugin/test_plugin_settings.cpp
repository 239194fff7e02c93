// The table of the plugin's settings against what the plugin registers, the sample configuration and the
// README's reference tables: a setting added, removed or given another default in one place and not in
// the table fails here, with the name.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "services/PluginSettings.h"
#include "tier1/tier1.h"
#include "vstdlib/cvar.h"

namespace
{
// Registry that ConVar_Register fills with every variable and command in this test binary.
CCvar g_registry;

// Hands out the registry only under CVAR_INTERFACE_VERSION, with returnCode left untouched, so
// ConnectTier1Libraries finds the registry through it.
void* RegistryFactory(const char* name, int* returnCode)
{
    return std::string(name) == CVAR_INTERFACE_VERSION ? &g_registry : nullptr;
}

// What the registry holds for one setting: whether it is a command, and its default, which is
// empty for commands.
struct Declared
{
    bool command;
    std::string defaultValue;
};

// A missing file yields empty text. The sample configuration test then reports each marked setting
// as missing, and the README test finds no rows.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Name to entry for the plugin's settings table. A name listed twice is reported as a failure, and
// emplace keeps its first entry.
std::map<std::string, const PluginSetting*> Table()
{
    std::map<std::string, const PluginSetting*> table;
    for (const PluginSetting* setting = PluginSettingsBegin(); setting != PluginSettingsEnd(); ++setting)
        EXPECT_TRUE(table.emplace(setting->name, setting).second) << "twice in the table: " << setting->name;
    return table;
}

// Every ts_ variable and command the plugin's objects register, as the engine's registry sees them.
std::map<std::string, Declared> Registered()
{
    // Cached so that registration runs once per test process, not once per test.
    static std::map<std::string, Declared> registered;
    if (registered.empty())
    {
        CreateInterfaceFn factory = RegistryFactory;
        EXPECT_TRUE(ConnectTier1Libraries(&factory, 1));
        ConVar_Register(0, nullptr);
        for (const ConCommandBase* entry = g_registry.GetCommands(); entry; entry = entry->GetNext())
        {
            const std::string name = entry->GetName();
            // Prefix test: only names starting with "ts_" are compared.
            if (name.rfind("ts_", 0) != 0)
                continue;
            const bool command = entry->IsCommand();
            // Commands carry no default and are stored with "".
            registered[name] = {command, command ? "" : static_cast<const ConVar*>(entry)->GetDefault()};
        }
    }
    return registered;
}
} // namespace

// Checks both directions: every registered ts_ name must be in the table with the same command
// flag and default, and every table entry must be registered exactly once.
TEST(PluginSettings, TableHoldsExactlyWhatThePluginRegisters)
{
    const auto table = Table();
    const auto registered = Registered();
    ASSERT_FALSE(registered.empty());
    for (const auto& [name, declared] : registered)
    {
        const auto entry = table.find(name);
        if (entry == table.end())
        {
            ADD_FAILURE() << name << " is registered but not in the settings table";
            continue;
        }
        EXPECT_EQ(declared.command, (entry->second->flags & SETTING_COMMAND) != 0) << name;
        EXPECT_EQ(declared.defaultValue, entry->second->defaultValue) << name;
    }
    for (const auto& [name, setting] : table)
        EXPECT_EQ(1u, registered.count(name)) << name << " is in the settings table but not registered";
}

TEST(PluginSettings, SampleConfigSetsEveryMarkedVariableAtItsDefault)
{
    std::map<std::string, std::string> written;
    std::istringstream lines(ReadFile(TESMAR_SAMPLE_CONFIG));
    // Captures the name, then either a quoted value or one unquoted token. For example, 'ts_x "1
    // 2"' gives "1 2" and "ts_x 5" gives "5". Any other line must be blank or a // comment.
    const std::regex assignment(R"re(^(ts_[a-z0-9_]+) +(?:"([^"]*)"|(\S+))\s*$)re");
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch match;
        if (std::regex_match(line, match, assignment))
            written[match[1]] = match[2].matched ? match[2].str() : match[3].str();
        else
            EXPECT_TRUE(line.empty() || line.rfind("//", 0) == 0) << "a line that is no setting: " << line;
    }
    const auto table = Table();
    for (const auto& [name, setting] : table)
    {
        // A setting without SETTING_SAMPLE_CONFIG must be absent from the file. A marked one must
        // be present and equal to its default.
        if (!(setting->flags & SETTING_SAMPLE_CONFIG))
            EXPECT_EQ(0u, written.count(name)) << name << " is not for the sample configuration";
        else if (written.count(name) == 0)
            ADD_FAILURE() << name << " is missing from the sample configuration";
        else
            EXPECT_EQ(setting->defaultValue, written[name]) << name;
    }
    for (const auto& [name, value] : written)
        EXPECT_EQ(1u, table.count(name)) << name << " is in the sample configuration but not a setting";
}

TEST(PluginSettings, ReadmeDocumentsEverySettingAndEveryVariableDefault)
{
    const std::string readme = ReadFile(TESMAR_README);
    // The first cell of a reference table's row names one or more settings, a command with its arguments.
    const std::regex row(R"(^\| ([^|]*`ts_[^|]*) \| ([^|]*) \|)");
    // A name ends at a backtick or a space, so a cell such as "`ts_cmd <id>`" still documents
    // ts_cmd.
    const std::regex named(R"(`(ts_[a-z0-9_]+)[` ])");
    std::map<std::string, std::string> documented; // name -> the row's second cell
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch cells;
        if (!std::regex_search(line, cells, row))
            continue;
        const std::string first = cells[1];
        for (std::sregex_iterator it(first.begin(), first.end(), named), end; it != end; ++it)
            documented.emplace((*it)[1], cells[2]);
    }
    for (const auto& [name, setting] : Table())
    {
        const auto entry = documented.find(name);
        if (entry == documented.end())
        {
            ADD_FAILURE() << name << " has no row in the README's reference tables";
            continue;
        }
        if (!(setting->flags & SETTING_COMMAND))
        {
            // An empty default is expected to be written "(empty)". Commands only need a row,
            // since their second cell is not checked.
            const std::string shown = *setting->defaultValue ? setting->defaultValue : "(empty)";
            EXPECT_EQ(shown, entry->second) << name << "'s default in the README";
        }
    }
}
