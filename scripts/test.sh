#!/usr/bin/env bash
# Set-up, build and the whole test suite: the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then as a 32-bit x86 build (the i686 preset, as the engine loads the plugin),
# then every fuzz target for a few seconds (scripts/fuzz.sh; TESMAR_FUZZ_SECONDS, default 10).
# `scripts/test.sh --no-sanitizers` runs only the normal build; `--no-i686` skips the 32-bit one.
# The tests and the fuzz targets run in a network namespace with loopback only (scripts/loopback-only.sh):
# nothing they start can reach beyond the machine. Set-up and the builds run outside it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
presets=(default asan i686)
fuzz=1
case "${1:-}" in
--no-sanitizers) presets=(default) fuzz=0 ;;
--no-i686) presets=(default asan) ;;
esac

for preset in "${presets[@]}"; do
    if [ "$preset" = i686 ]; then scripts/setup-i686.sh; fi
    echo "== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== ${preset}: tests"
    scripts/loopback-only.sh ctest --preset "$preset" -j "$jobs"
done

if [ "$fuzz" = 1 ]; then
    # Its set-up and build run here; it runs each target with loopback only itself.
    scripts/fuzz.sh "${TESMAR_FUZZ_SECONDS:-10}"
fi
