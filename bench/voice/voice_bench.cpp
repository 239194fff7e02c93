// The cost of one voice update of a full server: 64 clients, every ordered pair of distinct clients
// (64 x 63 calls of SetClientListening) through the engine's voice server, with the plugin's dead-voice
// hook installed and without it. Half of each team is dead, so the hook forces an eighth of the pairs (a
// living receiver and a dead team mate) by rewriting the game's "no" before the voice server records it.
// The goal: the hooked sweep stays under 0.5 % of a 15 ms frame (75 us).
//
// Each benchmark runs a fixed number of sweeps through SweepLoop, so callgrind can count the loop alone
// (scripts/instructions.sh: the hooked sweep's instructions less the unhooked one's, per pair).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dedicated/dedicated_server.h"
#include "engine/voice_server.h"

namespace
{
const int FULL_SERVER = 64;
const int SWEEPS = 200;

// Shared by the benchmarks, and shut down by main before the process exits: the plugin's own statics go
// at exit, so an unload then would run on a destroyed plugin object.
std::unique_ptr<sim::DedicatedServer> server;

// One simulated server with the plugin and 64 human players.
sim::DedicatedServer* FullServer()
{
    if (server)
        return server.get();
    sim::ServerProfile profile;
    profile.maxPlayers = FULL_SERVER;
    profile.udpPort = -1;
    profile.rconPort = -1;
    server = std::make_unique<sim::DedicatedServer>(profile);
    if (!server->IsReady() || !server->LoadPlugin(TESMAR_PLUGIN_PATH))
    {
        std::fprintf(stderr, "voice bench: the server or the plugin did not start\n");
        return nullptr;
    }
    server->RunTicks(1);
    server->GetConsole().Run("mp_ignore_round_win_conditions 1");
    for (int i = 0; i < FULL_SERVER; ++i)
    {
        sim::ClientOptions options;
        options.name = "player" + std::to_string(i);
        options.steamId = "STEAM_0:0:" + std::to_string(1000 + i);
        options.team = i % 2 == 0 ? 2 : 3;
        const int index = server->Clients().Connect(options);
        if (index && i % 4 >= 2)
            server->Rules().Kill(index);
    }
    server->RunTicks(1);
    return server.get();
}

// The measured loop, apart from the set-up around it.
__attribute__((noinline)) void SweepLoop(benchmark::State& state, IVoiceServer* voice,
                                         const std::vector<sim::VoiceParticipant>& players)
{
    for (auto _ : state)
        sim::UpdateVoiceListening(voice, players);
}

void Sweep(benchmark::State& state, bool hooked)
{
    sim::DedicatedServer* server = FullServer();
    if (!server)
    {
        state.SkipWithError("no server");
        return;
    }
    server->GetConsole().Run(hooked ? "ts_deadvoice 1" : "ts_deadvoice 0");
    std::vector<sim::VoiceParticipant> players;
    server->Rules().CollectVoiceParticipants(players);
    if (players.size() != FULL_SERVER)
    {
        state.SkipWithError("not every player joined");
        return;
    }
    IVoiceServer* voice = server->Game().VoiceIface();
    SweepLoop(state, voice, players);
    state.counters["calls"] = benchmark::Counter(static_cast<double>(FULL_SERVER * (FULL_SERVER - 1)));
    // The hook's effect, so a sweep that bypassed it would show: a living player hears a dead team mate.
    state.counters["forced"] = voice->GetClientListening(1, 3) ? 1 : 0;
}

void BM_VoiceSweepWithoutHook(benchmark::State& state)
{
    Sweep(state, false);
}
void BM_VoiceSweepHooked(benchmark::State& state)
{
    Sweep(state, true);
}
BENCHMARK(BM_VoiceSweepWithoutHook)->Unit(benchmark::kMicrosecond)->Iterations(SWEEPS);
BENCHMARK(BM_VoiceSweepHooked)->Unit(benchmark::kMicrosecond)->Iterations(SWEEPS);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset(); // unloads the plugin while it is whole
    return 0;
}
