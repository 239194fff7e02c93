#!/usr/bin/env bash
# Installs what the build and the tests need, if it is missing. Safe to run again.
set -euo pipefail

# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz targets (the fuzz preset).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
          libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev libedit-dev clang libclang-rt-dev)

# Installed for this machine's architecture (or for all). "dpkg -s NAME" is not enough: once the i386
# twin of a package is installed too (scripts/setup-i686.sh), the bare name is ambiguous to dpkg.
installed() {
    dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null |
        grep -Eq "^($(dpkg --print-architecture)|all) installed$"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
