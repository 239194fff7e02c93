#!/usr/bin/env bash
# What the plugin costs on the hot paths, as callgrind counts instructions (the machine is too noisy for
# times):
#   - one pre-hook with one handler over a direct virtual call, and one filter (tesmar_hook_bench);
#   - the plugin's work in the game's voice sweep, per receiver/sender pair (tesmar_voice_bench: the sweep
#     with the dead-voice hook less the sweep without it, over 64 x 63 pairs), and the instructions of the
#     plugin's own code among them, counted as in the frame below;
#   - the plugin's own instructions in a simulated frame at 64 players (32 humans and 32 bots, all moving at
#     66 commands a second, war mode and every feature on), with the frame's total beside them: the
#     plugin's code and the C and C++ runtime it calls; calls back into the engine and game count as
#     theirs. Steady state: a run of WARM game seconds is subtracted from a run of WARM + RUN;
#   - the movement hook per user command (scripts/movement-instructions.sh).
# Usage: scripts/instructions.sh [BUILD_DIR]   (build by default; build-i686 for the 32-bit figures)
# Needs that build (with its benchmarks) and valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
bin=$build/bin
for program in tesmar_hook_bench tesmar_voice_bench tesmar_movement_bench tesmar-sim; do
    [ -x "$bin/$program" ] || { echo "no $bin/$program: build the preset of $build first" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

HOOK_CALLS=1000000 # the hook benchmark's fixed call count
SWEEPS=200         # the voice benchmark's fixed sweep count
PAIRS=$((64 * 63))
WARM=10
RUN=30
FRAMES=2000 # RUN seconds at 0.015 s a tick

# shellcheck source=scripts/callgrind-collected.sh
source scripts/callgrind-collected.sh

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# ---- the hook call ----
direct=$(collected '*CallLoop*' "$bin/tesmar_hook_bench" --benchmark_filter='^BM_DirectCall/')
hooked=$(collected '*CallLoop*' "$bin/tesmar_hook_bench" --benchmark_filter='^BM_HookedOnePre/')
filtered=$(collected '*CallLoop*' "$bin/tesmar_hook_bench" --benchmark_filter='^BM_FilteredOne/')
echo "hook: one pre-hook with one handler +$(ratio $((hooked - direct)) $HOOK_CALLS) instructions over a" \
    "direct virtual call ($(ratio "$direct" $HOOK_CALLS) direct, $(ratio "$hooked" $HOOK_CALLS) hooked;" \
    "one filter that lets the call through +$(ratio $((filtered - direct)) $HOOK_CALLS))"

# The instructions of the last callgrind run ($work/out, written with uncompressed names) and the plugin's
# own among them: the plugin's code and the C and C++ runtime it calls; calls back into the engine and game
# count as theirs.
split_counts() {
    awk '
        # The plugin library (a copy in the game directory), the simulated engine and game, the rest.
        function kind(object) {
            if (object ~ /tesmar_i486\.so$/) return "plugin"
            if (object ~ /libsimengine|tesmar-sim$|tesmar_voice_bench$/) return "engine"
            return "runtime"
        }
        /^ob=/ { ob = substr($0, 4); next }
        /^fn=/ { fnob = ob; cob = ""; incall = 0; next }
        /^cob=/ { cob = substr($0, 5); next }
        /^cfn=/ { callee = cob != "" ? cob : fnob; next }
        /^calls=/ { incall = 1; next }
        /^[0-9+-]/ {
            # A cost line after calls= is the call'"'"'s inclusive cost, any other one a function'"'"'s own.
            if (incall) {
                if (kind(fnob) == "plugin" && kind(callee) == "runtime") plugin += $NF
                incall = 0
                cob = ""
            } else {
                total += $NF
                if (kind(fnob) == "plugin") plugin += $NF
            }
        }
        END { printf "%d %d\n", total, plugin }
    ' "$work/out"
}

# ---- the voice sweep ----
bare=$(collected '*SweepLoop*' "$bin/tesmar_voice_bench" --benchmark_filter='^BM_VoiceSweepWithoutHook/')
swept=$(collected '*SweepLoop*' --compress-strings=no --compress-pos=no \
    "$bin/tesmar_voice_bench" --benchmark_filter='^BM_VoiceSweepHooked/')
read -r _ sweptPlugin < <(split_counts)
# The game's call of an unpatched entry may be inlined by its compiler; a patched one is a real call, whose
# cost falls on the game's side of the difference.
echo "voice sweep: $(ratio $((swept - bare)) $((SWEEPS * PAIRS))) instructions of the plugin's work per" \
    "receiver/sender pair ($(ratio "$bare" $((SWEEPS * PAIRS))) per pair without the hook;" \
    "$(ratio "$sweptPlugin" $((SWEEPS * PAIRS))) in the plugin's own code)"

# ---- the 64-player frame ----
{
    echo "# 32 humans and 32 bots, all moving at 66 commands a second"
    for i in $(seq 1 32); do
        echo "join h$i steam=STEAM_0:0:$((1000 + i)) team=$((2 + i % 2))"
        echo "bot b$i team=$((2 + i % 2))"
    done
    for i in $(seq 1 32); do
        echo "move h$i rate=66 buttons=forward angles=0,$((i * 10)),0 speed=250"
        echo "move b$i rate=66 buttons=forward angles=0,$((i * 10 + 5)),0 speed=250"
    done
} >"$work/frame.scenario"

# The frame's instructions and the plugin's share of them, for a run of $1 game seconds.
frame_counts() {
    collected 'sim::Server::RunFrame*' --compress-strings=no --compress-pos=no \
        "$bin/tesmar-sim" --maxplayers 64 --port 0 --run-for "$1" --scenario "$work/frame.scenario" \
        +ts_warmode 1 >/dev/null
    split_counts
}
read -r warmTotal warmPlugin < <(frame_counts $WARM)
read -r fullTotal fullPlugin < <(frame_counts $((WARM + RUN)))
frame=$(((fullTotal - warmTotal) / FRAMES))
plugin=$(((fullPlugin - warmPlugin) / FRAMES))
echo "64-player frame: the plugin's own $plugin instructions of $frame" \
    "($(awk -v a=$plugin -v b=$frame 'BEGIN { printf "%.0f", 100 * a / b }') %)," \
    "the simulated engine and game $((frame - plugin))"

# ---- the movement hook ----
echo "movement: $(scripts/movement-instructions.sh "$build")"
