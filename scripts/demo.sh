#!/usr/bin/env bash
# The main job: installs what is missing, builds with all cores, then runs the simulated server with the
# plugin and the example match, printing the server console, what every player is shown and the game
# events. Exits with tesmar-sim's status. Extra arguments go to tesmar-sim (e.g. --port 0).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

exec build/bin/tesmar-sim --scenario examples/match.scenario --run-for 120 --transcripts --events "$@"
