#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
#   bash tools/install-deps.sh         # everything the test suite needs
#   bash tools/install-deps.sh play    # only what building and playing need (the main job)
# Does nothing when they are all there already; otherwise needs root or
# sudo. Waits for another apt or dpkg to finish rather than failing.
set -euo pipefail
set_name=${1:-all}

# Building the module for Lua 5.1 and playing the demo (its media are
# made by sox and oggenc; pactl tells whether an audio server runs).
play_packages=(
  build-essential cmake pkg-config
  liblua5.1-0-dev lua5.1
  librtaudio-dev libvorbis-dev libogg-dev libflac-dev libopusfile-dev libmpg123-dev
  pulseaudio-utils sox vorbis-tools
)

packages=(
  "${play_packages[@]}"
  git clang libclang-rt-14-dev clang-format
  # The compiler cache that tools/test.sh's builds share.
  ccache
  luajit libluajit-5.1-dev luarocks
  liblua5.2-dev lua5.2 liblua5.3-dev lua5.3 liblua5.4-dev lua5.4
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio
  ffmpeg flac lame opus-tools neverball-data
  libopenal-dev libsdl2-mixer-dev
  valgrind neovim python3 python3-matplotlib procps libpulse-dev file
  # The LÖVE host test: the game engine, a virtual display for its window
  # (xvfb-run needs xauth), and zip for the game's archive.
  love xvfb xauth zip
  # The cross build for 64-bit ARM and its tests under emulation: the arm64
  # library packages install beside the native ones. (No arm64 program
  # package: lua5.1:arm64 would replace the native lua5.1; the tests unpack
  # it privately, see tools/arm64-sysroot.sh.)
  crossbuild-essential-arm64 qemu-user-static
  librtaudio-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
  libflac-dev:arm64 libopusfile-dev:arm64 libmpg123-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 liblua5.1-0-dev:arm64
  # The cross build for 64-bit Windows and its tests under Wine. The
  # dependencies are built from Debian's source packages (deb-src entries
  # below; tools/windows-deps.sh). Wine's Media Foundation, which RtAudio's
  # WASAPI backend resamples with, needs GStreamer's base plugins.
  g++-mingw-w64-x86-64-posix wine64 gstreamer1.0-plugins-base dpkg-dev
)
case $set_name in
  all) ;;
  play) packages=("${play_packages[@]}") ;;
  *) echo "usage: $0 [play]" >&2; exit 2 ;;
esac

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The arm64 packages come from the same archive once dpkg knows the
# architecture; the package lists must then be read again.
update=0
if [ "$set_name" = all ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo[@]}" dpkg --add-architecture arm64
  update=1
fi

# apt-get source needs the archive's source lists: the same entries as the
# binary ones, of type deb-src.
if [ "$set_name" = all ] && ! apt-cache showsrc lua5.1 2>/dev/null | grep -q '^Package:'; then
  src_list=/etc/apt/sources.list.d/ombrix-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/ombrix-deb-src.list >/dev/null
  fi
  update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $update -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an unattended upgrade, a second job) holds the lock:
# wait up to ten minutes for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo[@]}" "${apt[@]}" update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
