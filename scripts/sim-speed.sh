#!/usr/bin/env bash
# Game seconds tesmar-sim plays per wall second on a full server: 64 slots, 32 humans and 32 bots, every
# one of them moving (66 user commands a second), war mode on. Prints the median of five runs. Needs the
# default build (scripts/test.sh or scripts/demo.sh make it).
set -euo pipefail
cd "$(dirname "$0")/.."

sim=build/bin/tesmar-sim
game_seconds=${1:-2000}
runs=5
[ -x "$sim" ] || { echo "no $sim: build the default preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scenario="$work/full.scenario"
{
    echo "console ts_warmode 1"
    for i in $(seq 1 32); do
        team=$(( i % 2 ? 2 : 3 ))
        echo "join human$i steam=STEAM_0:1:$((1000 + i)) team=$team"
        echo "bot bot$i team=$team"
    done
    echo "at 1"
    for i in $(seq 1 32); do
        echo "move human$i rate=66 buttons=forward angles=0,$((i * 10)),0 speed=250"
        echo "move bot$i rate=66 buttons=forward angles=0,$((i * 10 + 5)),0 speed=250"
    done
} >"$scenario"

# Wall time is the goal's measure; the processor time the run took (user and system) is printed beside it,
# as it moves less when other work shares the machine.
rates=()
cpuRates=()
TIMEFORMAT='%R %U %S'
for _ in $(seq 1 $runs); do
    times=$({ time "$sim" --port 0 --maxplayers 64 --scenario "$scenario" --run-for "$game_seconds" \
        >"$work/out" 2>&1; } 2>&1) || { cat "$work/out" >&2; exit 1; }
    read -r wall user system <<<"$times"
    rates+=("$(echo "$game_seconds / $wall" | bc -l)")
    cpuRates+=("$(echo "$game_seconds / ($user + $system)" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
printf 'game seconds per wall second at 64 players (median of %d runs of %d s): %.0f (per processor second: %.0f)\n' \
    "$runs" "$game_seconds" "$(median "${rates[@]}")" "$(median "${cpuRates[@]}")"
