#!/usr/bin/env bash
# Runs LUA SCRIPT five times (a crash at exit need not show every time) and
# checks each exit: status WANT, and stderr holding TEXT when given, never
# a signal or a sanitizer report.
# Usage: check_exit.sh WANT TEXT SCRIPT LUA [ARGS...]
set -uo pipefail
want=$1 text=$2 script=$3
shift 3
lua=("$@")
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for i in 1 2 3 4 5; do
  "${lua[@]}" "$script" >/dev/null 2>"$err"
  status=$?
  if [ $status -ne "$want" ]; then
    echo "run $i: status $status, expected $want" >&2; cat "$err" >&2; exit 1
  fi
  if [ -n "$text" ] && ! grep -qF "$text" "$err"; then
    echo "run $i: stderr lacks '$text'" >&2; cat "$err" >&2; exit 1
  fi
  if grep -qE 'Sanitizer|Segmentation|core dumped|terminate called' "$err"; then
    echo "run $i: a crash report at exit" >&2; cat "$err" >&2; exit 1
  fi
done
echo "5 passed, 0 failed"
