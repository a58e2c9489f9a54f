#!/usr/bin/env bash
# Unpacks the arm64 programs that the cross build's tests run under
# emulation (the lua5.1 interpreter) into a private directory:
#   bash tools/arm64-sysroot.sh DIR      ->  DIR/usr/bin/lua5.1
# The packages are fetched with apt-get download and unpacked with dpkg -x,
# never installed: an installed arm64 lua5.1 would take the place of the
# native /usr/bin/lua5.1 that every other test runs. The libraries these
# programs load (libc, readline, and the module's own) are the arm64
# library packages that tools/install-deps.sh installs beside the native
# ones; the emulator finds them, and the arm64 dynamic loader, where the
# multi-arch layout puts them.
set -euo pipefail
dir=${1:?usage: arm64-sysroot.sh DIR}
programs=(lua5.1:arm64)
lua=usr/bin/lua5.1

if [ -x "$dir/$lua" ]; then
  exit 0
fi
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# As root, apt would fetch as its own user, who cannot write here.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
download() { (cd "$dir/debs" && apt-get download -q "${sandbox[@]}" "${programs[@]}" >/dev/null); }
# Machines that keep their packages but not the package lists (container
# images often drop them) have to read the lists again first.
if ! download; then
  "${sudo[@]}" apt-get update -qq
  download
fi
for deb in "$dir"/debs/*.deb; do
  dpkg -x "$deb" "$dir"
done

if ! qemu-aarch64-static "$dir/$lua" -e 'assert(_VERSION == "Lua 5.1")'; then
  echo "arm64-sysroot: $dir/$lua does not run under qemu-aarch64-static" \
    "(are libc6:arm64 and libreadline8:arm64 installed? tools/install-deps.sh)" >&2
  rm -f "$dir/$lua"
  exit 1
fi
