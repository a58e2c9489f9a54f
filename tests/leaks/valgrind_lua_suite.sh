#!/usr/bin/env bash
# Runs every Lua test of tests/binding (error paths included) under
# valgrind memcheck: any definite or indirect leak, or any memory error,
# fails. Device tests run against a private PulseAudio, the no-device test
# with no server at all. Only the suppressions in lua_suite.supp apply
# (library-internal leaks, each explained there).
# Usage: valgrind_lua_suite.sh BUILD_DIR [INTERPRETER]   (default lua5.1)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: valgrind_lua_suite.sh BUILD_DIR [INTERPRETER]}" && pwd)
lua=${2:-lua5.1}
export LUA_CPATH="$build/?.so" LUA_PATH="$root/tests/binding/?.lua"
export OMBRIX_TEST_TMP=${OMBRIX_TEST_TMP:-$(mktemp -d)}
vg=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30
    --suppressions="$here/lua_suite.supp" --quiet)
passed=0 failed=0
run() { # name, command...
  local name=$1; shift
  local log=$OMBRIX_TEST_TMP/valgrind-$name.log
  "$@" >"$log" 2>&1
  local status=$?
  if [ $status -eq 0 ]; then
    passed=$((passed + 1)); echo "leaks: $name clean"
  else
    failed=$((failed + 1)); echo "leaks: $name FAILED (status $status, log $log)"; grep -E -A25 '^==[0-9]+== [0-9,]+ bytes|Invalid|uninitialised' "$log" | head -60
  fi
}
for t in "$root"/tests/binding/*.lua; do
  name=$(basename "$t" .lua)
  case $name in
    harness) continue ;;
    # Address-space limits do not mix with valgrind's own memory.
    out_of_memory_test) continue ;;
    no_device_test)
      run "$name" env PULSE_SERVER=unix:/nonexistent/native PULSE_RUNTIME_PATH=/nonexistent \
        "${vg[@]}" "$lua" "$t" ;;
    *)
      run "$name" bash "$root/tests/support/with-pulse.sh" --rate 22050 --timeout 900 -- \
        "${vg[@]}" "$lua" "$t" ;;
  esac
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
