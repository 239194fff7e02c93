// tesmar-sim: a simulated Counter-Strike: Source dedicated server that loads the plugin the way the
// engine does, plays a scenario of players and admin commands, and prints what the players see.
#include "console_input.h"
#include "live_output.h"
#include "options.h"
#include "scenario.h"
#include "scenario_runner.h"

#include "dedicated/dedicated_server.h"
#include "engine/addon_files.h"
#include "game/game_content.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Exit statuses scripts can tell apart.
const int EXIT_OK = 0;
const int EXIT_START_FAILED = 1; // the server or the plugin did not come up
const int EXIT_USAGE = 2;        // a bad option or scenario file

// Game time may land a hair below a whole number of ticks.
const double TIME_SLACK = 1e-4;

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int)
{
    g_stopSignal = 1;
}

std::string DefaultPluginPath()
{
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return "tesmar_i486.so";
    std::string self(buffer.data(), static_cast<size_t>(length));
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/tesmar_i486.so";
}

// --plugin (or the library next to tesmar-sim when the game directory installs none): a fresh copy in
// addons/ with its VDF files, loaded from there.
bool LoadDevelopmentPlugin(sim::Server& server, const std::string& plugin)
{
    // The server keeps a copy it finds in the game directory. This process has mapped nothing yet, so a
    // copy left there by an earlier run is dropped, and a rebuilt plugin is the one that loads.
    std::error_code ignored;
    std::string copy = server.AddonPath(plugin);
    if (!std::filesystem::equivalent(plugin, copy, ignored))
        std::filesystem::remove(copy, ignored);
    if (server.LoadPlugin(plugin))
        return true;
    std::cerr << "tesmar-sim: the plugin " << plugin << " did not load (see the console above)\n";
    return false;
}

bool Stopping(sim::Server& server)
{
    return server.GetConsole().QuitRequested() || g_stopSignal;
}

// --run-for: game time as fast as the machine goes. Paused frames do not advance game time, so the
// number of frames is capped at what the span would take unpaused. The scenario runs on the engine's
// clock, which paused frames advance too: a pause never holds back the lines after it (its "unpause").
void RunFast(sim::Server& server, simcli::ScenarioRunner* runner, simcli::LiveOutput& output, double seconds)
{
    long long frames = static_cast<long long>(std::ceil(seconds / server.Clock().TickInterval())) + 1;
    // What start-up printed; from then on every frame is followed by a look, and the runner looks
    // around each directive it runs.
    output.Poll();
    for (;;)
    {
        if (runner)
            runner->RunDue(server.Clock().HostTime());
        if (Stopping(server) || server.Clock().Globals().curtime + TIME_SLACK >= seconds || frames-- <= 0)
            return;
        server.RunFrame(true);
        output.Poll();
    }
}

// Without --run-for: one frame per tick of the wall clock, the console on standard input in between.
void RunRealTime(sim::Server& server, simcli::ScenarioRunner* runner, simcli::LiveOutput& output,
                 simcli::ConsoleInput& console)
{
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(server.Clock().TickInterval()));
    auto next = Clock::now();
    while (!Stopping(server))
    {
        if (runner)
            runner->RunDue(server.Clock().HostTime());
        output.Poll();
        if (Stopping(server))
            return;
        server.RunFrame(true);
        output.Poll();
        next += tick;
        for (auto now = Clock::now(); now < next && !Stopping(server); now = Clock::now())
        {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            console.Wait(server, output, static_cast<int>(wait));
        }
        // After a stall (a suspended process) carry on from now rather than racing to catch up.
        if (Clock::now() - next > std::chrono::seconds(1))
            next = Clock::now();
    }
}

