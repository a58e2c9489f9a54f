#!/usr/bin/env bash
# The CMake install rule of a default configuration puts ombrixRt.so into
# the Lua 5.1 C module directory that pkg-config reports (staged here under
# DESTDIR), and lua5.1 and LuaJIT load it from there; OMBRIX_LUA_CMOD_DIR
# moves it elsewhere.
#   cmake_install_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/ombrix-inst.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

bash "$here/copy_source.sh" "$src" "$tmp/src"
run() { # log name, command...
  local log=$tmp/$1.log; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }
}
run configure cmake -S "$tmp/src" -B "$tmp/build" -DOMBRIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
run build cmake --build "$tmp/build" -j "$jobs"
DESTDIR=$tmp/dest run install cmake --install "$tmp/build"

cmod=$(pkg-config --variable=INSTALL_CMOD lua5.1)
[ -n "$cmod" ] || { echo "pkg-config names no INSTALL_CMOD for lua5.1" >&2; exit 1; }
[ -f "$tmp/dest$cmod/ombrixRt.so" ] ||
  { echo "not installed to $cmod under DESTDIR; staged:" >&2; find "$tmp/dest" -type f >&2; exit 1; }
n=$(find "$tmp/dest" -type f | wc -l)
[ "$n" -eq 1 ] || { echo "the install rule staged $n files, expected the module alone" >&2; find "$tmp/dest" -type f >&2; exit 1; }

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
for lua in lua5.1 luajit; do
  LUA_CPATH="$tmp/dest$cmod/?.so" "$lua" -e 'require "ombrixRt"; assert(type(ombrix.soundPlay) == "function")' ||
    { echo "$lua could not load the installed module" >&2; exit 1; }
done

# A directory of one's own, e.g. for a prefix under $HOME.
run configure2 cmake -S "$tmp/src" -B "$tmp/build" -DOMBRIX_LUA_CMOD_DIR="$tmp/prefix/lib/lua/5.1"
run install2 cmake --install "$tmp/build"
[ -f "$tmp/prefix/lib/lua/5.1/ombrixRt.so" ] || { echo "OMBRIX_LUA_CMOD_DIR was not honoured" >&2; exit 1; }
LUA_CPATH="$tmp/prefix/lib/lua/5.1/?.so" lua5.1 -e 'require "ombrixRt"'
echo ok
