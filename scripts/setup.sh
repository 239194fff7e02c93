#!/usr/bin/env bash
# Installs what the build and the tests need, if it is missing. Safe to run again.
# `scripts/setup.sh --release` installs only what the release (scripts/release.sh) needs: the toolchain,
# with g++-multilib's 32-bit C and C++ libraries, and the sources of the module's libraries.
set -euo pipefail

release=0
case "${1:-}" in
--release) release=1 ;;
"") ;;
*)
    echo "usage: scripts/setup.sh [--release]" >&2
    exit 2
    ;;
esac

# autoconf, automake, libtool and dpkg-dev: the module's own static libcurl, mbedTLS, c-ares and libsodium
# (below); libsodium-dev and libcpp-httplib-dev: the reference peers and the signing tool; openssl and
# libssl-dev: the installed-tree test makes a certificate for its loopback HTTPS peer, which speaks
# OpenSSL; clang and its runtime libraries (libFuzzer, the sanitizers): the fuzz targets (the fuzz preset);
# iproute2: the suites and the demo run in a network namespace of their own, whose loopback `ip` brings up.
packages=(cmake ninja-build g++ pkg-config make libgtest-dev libgmock-dev googletest libbenchmark-dev
          libssl-dev openssl autoconf automake libtool dpkg-dev libsodium-dev libcpp-httplib-dev libedit-dev
          clang libclang-rt-dev iproute2)
if [ "$release" = 1 ]; then
    packages=(cmake ninja-build g++ g++-multilib pkg-config make autoconf automake libtool dpkg-dev)
fi

# Installed for this machine's architecture (or for all). "dpkg -s NAME" is not enough: once the i386
# twin of a package is installed too (scripts/setup-i686.sh), the bare name is ambiguous to dpkg.
installed() {
    dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null |
        grep -Eq "^($(dpkg --print-architecture)|all) installed$"
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The sources of the module's own libcurl, mbedTLS, c-ares and libsodium (cmake/StaticDeps.cmake builds
# them once per version into the same cache). Debian's source packages need a deb-src entry for each
# binary one.
deps_dir=${TESMAR_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tesmar-deps}
src_list=/etc/apt/sources.list.d/tesmar-deb-src.sources
src_lines=${src_list%.sources}.list
if ! apt-cache showsrc curl 2>/dev/null | grep -q '^Version:'; then
    if [ ! -e "$src_list" ] && [ ! -e "$src_lines" ]; then
        echo "setup: adding deb-src entries ($src_list, $src_lines) for apt-get source"
        # Every entry of Debian's archive (its mirrors' paths name it) that lists binary packages, whatever
        # file holds it, again for the sources; other archives (Node's, a cloud's) seldom serve sources.
        deb822=$(for file in /etc/apt/sources.list.d/*.sources; do
            [ -e "$file" ] || continue
            awk 'BEGIN { RS = ""; FS = "\n" }
                 {
                     types = ""; uris = ""
                     for (i = 1; i <= NF; i++) {
                         if ($i ~ /^Types:/) types = $i
                         if ($i ~ /^URIs:/) uris = $i
                     }
                     if (types ~ /[: \t]deb([ \t]|$)/ && uris ~ /debian/) {
                         for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
                         print ""
                     }
                 }' "$file"
        done)
        lines=$(for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -e "$file" ] || continue
            sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' "$file"
        done)
        if [ -z "$deb822$lines" ]; then
            echo "setup: no entry of Debian's archive in /etc/apt/sources.list(.d) to fetch sources from" >&2
            exit 1
        fi
        if [ -n "$deb822" ]; then printf '%s\n' "$deb822" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null; fi
        if [ -n "$lines" ]; then printf '%s\n' "$lines" | "${sudo_cmd[@]}" tee "$src_lines" >/dev/null; fi
    fi
    "${sudo_cmd[@]}" apt-get update -qq
fi
for package in curl mbedtls c-ares libsodium; do
    version=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    if [ -z "$version" ]; then
        echo "setup: no Debian source of $package is known to apt (deb-src entries missing?)" >&2
        exit 1
    fi
    dir="$deps_dir/src/${package}_$version"
    if [ ! -e "$dir/.unpacked" ]; then
        echo "setup: fetching the Debian source of $package $version into $dir"
        rm -rf "$dir"
        mkdir -p "$dir"
        # As root, apt's download sandbox user cannot write into the cache: it is told to stay root.
        sandbox=()
        if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
        (cd "$dir" && apt-get source -qq "${sandbox[@]}" "$package=$version" >/dev/null)
        touch "$dir/.unpacked"
    fi
done

if [ "$release" = 1 ]; then
    exit 0
fi

# The end-to-end tests' clients (npm packages pinned in tests/e2e/package-lock.json), when Node is there.
# npm writes node_modules/.package-lock.json last, so an interrupted install is redone on the next run.
e2e_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    if [ ! -f "$e2e_dir/node_modules/.package-lock.json" ] ||
        [ "$e2e_dir/package-lock.json" -nt "$e2e_dir/node_modules/.package-lock.json" ]; then
        echo "setup: installing the end-to-end test clients (npm ci in tests/e2e)"
        npm ci --prefix "$e2e_dir" --no-audit --no-fund
    fi
else
    echo "setup: node/npm not found; the end-to-end tests (tests/e2e) will not be registered"
fi
