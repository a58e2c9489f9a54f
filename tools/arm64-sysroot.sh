#!/usr/bin/env bash
# Unpacks the arm64 programs that the cross build's tests run under
# emulation (the lua5.1 interpreter, and oggdec, the reference the Vorbis
# loader is compared with) into a private directory:
#   bash tools/arm64-sysroot.sh DIR      ->  DIR/usr/bin/lua5.1, DIR/usr/bin/oggdec
# The packages are fetched with apt-get download and unpacked with dpkg -x,
# never installed: an installed arm64 lua5.1 would take the place of the
# native /usr/bin/lua5.1 that every other test runs. The libraries these
# programs load (libc, readline, libvorbisfile) are the arm64
# library packages that tools/install-deps.sh installs beside the native
# ones; the emulator finds them, and the arm64 dynamic loader, where the
# multi-arch layout puts them.
set -euo pipefail
dir=${1:?usage: arm64-sysroot.sh DIR}
packages=(lua5.1:arm64 vorbis-tools:arm64)
programs=(usr/bin/lua5.1 usr/bin/oggdec)

ready=1
for p in "${programs[@]}"; do [ -x "$dir/$p" ] || ready=0; done
[ $ready -eq 0 ] || exit 0
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# As root, apt would fetch as its own user, who cannot write here.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
download() { (cd "$dir/debs" && apt-get download -q "${sandbox[@]}" "${packages[@]}" >/dev/null); }
# Machines that keep their packages but not the package lists (container
# images often drop them) have to read the lists again first.
if ! download; then
  "${sudo[@]}" apt-get update -qq
  download
fi
for deb in "$dir"/debs/*.deb; do
  dpkg -x "$deb" "$dir"
done

# Each must start under the emulator, with the libraries installed here.
for p in "${programs[@]}"; do
  case $p in
    */lua5.1) version=-v ;;
    *) version=--version ;;
  esac
  if ! qemu-aarch64-static "$dir/$p" "$version" >/dev/null 2>&1 </dev/null; then
    echo "arm64-sysroot: $dir/$p does not run under qemu-aarch64-static" \
      "(are its arm64 libraries installed? tools/install-deps.sh)" >&2
    rm -f "$dir/$p"
    exit 1
  fi
done
