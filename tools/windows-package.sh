#!/usr/bin/env bash
# Packs the Windows x64 module into one zip per Lua ABI:
#   bash tools/windows-package.sh [DIR]     (default build-windows/dist)
#   ->  DIR/ombrix-VERSION-windows-x64-lua51.zip   (Lua 5.1 and LuaJIT)
#       DIR/ombrix-VERSION-windows-x64-lua54.zip   (Lua 5.4)
# Each holds ombrixRt.dll, the README's Windows section as
# README-windows.txt, LICENSE and the examples. The modules are built here
# without the tests (build-windows/release-5.1, -5.4), against the
# dependencies of tools/windows-deps.sh, which it builds when they are
# missing; each is checked to import only its Lua DLL and Windows' own.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-windows/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${OMBRIX_JOBS:-$(nproc)}
version=$(sed -n 's/^project(ombrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash tools/windows-deps.sh build-windows/deps

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The section from its heading to the next one of the same level.
awk '/^## Windows$/ {on = 1} on && /^## / && !/^## Windows$/ {exit} on' README.md >"$stage/README-windows.txt"
[ -s "$stage/README-windows.txt" ] || { echo "windows-package: no Windows section in README.md" >&2; exit 1; }

for lua in 5.1 5.4; do
  abi=lua${lua/./}
  dir=build-windows/release-$lua
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
    -DOMBRIX_LUA="$lua" -DOMBRIX_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target ombrixRt >/dev/null
  bash tests/binding/exports_test.sh "$dir/ombrixRt.dll" "$abi.dll" >/dev/null ||
    { bash tests/binding/exports_test.sh "$dir/ombrixRt.dll" "$abi.dll"; exit 1; }
  name=ombrix-$version-windows-x64-$abi
  rm -rf "${stage:?}/$name" "$out/$name.zip"
  mkdir -p "$stage/$name/examples"
  cp "$dir/ombrixRt.dll" LICENSE "$stage/README-windows.txt" "$stage/$name/"
  cp examples/*.lua "$stage/$name/examples/"
  # Stripped of its debugging sections: the zip is for running.
  x86_64-w64-mingw32-strip --strip-debug "$stage/$name/ombrixRt.dll"
  (cd "$stage" && python3 -m zipfile -c "$out/$name.zip" "$name")
  echo "$out/$name.zip"
done
