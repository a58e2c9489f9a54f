#!/usr/bin/env bash
# Every command a Markdown document shows works as written: the "$ " lines
# of its ```console blocks run in document order, in one shell, at the top
# of a fresh copy of the source tree, against a private headless PulseAudio.
# The benchmark blocks (those that build with OMBRIX_BENCH) run only with
# --bench, which runs nothing else (the bench stage of tools/test.sh), and
# in the tree itself: they install nothing, and one of them compares the
# work tree with a revision of its git history.
#   doc_commands_test.sh [--bench] DOC.md
#
# What a command would change outside its tree stays in the scratch
# directory: HOME is there, LuaRocks' system tree is there (and on Lua's
# default C path, as the real one is), and `sudo CMD` runs CMD as it is,
# with cmake's install staged under a DESTDIR there.
set -euo pipefail
bench=0
if [ "${1:-}" = --bench ]; then bench=1; shift; fi
doc=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
support=$src/tests/support
tmp=$(mktemp -d /tmp/ombrix-cmds.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

python3 "$here/doc_blocks.py" --console "$doc" "$tmp/blocks" >"$tmp/all"
: >"$tmp/list"
while read -r block line; do
  if grep -q OMBRIX_BENCH "$block"; then is_bench=1; else is_bench=0; fi
  [ $is_bench -eq $bench ] && echo "$block $line" >>"$tmp/list"
done <"$tmp/all"
[ -s "$tmp/list" ] || { echo "no commands to run in $doc" >&2; exit 1; }

if [ $bench -eq 1 ]; then
  top=$src
else
  top=$tmp/src
  bash "$here/copy_source.sh" "$src" "$top"
  # A compiler cache (tools/test.sh) then hashes the copy's paths as the
  # tree's own, so the builds of both documents and of the install tests
  # share their compiles.
  export CCACHE_BASEDIR=$top
fi
mkdir -p "$tmp/home" "$tmp/bin" "$tmp/system"
printf 'rocks_trees = { { name = "system", root = "%s" } }\n' "$tmp/system" >"$tmp/luarocks.lua"
cat >"$tmp/bin/sudo" <<SUDO
#!/bin/sh
DESTDIR="$tmp/dest" exec "\$@"
SUDO
chmod +x "$tmp/bin/sudo"

cat >"$tmp/run.sh" <<RUN
set -u
cd "$top"
export HOME="$tmp/home" PATH="$tmp/bin:\$PATH" LUAROCKS_CONFIG="$tmp/luarocks.lua"
export LUA_CPATH="$tmp/system/lib/lua/5.1/?.so;;"
n=0
while read -r block line; do
  k=0
  while IFS= read -r cmd; do
    k=\$((k + 1))
    echo "\$ \$cmd"
    if ! eval "\$cmd" </dev/null; then
      echo "command \$k of the block at $doc:\$line failed: \$cmd" >&2
      exit 1
    fi
    n=\$((n + 1))
  done <"\$block"
done <"$tmp/list"
echo "commands of $(basename "$doc") run: \$n"
RUN
bash "$support/with-pulse.sh" --timeout 3000 -- bash "$tmp/run.sh"
