// Every exit of Load and Unload gives the engine back as the plugin found it: nothing of the library
// stays reachable from the engine, so the server keeps running after the library is gone.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "iserverplugin.h"
#include "plugin_test_util.h"
#include "tier1/convar.h"

using namespace plugintest;

namespace
{
// The engine variables the plugin changes at load, as the server had them before.
struct EngineVarState
{
    FnChangeCallback_t cheatsCallback;
    int cheatsFlags;
    int coopFlags;
    int buytimeFlags;
};

EngineVarState Snapshot(sim::TestServer& server)
{
    return {server.FindVar("sv_cheats")->GetChangeCallback(), server.FindVar("sv_cheats")->GetFlags(),
            server.FindVar("coop")->GetFlags(), server.FindVar("mp_buytime")->GetFlags()};
}

void ExpectUnchanged(const EngineVarState& before, sim::TestServer& server)
{
    const EngineVarState after = Snapshot(server);
    EXPECT_EQ(before.cheatsCallback, after.cheatsCallback);
    EXPECT_EQ(before.cheatsFlags, after.cheatsFlags);
    EXPECT_EQ(before.coopFlags, after.coopFlags);
    EXPECT_EQ(before.buytimeFlags, after.buytimeFlags);
}

// After the library is gone: cheats on and off, and frames, all without the plugin.
void ExpectServerRunsOn(sim::TestServer& server)
{
    server.Command("sv_cheats 1");
    server.AdvanceTicks(3);
    server.Command("sv_cheats 0");
    server.AdvanceTicks(3);
    EXPECT_EQ("0", server.Var("sv_cheats"));
    EXPECT_TRUE(server.Engine().Plugins().Plugins().empty());
}

TEST(PluginShutdown, RefusedLoadGivesEverythingBack)
{
    sim::ServerProfile profile;
    profile.tickInterval = 0.01f; // refused after the server variables were adjusted
    sim::TestServer server(profile);
    ASSERT_TRUE(server.IsReady()) << server.Error();
    const EngineVarState before = Snapshot(server);
    ASSERT_FALSE(server.LoadPlugin());
    ExpectUnchanged(before, server);
    EXPECT_EQ(nullptr, server.FindVar("ts_active"));
    ExpectServerRunsOn(server);
}

TEST(PluginShutdown, UnloadGivesEverythingBack)
{
    // Active at the unload, and inactive: deactivation has taken out some of the changes already.
    for (const char* beforeUnload : {"", "ts_active 0"})
    {
        SCOPED_TRACE(*beforeUnload ? beforeUnload : "active");
        sim::TestServer server;
        ASSERT_TRUE(server.IsReady()) << server.Error();
        const EngineVarState before = Snapshot(server);
        ASSERT_TRUE(server.LoadPlugin()) << server.ConsoleOutput();
        server.AdvanceTicks(1);
        EXPECT_NE(before.cheatsCallback, server.FindVar("sv_cheats")->GetChangeCallback());
        if (*beforeUnload)
            server.Command(beforeUnload);
        server.UnloadPlugins();
        ExpectUnchanged(before, server);
        ExpectServerRunsOn(server);
    }
}

TEST(PluginShutdown, RefusalNamesTheMissingServerVariables)
{
    sim::TestServer server;
    ASSERT_TRUE(server.IsReady()) << server.Error();
    for (const char* name : {"sv_pausable", "sv_maxupdaterate"})
        server.Engine().GetConsole().Registry().UnregisterConCommand(server.FindVar(name));
    ASSERT_FALSE(server.LoadPlugin());
    const std::string console = server.ConsoleOutput();
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Unable to locate all server cvars! (Unloading)\n"));
    EXPECT_NE(std::string::npos,
              console.find("[Tesmar] Missing server cvars: sv_pausable sv_maxupdaterate\n"))
        << console;
}

// The engine's factory with one interface taken away.
const char* g_withheld = nullptr;
void* WithholdingFactory(const char* name, int* returnCode)
{
    if (g_withheld && std::strcmp(name, g_withheld) == 0)
    {
        if (returnCode)
            *returnCode = IFACE_FAILED;
        return nullptr;
    }
    return sim::Server::EngineFactory(name, returnCode);
}

TEST(PluginShutdown, RefusalNamesTheMissingInterface)
{
    sim::TestServer server;
    ASSERT_TRUE(server.IsReady()) << server.Error();
    const std::string copy = server.GameDir() + "/addons/tesmar_i486.so";
    std::filesystem::create_directories(server.GameDir() + "/addons");
    std::filesystem::copy_file(sim::TesmarPluginPath(), copy);
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto factory = reinterpret_cast<CreateInterfaceFn>(dlsym(library, "CreateInterface"));
    ASSERT_NE(nullptr, factory);
    auto* plugin =
        static_cast<IServerPluginCallbacks*>(factory(INTERFACEVERSION_ISERVERPLUGINCALLBACKS, nullptr));
    ASSERT_NE(nullptr, plugin);

    g_withheld = "VoiceServer002";
    EXPECT_FALSE(plugin->Load(WithholdingFactory, sim::Server::GameFactory));
    g_withheld = nullptr;
    dlclose(library);

    const std::string console = server.ConsoleOutput();
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Failure to retrieve all interfaces! (Unloading)\n"));
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Missing interfaces: VoiceServer002\n")) << console;
    ExpectServerRunsOn(server);
}
} // namespace
