#!/usr/bin/env bash
# Unpacks the arm64 programs that the cross build's tests run under
# emulation (the lua5.1 interpreter) into a private directory:
#   bash tools/arm64-sysroot.sh DIR      ->  DIR/usr/bin/lua5.1
# The packages are fetched with apt-get download and unpacked with dpkg -x,
# never installed: an installed arm64 lua5.1 would take the place of the
# native /usr/bin/lua5.1 that every other test runs. The libraries these
# programs load (liblua5.1, readline, libc, the module's own) are the arm64
# library packages that tools/install-deps.sh installs beside the native
# ones; the emulator finds them, and the arm64 dynamic loader, where the
# multi-arch layout puts them.
set -euo pipefail
dir=${1:?usage: arm64-sysroot.sh DIR}
programs=(lua5.1:arm64)

if [ -x "$dir/usr/bin/lua5.1" ]; then
  exit 0
fi
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)
# As root, apt would fetch as its own user, who cannot write here.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
(cd "$dir/debs" && apt-get download -q "${sandbox[@]}" "${programs[@]}" >/dev/null)
for deb in "$dir"/debs/*.deb; do
  dpkg -x "$deb" "$dir"
done
[ -x "$dir/usr/bin/lua5.1" ] || { echo "arm64-sysroot: no usr/bin/lua5.1 in $dir" >&2; exit 1; }
