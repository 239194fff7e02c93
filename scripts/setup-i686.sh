#!/usr/bin/env bash
# Installs what the 32-bit x86 build (the `i686` preset) needs, if it is missing, on a 64-bit Debian
# host: g++-multilib and the :i386 development packages the plugin, the tests and the benchmarks link
# against (OpenSSL: the installed-tree test's HTTPS peer; the module's own libcurl and mbedTLS are built
# from the sources scripts/setup.sh fetches). Where the kernel cannot run 32-bit programs itself (no IA-32
# emulation, as in some virtual machines), the tests run under qemu's user-mode emulator, registered with
# binfmt_misc. Safe to run again.
set -euo pipefail

packages=(g++-multilib libgtest-dev:i386 libgmock-dev:i386 libssl-dev:i386 libedit-dev:i386
          libbenchmark-dev:i386)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup-i686: adding the i386 architecture"
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    "${sudo_cmd[@]}" apt-get update -qq
fi

# NAME:ARCH installed (NAME alone: for this machine's architecture or for all).
installed() {
    local name=${1%%:*} arch
    arch=$(dpkg --print-architecture)
    if [[ $1 == *:* ]]; then arch=${1#*:}; fi
    dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$name" 2>/dev/null |
        grep -Eq "^(${arch}|all) installed$"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup-i686: installing ${missing[*]}"
    # The :i386 packages must be the same version as their amd64 twins (Multi-Arch: same); a stale
    # package list would offer an older one, so the list is refreshed first.
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Can this kernel run a 32-bit program?
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
if "$probe_dir/probe" 2>/dev/null; then
    exit 0
fi

echo "setup-i686: this kernel does not run 32-bit programs; registering qemu-i386 with binfmt_misc"
if ! installed qemu-user-static; then
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends qemu-user-static
fi
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
    # ELF, 32-bit, little-endian, executable or shared object, machine 3 (i386). F: the emulator is
    # opened now, so it also runs programs in other mount namespaces.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::${magic}:${mask}:/usr/bin/qemu-i386-static:F" |
        "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null
fi
"$probe_dir/probe"