int Run(const simcli::Options& options)
{
    simcli::Scenario scenario;
    std::string error;
    if (!options.scenario.empty() && !simcli::LoadScenarioFile(options.scenario, scenario, error))
    {
        std::cerr << "tesmar-sim: " << error << '\n';
        return EXIT_USAGE;
    }

    sim::DedicatedServer server(options.profile);
    if (!server.IsReady())
    {
        std::cerr << "tesmar-sim: the server did not start: " << server.Error() << '\n';
        return EXIT_START_FAILED;
    }
    server.GetConsole().SetStopFlag(&g_stopSignal);
    if (server.Net().IsOpen())
        std::cout << "[tesmar-sim] UDP 127.0.0.1:" << server.Net().Port() << std::endl;
    if (server.Rcon().IsOpen())
        std::cout << "[tesmar-sim] TCP 127.0.0.1:" << server.Rcon().Port() << std::endl;
    if (!options.rconPassword.empty())
        server.GetConsole().FindVar("rcon_password")->SetValue(options.rconPassword.c_str());
    for (const std::string& fault : options.fsFaults)
    {
        std::string ignored; // checked with the options
        server.Files().AddFaultSpec(fault, ignored);
    }
    std::cout << "[tesmar-sim] game directory " << server.GameDir() << std::endl;
    // A fresh game directory gets the game's own script files, as an installed game has them.
    std::string contentError;
    if (options.profile.gameDir.empty() && !sim::InstallGameScripts(server.GameDir(), &contentError))
    {
        std::cerr << "tesmar-sim: " << contentError << '\n';
        return EXIT_START_FAILED;
    }

    if (options.plugin.empty() && !sim::AddonPluginFiles(server.GameDir() + "/addons", nullptr).empty())
    {
        // An installed tree boots as on a server: the engine loads what addons/*.vdf name.
        if (server.LoadAddonPlugins() == 0)
        {
            std::cerr << "tesmar-sim: no plugin of addons/*.vdf loaded (see the console above)\n";
            return EXIT_START_FAILED;
        }
    }
    else if (!LoadDevelopmentPlugin(server, options.plugin.empty() ? DefaultPluginPath() : options.plugin))
        return EXIT_START_FAILED;
    for (const std::string& command : options.startCommands)
        server.GetConsole().Run(command);
    server.Levels().StartLevel();

    // An admin editing a line at a terminal keeps his prompt apart from what the server prints: all of
    // it goes above the prompt, which is redrawn with what he had typed.
    std::unique_ptr<simcli::ConsoleInput> console;
    if (options.runFor < 0.0)
        console.reset(new simcli::ConsoleInput());
    simcli::PromptKeeper keeper(std::cout, simcli::ConsoleInput::Prompt(), &simcli::ConsoleInput::Typed);
    simcli::PromptKeeperBuf keeperBuf(keeper);
    std::ostream keptOut(&keeperBuf);
    std::ostream& out = console && console->Editing() ? keptOut : std::cout;
    if (console && console->Editing())
    {
        server.Output().SetEchoSink([&keeper](const std::string& text) { keeper.Write(text); });
        console->SetPromptKeeper(&keeper);
    }

    simcli::LiveOutput output(server, out, options.transcripts, options.events);
    std::unique_ptr<simcli::ScenarioRunner> runner;
    if (!options.scenario.empty())
        runner.reset(new simcli::ScenarioRunner(server, scenario, output, out));
    if (console)
    {
        RunRealTime(server, runner.get(), output, *console);
        console->SetPromptKeeper(nullptr);
        keeper.TakeDown();
    }
    else
        RunFast(server, runner.get(), output, options.runFor);

    // Unloading while the players are still there shows them the plugin's goodbye.
    server.Plugins().UnloadAll();
    output.Flush();
    keeper.Flush();
    // The server outlives the keeper: its last lines go straight out.
    server.Output().SetEchoSink(nullptr);
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    simcli::Options options = simcli::DefaultOptions();
    std::string error;
    if (!simcli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
    {
        std::cerr << "tesmar-sim: " << error << '\n' << simcli::Usage();
        return EXIT_USAGE;
    }
    if (options.help)
    {
        std::cout << simcli::Usage();
        return EXIT_OK;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    return Run(options);
}
