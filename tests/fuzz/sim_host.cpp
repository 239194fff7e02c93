#include "sim_host.h"

#include "engine/plugin_host.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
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

// Where the library of the server's last loaded plugin is mapped; null when none is loaded.
const void* PluginBase(sim::TestServer& server)
{
    const std::vector<sim::LoadedPlugin>& plugins = server.Engine().Plugins().Plugins();
    Dl_info info{};
    if (plugins.empty() || dladdr(plugins.back().callbacks, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// libFuzzer reads the coverage counters of every instrumented library it saw load for the whole run and
// cannot be told that one left: a fresh server's copy of the plugin must land where the last one was (then
// libFuzzer takes it for the same library). The kernel does that by itself unless it places large file
// mappings on 2 MiB boundaries (files on ext4 and other file systems with large folios, once the library
// passes 2 MiB): the hole the old copy leaves is then too small. Stop with the reason rather than let
// libFuzzer read unmapped memory.
void CheckPluginPlace(sim::TestServer& server)
{
    static const void* s_base = nullptr;
    const void* base = PluginBase(server);
    if (!base)
        Fail("cannot find where the plugin is mapped");
    if (s_base && base != s_base)
        Fail("a fresh server's plugin is mapped at another address than the last one; libFuzzer would read "
             "the "
             "old copy's counters after it was unmapped. Keep the temporary directories on a tmpfs (TMPDIR; "
             "scripts/fuzz.sh uses /dev/shm)");
    s_base = base;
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
    g_server.reset(new sim::TestServer(profile));
    sim::TestServer& s = *g_server;
    if (!s.IsReady())
        Fail("the server did not start: " + s.Error());
    if (!options.plugin.empty() && !s.LoadPlugin(options.plugin))
        Fail("the plugin did not load: " + s.ConsoleOutput());
    if (!options.plugin.empty())
        CheckPluginPlace(s);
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
