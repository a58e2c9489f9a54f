#!/usr/bin/env bash
# Every example in a Markdown document works as written: its ```sh blocks
# (which make fixture files) and its ```lua blocks run in document order in
# one scratch directory, each Lua block as a script of its own in the given
# interpreter, against a private headless PulseAudio. A failed assert in a
# block fails the test with the block's line number.
#   doc_examples_test.sh INTERPRETER MODULE_DIR DOC.md
set -euo pipefail
lua=$1 module_dir=$(cd "$2" && pwd) doc=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
tmp=$(mktemp -d /tmp/ombrix-doc.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

python3 "$here/doc_blocks.py" "$doc" "$tmp/blocks" >"$tmp/list"
[ -s "$tmp/list" ] || { echo "no runnable blocks in $doc" >&2; exit 1; }
mkdir "$tmp/work"
cat >"$tmp/run.sh" <<RUN
set -u
cd "$tmp/work"
export LUA_CPATH="$module_dir/?.so;;"
n=0
while read -r block line; do
  case \$block in
    *.lua) runner=$lua ;;
    *.sh) runner=bash ;;
  esac
  if ! timeout 60 "\$runner" "\$block" >"\$block.out" 2>&1; then
    echo "the block at $doc:\$line failed:" >&2
    sed 's/^/    /' "\$block" >&2
    echo "  output:" >&2
    sed 's/^/    /' "\$block.out" >&2
    exit 1
  fi
  n=\$((n + 1))
done <"$tmp/list"
echo "code blocks of $(basename "$doc") run in $lua: \$n"
RUN
bash "$support/with-pulse.sh" --timeout 600 -- bash "$tmp/run.sh"
