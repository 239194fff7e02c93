#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer + UBSan) and runs every fuzz target of
# tests/fuzz at once, each for the given wall-clock seconds (default 60) on its seed corpus plus the
# inputs it finds. The seed corpora in the repository are only read: new inputs go to a scratch
# directory. A target that crashes, hangs, leaks or breaks a property fails the run; the input that did it
# is printed (hex and base64) with the command that replays it, and kept in build-fuzz/fuzz-artifacts/.
#   scripts/fuzz.sh [seconds] [target ...]      e.g. scripts/fuzz.sh 300, scripts/fuzz.sh 30 rcon a2s
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: scripts/fuzz.sh [seconds] [target ...]" >&2
    exit 2
fi

scripts/setup.sh
echo "== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
    for corpus in tests/fuzz/corpus/*/; do
        targets+=("$(basename "$corpus")")
    done
fi

artifacts="$root/build-fuzz/fuzz-artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== fuzz: ${#targets[@]} targets, ${seconds} s each, all at once"
pids=()
for target in "${targets[@]}"; do
    binary="$root/build-fuzz/bin/fuzz_$target"
    if [ ! -x "$binary" ] || [ ! -d "tests/fuzz/corpus/$target" ]; then
        echo "fuzz: no target \"$target\" (build-fuzz/bin/fuzz_$target and tests/fuzz/corpus/$target/)" >&2
        exit 2
    fi
    mkdir -p "$scratch/$target/new" "$artifacts/$target"
    # Each target runs in its own directory, which also takes the in-process servers' temporary game
    # directories (a crashed run leaves its own behind).
    (cd "$scratch/$target" && TMPDIR="$scratch/$target" \
        "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
            -artifact_prefix="$artifacts/$target/" new "$root/tests/fuzz/corpus/$target" >log 2>&1) &
    pids+=($!)
done

failed=0
printf '%-22s %10s %10s %8s  %s\n' target runs "runs/s" "new" result
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    log="$scratch/$target/log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    new=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
    if [ "$status" -eq 0 ]; then
        printf '%-22s %10s %10s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "${new:-?}" ok
        continue
    fi
    failed=1
    printf '%-22s %10s %10s %8s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "${new:-?}" "FAILED (exit $status)"
    echo "---- fuzz_$target: the end of its log"
    tail -n 60 "$log"
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [ -n "$input" ] && [ -f "$input" ]; then
        echo "---- the input ($(stat -c %s "$input") bytes), kept as $input"
        od -A d -t x1z -v "$input" | head -n 64
        echo "base64: $(base64 -w 0 "$input")"
        echo "replay: build-fuzz/bin/fuzz_$target $input"
        echo "   (or, from the base64 above: echo <base64> | base64 -d > crash && build-fuzz/bin/fuzz_$target crash;"
        echo "    added to tests/fuzz/corpus/$target/ it becomes a regression test of every build)"
    fi
    echo "----"
done
exit "$failed"
