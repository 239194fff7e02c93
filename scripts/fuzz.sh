#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer + UBSan) and runs every fuzz target of
# tests/fuzz, each in a network namespace with loopback only (scripts/loopback-only.sh) and for the given
# wall-clock seconds (default 60), on its seed corpus plus the inputs it finds. As many run at once as
# there are cores and, at FUZZ_RSS_LIMIT_MB (default 2048) each, room in the memory available now;
# FUZZ_JOBS sets the number instead. The seed corpora in the repository are only read: new inputs go to a
# scratch directory. A target that crashes, hangs, leaks or breaks a property fails the run; the input that
# did it is printed (hex and base64) with the command that replays it, and kept in build-fuzz/fuzz-artifacts/.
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

for target in "${targets[@]}"; do
    if [ ! -x "$root/build-fuzz/bin/fuzz_$target" ] || [ ! -d "tests/fuzz/corpus/$target" ]; then
        echo "fuzz: no target \"$target\" (build-fuzz/bin/fuzz_$target and tests/fuzz/corpus/$target/)" >&2
        exit 2
    fi
done

# How many at once: the cores, and the memory each may reach by its RSS limit, whichever is fewer.
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-2048}
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=${FUZZ_JOBS:-$(nproc)}
if [ -z "${FUZZ_JOBS:-}" ] && [ $((available_mb / rss_limit_mb)) -lt "$jobs" ]; then
    jobs=$((available_mb / rss_limit_mb))
fi
if ! [[ $jobs =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
    jobs=1
fi

# A field ("cov", "exec/s") of the first or last status line after the seed corpus is in, where libFuzzer
# has a speed to report; and the coverage counters of every module it registered (the program and each
# library it loaded), which no coverage can exceed unless the same code was registered twice.
status_field() { # log, field, first|last
    sed -n '/INITED/,$p' "$1" | { grep -E '^#[0-9]+.*(NEW|REDUCE|pulse|DONE)' || true; } | sed -n "s|.* $2: \([0-9]*\).*|\1|p" |
        awk -v which="$3" '$0 != "0" { last = $0; if (first == "") first = $0 } END { print which == "first" ? first : last }'
}
counters_held() {
    sed -n 's/^INFO: Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'
}

echo "== fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at once (${rss_limit_mb} MB each, ${available_mb} MB available)"
pids=()
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    mkdir -p "$scratch/$target/new" "$artifacts/$target"
    # Each target runs in its own directory, which also takes the in-process servers' temporary game
    # directories (a crashed run leaves its own behind), and with loopback only: the set-up and the build
    # above may fetch packages, the targets may reach nothing beyond the machine.
    (cd "$scratch/$target" && TMPDIR="$scratch/$target" \
        "$root/scripts/loopback-only.sh" "$root/build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss_limit_mb" \
            -print_final_stats=1 -print_funcs=0 -print_pcs=0 \
            -artifact_prefix="$artifacts/$target/" new "$root/tests/fuzz/corpus/$target" >log 2>&1; \
        echo $? >status) &
    pids+=($!)
    running=$((running + 1))
done
wait || true

failed=0
printf '%-22s %10s %8s %8s %8s %8s %9s %8s  %s\n' target runs "runs/s" "start/s" "end/s" "cov" "counters" "new" result
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=$(cat "$scratch/$target/status" 2>/dev/null || echo 99)
    log="$scratch/$target/log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    new=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
    first=$(status_field "$log" exec/s first)
    last=$(status_field "$log" exec/s last)
    cov=$(status_field "$log" cov last)
    counters=$(counters_held "$log")
    columns=("$target" "${runs:-?}" "${rate:-?}" "${first:-?}" "${last:-?}" "${cov:-?}" "$counters" "${new:-?}")
    if [ "$status" -eq 0 ] && [ "${cov:-0}" -gt "$counters" ]; then
        failed=1
        printf '%-22s %10s %8s %8s %8s %8s %9s %8s  %s\n' "${columns[@]}" "FAILED (coverage above the counters: code registered twice)"
        continue
    fi
    if [ "$status" -eq 0 ]; then
        printf '%-22s %10s %8s %8s %8s %8s %9s %8s  %s\n' "${columns[@]}" ok
        continue
    fi
    failed=1
    printf '%-22s %10s %8s %8s %8s %8s %9s %8s  %s\n' "${columns[@]}" "FAILED (exit $status)"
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
