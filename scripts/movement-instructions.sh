#!/usr/bin/env bash
# Instructions per user command of the movement benchmark, as callgrind counts them: the command loop
# with the movement hook off and on, and the difference, which is what the hook costs every command of
# every player. Needs the default build (scripts/test.sh or scripts/demo.sh make it), or the build directory
# given as the argument (build-i686 for the 32-bit figure), and valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-build}/bin/tesmar_movement_bench
iterations=200000 # the benchmark's fixed iteration count
[ -x "$bench" ] || { echo "no $bench: build its preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/callgrind-collected.sh
source scripts/callgrind-collected.sh
count() {
    local total
    total=$(collected '*CommandLoop*' "$bench" --benchmark_filter="^$1/") || exit 1
    echo $((total / iterations))
}
unhooked=$(count BM_MovementUnhooked)
hooked=$(count BM_MovementHooked)
echo "unhooked $unhooked, hooked $hooked, the hook's cost $((hooked - unhooked)) instructions per command"
