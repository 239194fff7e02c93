#include "sim_host.h"

#include <cstdio>
#include <cstdlib>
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
