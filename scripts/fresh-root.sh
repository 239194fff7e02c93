#!/usr/bin/env bash
# The README's two commands on a fresh machine: builds a clean Debian 12 root (mmdebstrap --variant=apt)
# holding only what a newcomer starts from (build-essential, cmake, ninja-build, git, python3, nodejs, npm,
# curl, and the CA certificates), with this machine's apt sources and its local CA certificates copied in,
# clones this checkout's HEAD into it and runs scripts/demo.sh, then scripts/test.sh there. Nothing of this
# machine's build trees, dependency cache or packages is used: the root fetches and builds everything
# itself. Needs root (mmdebstrap, chroot and the mounts live in a mount namespace of their own). A 32-bit
# program runs in the root as it runs here: natively, or through the qemu-i386 that scripts/setup-i686.sh
# registered with binfmt_misc (registered once per kernel, it serves every root).
#
#   scripts/fresh-root.sh [--keep DIR]
#
# --keep DIR builds the root in DIR and leaves it there (DIR must not exist); by default it is built in a
# temporary directory and removed at the end. Exits with the status of the first command that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

keep=
case "${1:-}" in
--keep)
    [ $# -eq 2 ] || { echo "usage: scripts/fresh-root.sh [--keep DIR]" >&2; exit 2; }
    keep=$2
    ;;
"") ;;
*)
    echo "usage: scripts/fresh-root.sh [--keep DIR]" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-root: needs root (mmdebstrap, chroot, mounts)" >&2
    exit 2
fi

export DEBIAN_FRONTEND=noninteractive
if ! command -v mmdebstrap >/dev/null 2>&1; then
    echo "fresh-root: installing mmdebstrap"
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends mmdebstrap
fi

if [ -n "$keep" ]; then
    [ ! -e "$keep" ] || { echo "fresh-root: $keep exists" >&2; exit 2; }
    work=$(mkdir -p "$(dirname "$keep")" && cd "$(dirname "$keep")" && pwd)/$(basename "$keep").work
    root=$keep
    mkdir -p "$work"
else
    work=$(mktemp -d /var/tmp/tesmar-fresh-root.XXXXXX)
    root=$work/root
fi
# The work directory holds the root unless --keep put it elsewhere. The mounts are gone by then: they
# lived in the commands' own mount namespace.
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# This machine's apt sources, as it has them: one-line lists and deb822 files, binary entries only (the
# source entries are what scripts/setup.sh adds on a fresh machine, and it must find them missing).
sources=()
if [ -s /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list >"$work/host.list" || true
    [ -s "$work/host.list" ] && sources+=("$work/host.list")
fi
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    case $file in
    *.list)
        grep -E '^[[:space:]]*deb[[:space:]]' "$file" >"$work/host-$(basename "$file")" || true
        [ -s "$work/host-$(basename "$file")" ] && sources+=("$work/host-$(basename "$file")")
        ;;
    *.sources)
        # deb822 stanzas whose Types include deb; of those, deb alone.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ || /(^|\n)Types:[[:space:]]*deb([[:space:]]|$)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb"); sub(/^\n/, ""); print }' \
            "$file" >"$work/host-$(basename "$file")"
        [ -s "$work/host-$(basename "$file")" ] && sources+=("$work/host-$(basename "$file")")
        ;;
    esac
done
if ((${#sources[@]} == 0)); then
    echo "fresh-root: this machine has no apt sources to copy" >&2
    exit 1
fi

# The CA certificates this machine adds to the system's (a proxy or a private mirror may need them),
# made part of the root's store by the root's own update-ca-certificates.
ca_hook=()
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    ca_hook=(--customize-hook='copy-in /usr/local/share/ca-certificates /usr/local/share'
             --customize-hook='chroot "$1" update-ca-certificates --fresh >/dev/null')
fi

echo "fresh-root: building a clean Debian 12 root in $root"
mmdebstrap --variant=apt --include=build-essential,cmake,ninja-build,git,python3,nodejs,npm,curl,ca-certificates \
    "${ca_hook[@]}" bookworm "$root" "${sources[@]}"

# A machine has its resolver's configuration (mmdebstrap leaves the root without one).
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The checkout as a newcomer clones it: this HEAD, nothing uncommitted, no build tree.
head=$(git -C "$repo" rev-parse HEAD)
git clone -q --no-checkout "$repo" "$root/src"
git -C "$root/src" checkout -q --detach "$head"
echo "fresh-root: $(git -C "$root/src" log -1 --format='%h %s')"

# In a mount namespace of its own, so that every mount goes when the commands end, however they end.
# The commands get a newcomer's environment, not this shell's; Node is told of the CA store when this
# machine tells it (its own list lacks a local CA).
status=0
unshare --mount --propagation private sh -c '
    root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    exec chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb ${2:+NODE_EXTRA_CA_CERTS=$2} bash -c "cd /src && echo \"== fresh root: scripts/demo.sh\" && scripts/demo.sh \
            && echo \"== fresh root: scripts/test.sh\" && scripts/test.sh"
' fresh-root "$root" "${NODE_EXTRA_CA_CERTS:+/etc/ssl/certs/ca-certificates.crt}" || status=$?
if [ "$status" = 0 ]; then
    echo "fresh-root: scripts/demo.sh and scripts/test.sh passed in a clean Debian 12 root"
else
    echo "fresh-root: failed (status $status) in the clean Debian 12 root" >&2
fi
exit "$status"
