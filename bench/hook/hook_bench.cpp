// Cost of the hook call path: a plain virtual call, a call through a patched entry on an object without
// hooks, one empty pre-hook, one pre-hook on each of 64 objects called in turn (one per player), and one
// filter that lets every call through.
//
// Each benchmark runs a fixed number of calls through CallLoop, so callgrind can count the loop alone and
// divide by the count (scripts/instructions.sh does it):
//   valgrind --tool=callgrind --toggle-collect='*CallLoop*' build/bin/tesmar_hook_bench
//   --benchmark_filter='^BM_HookedOnePre$'

#include "bench_targets.h"
#include "hook/hook.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using hookbench::IMover;
using MoveHook = hook::Declare<&IMover::Move>;

constexpr int PLAYERS = 64;
constexpr int CALLS = 1000000;

struct EmptyHandler
{
    int OnMove(int player, int command) { return 0; }
    bool Filter(int& player, int& command) { return true; }
    void Prepare() {}
};
using MoveFilter = hook::DeclareFilter<&IMover::Move, &EmptyHandler::Filter, &EmptyHandler::Prepare>;

// The measured loop: one call on `players[i % count]` per iteration. Apart from the set-up so that callgrind
// can count it alone.
__attribute__((noinline)) void CallLoop(benchmark::State& state, IMover* const* players, int count)
{
    int command = 0;
    int player = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(players[player]->Move(player, ++command));
        if (++player == count)
            player = 0;
    }
}

void BM_DirectCall(benchmark::State& state)
{
    std::unique_ptr<IMover> mover = hookbench::MakeMover();
    IMover* players[] = {mover.get()};
    CallLoop(state, players, 1);
}
BENCHMARK(BM_DirectCall)->Iterations(CALLS);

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
    IMover* players[] = {mover.get()};
    CallLoop(state, players, 1);
}
BENCHMARK(BM_HookedNoHandler)->Iterations(CALLS);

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
    IMover* players[] = {mover.get()};
    CallLoop(state, players, 1);
}
BENCHMARK(BM_HookedOnePre)->Iterations(CALLS);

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
    CallLoop(state, players.data(), PLAYERS);
}
BENCHMARK(BM_HookedOnePre64Objects)->Iterations(CALLS);

void BM_FilteredOne(benchmark::State& state)
{
    std::unique_ptr<IMover> mover = hookbench::MakeMover();
    EmptyHandler handler;
    hook::Handle<MoveFilter> handle;
    if (!handle.Add(mover.get(), &handler))
    {
        state.SkipWithError(hook::GetLastError());
        return;
    }
    IMover* players[] = {mover.get()};
    CallLoop(state, players, 1);
}
BENCHMARK(BM_FilteredOne)->Iterations(CALLS);

} // namespace

BENCHMARK_MAIN();
