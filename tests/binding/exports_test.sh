#!/usr/bin/env bash
# The module exports luaopen_ombrixRt and nothing else, and leaves the Lua
# API to its host: no liblua among its libraries, lua_* undefined.
set -euo pipefail
mod=$1
fail=0
exported=$(nm -D --defined-only "$mod" | awk '{print $3}' | sort)
if [ "$exported" != "luaopen_ombrixRt" ]; then
  echo "FAIL exports: expected only luaopen_ombrixRt, got:"; echo "$exported"; fail=1
fi
# Whole listings first: grep -q ending a pipe early would fail it (pipefail).
needed=$(readelf -d "$mod" | grep NEEDED || true)
undefined=$(nm -D --undefined-only "$mod")
if grep -qi lua <<<"$needed"; then
  echo "FAIL the module links a Lua library:"; echo "$needed"; fail=1
fi
if ! grep -q ' luaL_checknumber$' <<<"$undefined"; then
  echo "FAIL luaL_checknumber is not left to the host"; fail=1
fi
[ $fail -eq 0 ] && echo "3 passed, 0 failed" || echo "some failed"
exit $fail
