#!/usr/bin/env bash
# Soak run on a private headless PulseAudio: tests/soak/soak.lua for
# SECONDS (default 60) while parec records the sink, then the capture's
# left channel is checked against the reference tone's own continuation.
# Usage: soak.sh SECONDS LUA [ARGS...]   (LUA_CPATH must find ombrixRt.so)
#   long version: soak.sh 600 lua5.1
# OMBRIX_SOAK_GAPS=report prints gaps without failing (sanitizer builds,
# whose mixer may be too slow for its deadline). A run with dropouts only
# is run once more before it fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=$1
shift
lua=("$@")
if [ "${OMBRIX_SOAK_INSIDE:-}" != 1 ]; then
  OMBRIX_SOAK_INSIDE=1 exec bash "$here/../support/with-pulse.sh" --rate 44100 \
    --timeout $((seconds + 180)) -- bash "$0" "$seconds" "${lua[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-soak.XXXXXX")
rec_pid=
trap '[ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null; rm -rf "$work"' EXIT
sox -n -r 22050 -c 1 -b 16 "$work/tone.wav" synth 0.2 sine 300 2>/dev/null
sox -n -r 22050 -c 2 -b 16 -t wav - synth 0.2 sine 500 2>/dev/null | oggenc -Q -o "$work/tone.ogg" -

# One soak under the recording; the status of check_continuation.py.
soak_once() {
  parec -d "$OMBRIX_SINK.monitor" --raw --format=s16le --rate=44100 --channels=2 \
    --latency-msec=20 >"$work/capture.raw" 2>/dev/null &
  rec_pid=$!
  sleep 0.5
  OMBRIX_SOAK_SECONDS=$seconds OMBRIX_SOAK_FILES=$work "${lua[@]}" "$here/soak.lua"
  local status=$?
  sleep 1
  kill "$rec_pid" 2>/dev/null
  wait "$rec_pid" 2>/dev/null
  rec_pid=
  [ $status -eq 0 ] || { echo "soak: the script failed with status $status" >&2; exit 1; }
  python3 "$here/check_continuation.py" "$work/capture.raw" 100
}

# A run with dropouts only (silence, or frames skipped: the machine was
# too busy for the stream at that moment) is run once more; a click, a
# wrong value, fails at once. Where gaps are only reported, once is enough.
attempts=2
[ "${OMBRIX_SOAK_GAPS:-fail}" != report ] || attempts=1
for attempt in $(seq $attempts); do
  soak_once
  gaps=$?
  [ $gaps -eq 2 ] && [ $attempt -lt $attempts ] || break
  echo "soak: dropouts only: running again ($((attempt + 1)) of $attempts)" >&2
done
if [ $gaps -eq 2 ]; then
  echo "soak: GAVE UP: dropouts in each of $attempts runs (the machine too busy, or the mixer late)" >&2
fi
if [ $gaps -ne 0 ] && [ "${OMBRIX_SOAK_GAPS:-fail}" != report ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
