#!/usr/bin/env bash
# The CMake install rule of a configuration for one Lua puts ombrixRt.so
# into that Lua's C module directory as pkg-config reports it (staged here
# under DESTDIR), and each interpreter given loads it from there;
# OMBRIX_LUA_CMOD_DIR moves it elsewhere.
#   cmake_install_test.sh SOURCE_DIR LUA INTERPRETER...
# LUA is 5.1, 5.2, 5.3, 5.4 or luajit, as OMBRIX_LUA takes it.
set -euo pipefail
src=$(cd "$1" && pwd) lua=$2
shift 2
interpreters=("$@")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/ombrix-inst.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
jobs=${OMBRIX_JOBS:-4}
case $lua in
  luajit) pkg=luajit ;;
  *) pkg=lua$lua ;;
esac

bash "$here/copy_source.sh" "$src" "$tmp/src"
# A compiler cache (tools/test.sh) then hashes the copy's paths as the
# tree's own: with the build beside the sources, as the README makes it,
# the copy shares its compiles with other copies' builds.
export CCACHE_BASEDIR=$tmp/src
run() { # log name, command...
  local log=$tmp/$1.log; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }
}
config=(-DOMBRIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release)
[ "$lua" = 5.1 ] || config+=(-DOMBRIX_LUA="$lua") # 5.1 is the default
run configure cmake -S "$tmp/src" -B "$tmp/src/build" "${config[@]}"
run build cmake --build "$tmp/src/build" -j "$jobs"
DESTDIR=$tmp/dest run install cmake --install "$tmp/src/build"

cmod=$(pkg-config --variable=INSTALL_CMOD "$pkg")
[ -n "$cmod" ] || { echo "pkg-config names no INSTALL_CMOD for $pkg" >&2; exit 1; }
[ -f "$tmp/dest$cmod/ombrixRt.so" ] ||
  { echo "not installed to $cmod under DESTDIR; staged:" >&2; find "$tmp/dest" -type f >&2; exit 1; }
n=$(find "$tmp/dest" -type f | wc -l)
[ "$n" -eq 1 ] || { echo "the install rule staged $n files, expected the module alone" >&2; find "$tmp/dest" -type f >&2; exit 1; }

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
for interpreter in "${interpreters[@]}"; do
  LUA_CPATH="$tmp/dest$cmod/?.so" "$interpreter" -e 'require "ombrixRt"; assert(type(ombrix.soundPlay) == "function")' ||
    { echo "$interpreter could not load the installed module" >&2; exit 1; }
done

# A directory of one's own, e.g. for a prefix under $HOME.
run configure2 cmake -S "$tmp/src" -B "$tmp/src/build" -DOMBRIX_LUA_CMOD_DIR="$tmp/prefix/lib/lua/mine"
run install2 cmake --install "$tmp/src/build"
[ -f "$tmp/prefix/lib/lua/mine/ombrixRt.so" ] || { echo "OMBRIX_LUA_CMOD_DIR was not honoured" >&2; exit 1; }
LUA_CPATH="$tmp/prefix/lib/lua/mine/?.so" "${interpreters[0]}" -e 'require "ombrixRt"'
echo ok
