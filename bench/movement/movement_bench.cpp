// The movement hook's cost per user command: a walking player's command through the game's
// ProcessMovement with all four switches on (hooked), against the same call with the hook removed
// (unhooked). The difference is what every player's command pays on a protected server.
//
// Instruction counts, as callgrind sees them (fixed iteration counts keep the totals comparable):
//   valgrind --tool=callgrind --toggle-collect='*CommandLoop*' build/bin/tesmar_movement_bench
//   --benchmark_filter=BM_MovementHooked   (and the same for BM_MovementUnhooked), then the total Ir of
//   each run divided by the iteration count.
#include "game/game_side.h"
#include "game/entities.h"
#include "game/game_movement.h"
#include "simfixture.h"

#include "const.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

const char* const SWITCHES[] = {"ts_bunnyfix", "ts_crouchfix", "ts_antispeedhack", "ts_checkviewangles"};
const int ITERATIONS = 200000;

// One server for the whole run (only one may exist at a time), with one walking player.
struct Bench
{
    Bench()
    {
        server = std::make_unique<sim::TestServer>();
        if (!server->IsReady() || !server->LoadPlugin())
        {
            std::fprintf(stderr, "movement bench: the server or the plugin did not start\n%s\n",
                         server->ConsoleOutput().c_str());
            return;
        }
        server->AdvanceTicks(1);
        // War mode forces the crouch fix on, and with it the hook, so the baseline is measured outside war
        // mode; for a player on the ground the war-mode cap is one more test either way.
        server->Command("ts_warmode 0");
        server->AdvanceTicks(2);
        client = server->Connect("Walker", "STEAM_0:0:1", 2);
        // Past his first view-angle look, so the steady state (one look in three seconds) is measured.
        server->AdvanceSeconds(4.0);
    }
    void SetSwitches(bool on)
    {
        for (const char* name : SWITCHES)
            server->Command(std::string(name) + (on ? " 1" : " 0"));
    }
    std::unique_ptr<sim::TestServer> server;
    int client = 0;
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

// The measured loop, apart from the set-up around it so that callgrind can count it alone.
__attribute__((noinline)) void CommandLoop(benchmark::State& state, sim::GameSide& game, CCSPlayer* player)
{
    const QAngle angles(10.0f, 90.0f, 0.0f);
    const Vector velocity(0.0f, 250.0f, 0.0f);
    for (auto _ : state)
    {
        CMoveData move;
        sim::GameMovement::SetupMove(player, angles, IN_FORWARD, velocity, &move);
        game.ProcessMovement(player, &move);
        benchmark::DoNotOptimize(move);
    }
}

void RunCommands(benchmark::State& state, bool hooked)
{
    Bench& bench = TheBench();
    CCSPlayer* player = bench.server ? bench.server->Engine().Rules().Player(bench.client) : nullptr;
    if (!player)
    {
        state.SkipWithError("no player");
        return;
    }
    bench.SetSwitches(hooked);
    if (bench.server->ConsoleOutput().rfind(hooked ? "Movement Hook Enabled" : "Movement Hook Disabled") ==
        std::string::npos)
    {
        state.SkipWithError("the hook is not in the state this run measures");
        return;
    }
    CommandLoop(state, bench.server->Engine().Game(), player);
    // Game time stood still: a new window for the next run.
    bench.server->AdvanceSeconds(1.1);
}

void BM_MovementUnhooked(benchmark::State& state)
{
    RunCommands(state, false);
}

void BM_MovementHooked(benchmark::State& state)
{
    RunCommands(state, true);
}

BENCHMARK(BM_MovementUnhooked)->Iterations(ITERATIONS);
BENCHMARK(BM_MovementHooked)->Iterations(ITERATIONS);

} // namespace

BENCHMARK_MAIN();
