#include "sim_host.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fuzz
{

namespace
{
std::unique_ptr<sim::TestServer> g_server;
HostOptions g_options;
int g_inputs = 0;
std::vector<char*> g_arguments;

// Ends the process, loads or unloads code, or points the plugin at a host of the input's choosing.
const char* const REMOVED_COMMANDS[] = {"quit", "exit", "plugin_load", "plugin_unload", "ts_authhost"};

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz host: %s\n", what.c_str());
    std::abort();
}

// Unloads the plugin while its library is still whole: registered after it was loaded, this runs before
// the library's own static destructors at exit.
void ShutDown()
{
    g_server.reset();
}

// libFuzzer reads the coverage counters of every module it has seen after each input, so the plugin must
// stay mapped when its server goes. Every server of the run shares one game directory and so loads the
// same file: the loader hands back the library still mapped, and libFuzzer sees one set of counters for
// the whole run. (A copy per server would add a set of counters per server, each counted as new coverage,
// and leave every copy mapped.) The plugin meets what an engine's plugin_unload and plugin_load do to a
// library that stays mapped, which it must survive anyway.
std::string g_gameDir;

void RemoveGameDir()
{
    if (!g_gameDir.empty())
        std::filesystem::remove_all(g_gameDir);
}

std::string SharedGameDir()
{
    if (!g_gameDir.empty())
        return g_gameDir;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-game-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        Fail("cannot make a game directory from " + pattern);
    g_gameDir = pattern;
    if (std::atexit(RemoveGameDir) != 0)
        Fail("cannot register the game directory's removal at exit");
    return g_gameDir;
}

void KeepModulesLoadedFrom(const std::string& directory)
{
    struct Search
    {
        std::string directory;
        std::vector<std::string> paths;
    } search{directory + "/", {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            Search* search = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).rfind(search->directory, 0) == 0)
                search->paths.push_back(info->dlpi_name);
            return 0;
        },
        &search);
    for (const std::string& path : search.paths)
        if (!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            Fail("cannot keep " + path + " loaded: " + dlerror());
}

void AddFuzzerFlag(int* argc, char*** argv, const char* flag)
{
    if (!argc || !argv)
        return;
    g_arguments.assign(*argv, *argv + *argc);
    g_arguments.push_back(const_cast<char*>(flag));
    g_arguments.push_back(nullptr);
    *argc += 1;
    *argv = g_arguments.data();
}

sim::TestServer& Start(const HostOptions& options)
{
    g_server.reset();
    sim::ServerProfile profile;
    profile.rconPort = options.rconPassword.empty() ? -1 : 0;
    if (!options.plugin.empty())
        profile.gameDir = SharedGameDir();
    if (options.maxPlayers > 0)
        profile.maxPlayers = options.maxPlayers;
    g_server.reset(new sim::TestServer(profile));
    sim::TestServer& s = *g_server;
    if (!s.IsReady())
        Fail("the server did not start: " + s.Error());
    if (!options.plugin.empty() && !s.LoadPlugin(options.plugin))
        Fail("the plugin did not load: " + s.ConsoleOutput());
    KeepModulesLoadedFrom(s.GameDir());
    s.AdvanceTicks(1);
    ICvar& registry = s.Engine().GetConsole().Registry();
    for (const char* name : REMOVED_COMMANDS)
        if (ConCommandBase* command = registry.FindCommandBase(name))
            registry.UnregisterConCommand(command);
    if (!options.rconPassword.empty())
        s.Command("rcon_password " + options.rconPassword);
    // After every load: the library loaded last has the latest static destructors.
    if (!options.plugin.empty() && std::atexit(ShutDown) != 0)
        Fail("cannot register the shutdown at exit");
    return s;
}
} // namespace

sim::TestServer& StartServer(const HostOptions& options, int* argc, char*** argv)
{
    g_options = options;
    AddFuzzerFlag(argc, argv, "-detect_leaks=0");
    return Start(options);
}

bool BeginInput()
{
    if (g_options.inputsPerServer <= 0 || ++g_inputs < g_options.inputsPerServer)
        return false;
    g_inputs = 0;
    Start(g_options);
    return true;
}

sim::TestServer& Server()
{
    if (!g_server)
        Fail("no server started");
    return *g_server;
}

int EnsurePlayer(int& slot, const std::string& name, int team)
{
    const sim::ClientRecord* client = slot ? Server().Engine().Clients().Client(slot) : nullptr;
    if (client && client->connected)
        return slot;
    slot = Server().Connect(name, "STEAM_0:1:" + std::to_string(name.size() * 7919), team);
    if (!slot)
        Fail("player " + name + " could not connect");
    return slot;
}

} // namespace fuzz
