#!/usr/bin/env bash
# The module exports luaopen_ombrixRt and nothing else, and leaves the Lua
# API to its host: no liblua among its libraries, lua_* undefined.
# A Windows DLL cannot leave symbols undefined: there it imports the Lua
# API from the Lua DLL named by the second argument, and besides that DLL
# only Windows' own (objdump -p stands in for nm and readelf).
set -euo pipefail
mod=$1
fail=0
if [[ $mod == *.dll ]]; then
  lua_dll=${2:?usage: exports_test.sh MODULE.dll LUA.dll}
  listing=$(objdump -p "$mod")
  exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' \
    <<<"$listing" | sort)
  imported=$(awk '/DLL Name:/ {print $3}' <<<"$listing" | sort -f)
  # The DLLs of Windows itself that the module and its static libraries use.
  system='^(kernel32|msvcrt|user32|advapi32|ole32|oleaut32|shlwapi|winmm|dsound|mfplat|avrt|ksuser|psapi)\.dll$'
  others=$(grep -viE "$system" <<<"$imported" || true)
  if [ "$others" != "$lua_dll" ]; then
    echo "FAIL imports: expected $lua_dll and Windows' own DLLs, got:"; echo "$imported"; fail=1
  fi
  if ! grep -q 'luaL_checknumber' <<<"$listing"; then
    echo "FAIL luaL_checknumber is not imported from $lua_dll"; fail=1
  fi
else
  exported=$(nm -D --defined-only "$mod" | awk '{print $3}' | sort)
  # Whole listings first: grep -q ending a pipe early would fail it (pipefail).
  needed=$(readelf -d "$mod" | grep NEEDED || true)
  undefined=$(nm -D --undefined-only "$mod")
  if grep -qi lua <<<"$needed"; then
    echo "FAIL the module links a Lua library:"; echo "$needed"; fail=1
  fi
  if ! grep -q ' luaL_checknumber$' <<<"$undefined"; then
    echo "FAIL luaL_checknumber is not left to the host"; fail=1
  fi
fi
if [ "$exported" != "luaopen_ombrixRt" ]; then
  echo "FAIL exports: expected only luaopen_ombrixRt, got:"; echo "$exported"; fail=1
fi
[ $fail -eq 0 ] && echo "3 passed, 0 failed" || echo "some failed"
exit $fail
