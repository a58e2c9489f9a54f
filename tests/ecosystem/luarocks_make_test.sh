#!/usr/bin/env bash
# `luarocks make` on a clean copy of the tree, run for one Lua, installs the
# module into a rocks tree of its own, from which each interpreter given
# loads it in a directory that has nothing to do with the build.
#   luarocks_make_test.sh SOURCE_DIR LUA INTERPRETER...
# LUA is 5.1, 5.2, 5.3, 5.4 or luajit (LuaRocks then runs LuaJIT as its
# Lua 5.1, with LuaJIT's headers).
set -euo pipefail
src=$(cd "$1" && pwd) lua=$2
shift 2
interpreters=("$@")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/ombrix-rock.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

version=$lua
if [ "$lua" = luajit ]; then
  version=5.1
  incdir=$(pkg-config --cflags-only-I luajit | sed 's/^-I//; s/ *$//')
  cat >"$tmp/luajit-config.lua" <<CONFIG
lua_interpreter = "luajit"
variables = { LUA = "$(command -v luajit)", LUA_INCDIR = "$incdir" }
CONFIG
  export LUAROCKS_CONFIG=$tmp/luajit-config.lua
fi
rocks() { luarocks --lua-version="$version" --tree="$tmp/tree" "$@"; }

bash "$here/copy_source.sh" "$src" "$tmp/src"
# A compiler cache (tools/test.sh) then hashes the copy's paths as the
# tree's own, and shares its compiles with other copies' builds.
export CCACHE_BASEDIR=$tmp/src
rockspec=$(cd "$tmp/src" && ls ombrix-*.rockspec)
[ "$(echo "$rockspec" | wc -w)" -eq 1 ] || { echo "expected one rockspec, found: $rockspec" >&2; exit 1; }

if ! (cd "$tmp/src" && rocks make "$rockspec") >"$tmp/make.log" 2>&1; then
  cat "$tmp/make.log" >&2
  echo "luarocks make failed" >&2
  exit 1
fi
module=$tmp/tree/lib/lua/$version/ombrixRt.so
[ -f "$module" ] || { echo "luarocks installed no $module" >&2; find "$tmp/tree" >&2; exit 1; }
# The rock must be known to the tree, so that `luarocks remove` works too.
rocks list --porcelain | grep -q '^ombrix' || { echo "luarocks list does not show ombrix" >&2; exit 1; }

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
check='require "ombrixRt"
local n = 0
for name, f in pairs(ombrix) do assert(type(f) == "function", name); n = n + 1 end
assert(n == 21, "expected 21 functions, found " .. n)
assert(ombrix.sampleFromMemory({0.5}, 22050) == nil, "no device yet, so no sample")
print("loaded from the rocks tree")'
# Only the tree on the C path: a copy in the build directory or in the
# system's module directory must not be the one found. A module built with
# another Lua's headers would not get through these calls.
for interpreter in "${interpreters[@]}"; do
  LUA_CPATH="$tmp/tree/lib/lua/$version/?.so" LUA_PATH="" "$interpreter" -e "$check" ||
    { echo "$interpreter could not load the module from the rocks tree" >&2; exit 1; }
done
# The paths that `luarocks path` prints work as they stand.
(eval "$(rocks path)" && "${interpreters[0]}" -e 'require "ombrixRt"') ||
  { echo "the environment of luarocks path does not find the module" >&2; exit 1; }
# And removing it leaves nothing behind.
rocks remove ombrix >/dev/null
[ ! -e "$module" ] || { echo "luarocks remove left $module" >&2; exit 1; }
echo ok
