#!/usr/bin/env bash
# The main job: installs what is missing, builds with all cores, then runs the simulated server with the
# plugin and the example match, printing the server console, what every player is shown and the game
# events. Beside it run the reference league auth host (roster: examples/league_roster.txt) and, for a
# build with loopback settings, the reference update server; both listen on 127.0.0.1 only and are
# stopped when the demo ends, however it ends. Exits with tesmar-sim's status. Extra arguments go to
# tesmar-sim (e.g. --port 0).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

work=$(mktemp -d)
peers=()
cleanup() {
    for pid in "${peers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "== $(basename "$log" .log) requests"; cat "$log"; }
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a peer in the background and prints its port once it listens (at most five seconds).
start_peer() {
    local name=$1
    shift
    "$@" --log "$work/$name.log" --exit-after 600 >"$work/$name.out" 2>/dev/null &
    peers+=("$!")
    for _ in $(seq 50); do
        if grep -q '^listening on 127.0.0.1:' "$work/$name.out"; then
            sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/$name.out"
            return 0
        fi
        sleep 0.1
    done
    echo "demo: the $name did not start" >&2
    return 1
}

auth_port=$(start_peer "auth host" build/bin/tesmar-authhost --roster examples/league_roster.txt --unknown zero)
# A loopback build checks for updates at a port fixed at configure time; the update server there tells
# it that it is up to date (the module it serves is this very build).
update_port=$(sed -n 's/^TESMAR_TEST_UPDATE_PORT:INTERNAL=\([0-9]*\)$/\1/p' build/CMakeCache.txt)
if [ -n "$update_port" ]; then
    start_peer "update server" build/bin/tesmar-updateserver --module build/bin/tesmar_i486.so \
        --version 4.5RC1 --port "$update_port" >/dev/null
fi

status=0
build/bin/tesmar-sim --scenario examples/match.scenario --run-for 120 --transcripts --events "$@" \
    +ts_authhost "http://127.0.0.1:$auth_port/league/auth.php" || status=$?
exit "$status"
