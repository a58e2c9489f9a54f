#!/usr/bin/env bash
# With no audio server reachable, "create" writes the library's message and
# answers false, and the device functions answer nothing.
#   no_server.sh INTERPRETER
set -uo pipefail
lua=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'autospawn = no\n' >"$tmp/client.conf"

# A server address where nothing listens, no autospawn, and no JACK server.
env -u PULSE_RUNTIME_PATH -u JACK_DEFAULT_SERVER \
  PULSE_SERVER="unix:$tmp/nothing-here" PULSE_CLIENTCONFIG="$tmp/client.conf" \
  XDG_RUNTIME_DIR="$tmp" HOME="$tmp" OMBRIX_E2E_DIR="$here" \
  "$lua" - >"$tmp/out" 2>"$tmp/err" <<'LUA'
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()
local r = ombrix.create()
io.write("create: ", tostring(r), "\n")
io.write("soundActive: ", tostring((ombrix.soundActive())), "\n")
io.write("second create: ", tostring(ombrix.create(8, 48000, 256)), "\n")
LUA
status=$?
# A Windows interpreter writes CRLF line ends.
sed -i 's/\r$//' "$tmp/out" "$tmp/err"
fail=0
[ $status -eq 0 ] || { echo "interpreter exited with $status"; fail=1; }
grep -qx "create: false" "$tmp/out" || { echo "create did not answer false"; fail=1; }
grep -qx "soundActive: nil" "$tmp/out" || { echo "soundActive answered without a device"; fail=1; }
grep -qx "second create: false" "$tmp/out" || { echo "a later create did not try again and fail"; fail=1; }
n=$(grep -cx "DeviceAudioRt ERROR: No audio devices found!" "$tmp/err")
[ "$n" -eq 2 ] || { echo "expected the message once per create, found it $n times"; fail=1; }
if [ $fail -ne 0 ]; then
  echo "--- stdout"; cat "$tmp/out"; echo "--- stderr"; cat "$tmp/err"
  exit 1
fi
echo "no server: create answered false with the message"
