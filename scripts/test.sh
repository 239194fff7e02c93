#!/usr/bin/env bash
# Set-up, build and the whole test suite: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. `scripts/test.sh --no-sanitizers` skips the second.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
presets=(default asan)
if [ "${1:-}" = "--no-sanitizers" ]; then presets=(default); fi

for preset in "${presets[@]}"; do
    echo "== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== ${preset}: tests"
    ctest --preset "$preset" -j "$jobs"
done
