#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose one interface is loopback, brought up: what it
# runs reaches 127.0.0.0/8 and ::1 and nothing else, not even a name server, so a connection anywhere else
# fails at once instead of leaving the machine. As root `unshare -n`; otherwise inside a user namespace of
# its own as well (`unshare -rn`), where the caller is root and may bring the interface up. The command
# sees TESMAR_LOOPBACK_ONLY=1.
#
#   scripts/loopback-only.sh COMMAND [ARGUMENT ...]
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: scripts/loopback-only.sh COMMAND [ARGUMENT ...]" >&2
    exit 2
fi
namespaces=(-n)
if [ "$(id -u)" -ne 0 ]; then namespaces=(-rn); fi
export TESMAR_LOOPBACK_ONLY=1
exec unshare "${namespaces[@]}" sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
