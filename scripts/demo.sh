#!/usr/bin/env bash
# The main job: installs what is missing, builds what the demo runs (the simulator, the plugin as it
# installs, the reference auth host) with all cores, then runs the simulated server with the plugin and
# the example match, printing the server console, what every player is shown and the game events, and at
# the end a short summary (who was kicked and why, whom the auth host announced, when the match went
# live). Beside it runs the reference league auth host (roster: examples/league_roster.txt) on 127.0.0.1;
# it is stopped when the demo ends, however it ends. Exits with tesmar-sim's status. Extra arguments go to
# tesmar-sim (e.g. --port 0). The server and the auth host run in a network namespace with loopback only
# (scripts/loopback-only.sh): the demo reaches nothing beyond the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TESMAR_LOOPBACK_ONLY:-}" != 1 ]; then
    scripts/setup.sh
    cmake --preset default >/dev/null
    cmake --build --preset default -j "$(nproc)" --target tesmar-sim tesmar tesmar-authhost
    exec scripts/loopback-only.sh "$0" "$@"
fi

work=$(mktemp -d)
peers=()
auth_host=
cleanup() {
    for pid in "${peers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "== $(basename "$log" .log) requests"; cat "$log"; }
    done
    if [ -s "$work/demo.out" ]; then summarize "$auth_host" <"$work/demo.out"; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a peer in the background of this shell (so that cleanup knows its process) and sets peer_port
# once it listens (at most five seconds).
peer_port=
start_peer() {
    local name=$1
    shift
    "$@" --log "$work/$name.log" --exit-after 600 >"$work/$name.out" 2>/dev/null &
    peers+=("$!")
    peer_port=
    for _ in $(seq 50); do
        peer_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/$name.out")
        [ -n "$peer_port" ] && return 0
        sleep 0.1
    done
    echo "demo: the $name did not start" >&2
    return 1
}

start_peer "auth host" build/bin/tesmar-authhost --roster examples/league_roster.txt --unknown zero
auth_host=127.0.0.1:$peer_port/league/auth.php

# Sums up the run from tesmar-sim's output: kicks (each kicked player sees his own reason), the auth
# host's announcements (every player sees them; the first receiver's copy is read, without the line
# naming the host) and the scenario clock around the first "MATCH IS LIVE!!!".
summarize() {
    awk -v host="$1" '
        /^\[tesmar-sim\] t=/ { clock = $2; sub(/^t=/, "", clock); if (live && !after) after = clock }
        /^\[[^]]+\] kicked: / {
            name = $0; sub(/^\[/, "", name); sub(/\] kicked: .*/, "", name)
            reason = $0; sub(/^[^]]+\] kicked: /, "", reason)
            kicks = kicks "\n  " name ": " reason
        }
        /MATCH IS LIVE!!!/ && !live { live = 1; before = clock }
        # "<receiver> chat: \x03Tesmar <version> [\x04 <name> - <id> \x03]", then the host and its lines.
        match($0, /^\[[^]]+\] chat: \\x03Tesmar [^ ]+ \[\\x04 .* - [0-9:]+ \\x03\]$/) {
            receiver = $0; sub(/\] chat: .*/, "", receiver)
            who = $0; sub(/^.*\[\\x04 /, "", who); sub(/ \\x03\]$/, "", who)
            reading = !(who in seen); seen[who] = 1
            if (reading) { order[++announced] = who; text[who] = "" }
            next
        }
        reading && index($0, receiver "] chat: ") == 1 {
            line = substr($0, length(receiver) + 9)
            gsub(/\\x0[134]/, "", line)
            if (line != "" && line != host) text[who] = text[who] (text[who] == "" ? "" : " / ") line
            next
        }
        { reading = 0 }
        END {
            print "== Summary"
            print "Kicked:" (kicks == "" ? " nobody" : kicks)
            printf "Announced by the auth host:%s\n", announced ? "" : " nobody"
            for (i = 1; i <= announced; i++) print "  " order[i] ": " text[order[i]]
            if (live)
                print "Match live: \"MATCH IS LIVE!!!\" between game seconds " before " and " (after ? after : "the end")
            else
                print "Match live: never"
        }'
}

status=0
build/bin/tesmar-sim --scenario examples/match.scenario --run-for 120 --transcripts --events "$@" \
    +ts_authhost "http://$auth_host" | tee "$work/demo.out" || status=$?
exit "$status"
