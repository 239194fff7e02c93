// The plugin's commands in front of the engine's alias, sv_pure, ent_create and ent_fire: their
// arguments come from configuration files, admins and (for ent_create and ent_fire) clients. Each record
// runs one of them, so an input can reach nothing else; its arguments are the record's text, with line
// ends and ';' taken out (they would start another command).
// Input: records separated by NUL bytes; the first byte picks the command and who issues it.
#include <strings.h>

#include "fuzz_check.h"
#include "sim_host.h"

namespace
{
int g_alice = 0;

struct Issue
{
    const char* command;
    bool byClient;
};
const Issue ISSUES[] = {{"alias", false},    {"sv_pure", false},   {"ent_create", false},
                        {"ent_fire", false}, {"ent_create", true}, {"ent_fire", true}};

// Names no alias may take while the plugin is active (a few of those it guards).
const char* const GUARDED_NAMES[] = {"ts_active", "ts_warmode", "sv_pure",
                                     "sv_cheats", "exec",       "rcon_password"};
const char* const BLOCKED_CLASSES[] = {"point_servercommand", "point_clientcommand", "logic_timer"};

size_t CountActions(sim::TestServer& s, const char* command)
{
    size_t count = 0;
    for (const sim::EngineAction& action : s.Actions())
        count += action.command == command ? 1 : 0;
    return count;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    // Aliases stay for the next inputs, and each one makes the alias lookup longer.
    options.inputsPerServer = 500;
    fuzz::StartServer(options, argc, argv).Command("sv_cheats 1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzz::BeginInput())
    {
        g_alice = 0;
        fuzz::Server().Command("sv_cheats 1");
    }
    sim::TestServer& s = fuzz::Server();
    fuzz::Input input(data, size);
    while (!input.Empty())
    {
        const Issue& issue = ISSUES[input.Byte() % (sizeof(ISSUES) / sizeof(ISSUES[0]))];
        std::string arguments = input.Until('\0');
        for (char& c : arguments)
            if (c == ';' || c == '\n' || c == '\r')
                c = ' ';
        const std::string line = std::string(issue.command) + " " + arguments;
        CCommand tokens;
        tokens.Tokenize(line.c_str());
        const bool clientFires = issue.byClient && std::string(issue.command) == "ent_fire";
        const size_t fires = clientFires ? CountActions(s, "ent_fire") : 0;
        const size_t creates = s.Actions().size();
        if (issue.byClient)
            s.ClientCommand(fuzz::EnsurePlayer(g_alice, "alice", 2), line);
        else
            s.Command(line);

        const bool active = s.Var("ts_active") == "1";
        if (active && clientFires)
            FUZZ_CHECK(CountActions(s, "ent_fire") == fires, "no client fires entity inputs while active");
        if (active && issue.byClient && std::string(issue.command) == "ent_create")
            for (size_t i = creates; i < s.Actions().size(); ++i)
                for (const char* blocked : BLOCKED_CLASSES)
                    FUZZ_CHECK(strcasecmp(tokens.Arg(1), blocked) != 0 ||
                                   s.Actions()[i].command != "ent_create",
                               "no client creates an entity that runs commands while active");
        if (active && std::string(issue.command) == "alias")
            for (const char* guarded : GUARDED_NAMES)
                FUZZ_CHECK(!s.Engine().GetConsole().HasAlias(guarded), "no alias shadows a guarded name");
    }
    s.AdvanceTicks(1);
    return 0;
}
