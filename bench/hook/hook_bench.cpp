// Cost of the hook call path: a plain virtual call, a call through a patched entry on an object without
// hooks, one empty pre-hook, and one pre-hook on each of 64 objects called in turn (one per player).

#include "bench_targets.h"
#include "hook/hook.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using hookbench::IMover;
using MoveHook = hook::Declare<&IMover::Move>;

constexpr int PLAYERS = 64;

struct EmptyHandler
{
    int OnMove(int player, int command) { return 0; }
};

void BM_DirectCall(benchmark::State& state)
{
    std::unique_ptr<IMover> mover = hookbench::MakeMover();
    int command = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mover->Move(1, ++command));
}
BENCHMARK(BM_DirectCall);

void BM_HookedNoHandler(benchmark::State& state)
{
    std::unique_ptr<IMover> hooked = hookbench::MakeMover();
    std::unique_ptr<IMover> mover = hookbench::MakeMover();
    EmptyHandler handler;
    hook::Handle<MoveHook> handle;
    if (!handle.Add(hooked.get(), hook::PRE, &handler, &EmptyHandler::OnMove))
    {
        state.SkipWithError(hook::GetLastError());
        return;
    }
    int command = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mover->Move(1, ++command));
}
BENCHMARK(BM_HookedNoHandler);

void BM_HookedOnePre(benchmark::State& state)
{
    std::unique_ptr<IMover> mover = hookbench::MakeMover();
    EmptyHandler handler;
    hook::Handle<MoveHook> handle;
    if (!handle.Add(mover.get(), hook::PRE, &handler, &EmptyHandler::OnMove))
    {
        state.SkipWithError(hook::GetLastError());
        return;
    }
    int command = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mover->Move(1, ++command));
}
BENCHMARK(BM_HookedOnePre);

void BM_HookedOnePre64Objects(benchmark::State& state)
{
    std::vector<std::unique_ptr<IMover>> movers;
    std::vector<hook::Handle<MoveHook>> handles(PLAYERS);
    EmptyHandler handler;
    for (int i = 0; i < PLAYERS; ++i)
    {
        movers.push_back(hookbench::MakeMover());
        if (!handles[i].Add(movers.back().get(), hook::PRE, &handler, &EmptyHandler::OnMove))
        {
            state.SkipWithError(hook::GetLastError());
            return;
        }
    }
    std::vector<IMover*> players;
    for (auto& mover : movers)
        players.push_back(mover.get());
    int command = 0;
    int player = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(players[player]->Move(player, ++command));
        player = (player + 1) & (PLAYERS - 1);
    }
}
BENCHMARK(BM_HookedOnePre64Objects);

} // namespace

BENCHMARK_MAIN();
