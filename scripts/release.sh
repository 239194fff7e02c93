#!/usr/bin/env bash
# The release: from a fresh clone to the tree an admin copies into the game directory (cstrike/). Installs
# what is missing (the toolchain and the sources of the module's libraries: scripts/setup.sh --release),
# builds the 32-bit module with release settings only (the `release` preset: no tests, no loopback
# settings, no test key), installs it with its VDF file, its debug information, the licences of what it
# links and the sample cfg/tesmar.cfg into build-release/tree (or --prefix DIR), and checks that the module
# loads on every host from glibc 2.17 on (cmake/CheckModule.cmake).
#
#   scripts/release.sh [--prefix DIR] [-DTESMAR_AUTH_URL_BOE=... -DTESMAR_UPDATE_BASE_URL=... ...]
#
# -D options are the league's cache settings (README, "Building with a league's own values"); they stay in
# build-release/ for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=build-release/tree
settings=()
while (($#)); do
    case $1 in
    --prefix)
        [ $# -ge 2 ] || { echo "release: --prefix needs a directory" >&2; exit 2; }
        prefix=$2
        shift 2
        ;;
    -D*)
        settings+=("$1")
        shift
        ;;
    *)
        echo "usage: scripts/release.sh [--prefix DIR] [-DNAME=VALUE ...]" >&2
        exit 2
        ;;
    esac
done

scripts/setup.sh --release

cmake --preset release "${settings[@]}" >/dev/null
cmake --build --preset release -j "$(nproc)"
rm -rf "$prefix/addons/tesmar_i486.so" "$prefix/addons/.debug/tesmar_i486.so.debug"
# A tree that an older release laid out has a VDF file per game, each of them a second load of the module.
for vdf in tesmar.vdf tesmar_dods.vdf tesmar_tf2.vdf tesmar_hl2mp.vdf; do
    rm -f "$prefix/addons/$vdf"
done
cmake --install build-release --prefix "$prefix"

module="$prefix/addons/tesmar_i486.so"
# A module that would not load on every host the README promises is not a release.
cmake -DMODULE="$module" -P cmake/CheckModule.cmake
echo
echo "Release tree: $prefix"
echo "  $(readelf -h "$module" | sed -n "s/^ *Class: *//p"), $(readelf -h "$module" | sed -n "s/^ *Machine: *//p")"
echo "  needs: $(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ' -), glibc 2.17 or later"
echo "  licences and versions of what it links: $prefix/addons/tesmar_licences/MANIFEST.txt"
echo "Copy $prefix/addons/ into cstrike/addons/ of the server (and cfg/tesmar.cfg into cstrike/cfg/ if you"
echo "have none yet), then restart the server."
