#!/usr/bin/env bash
# A real game host: LÖVE (LuaJIT inside, its own sound through OpenAL) runs
# a .love archive that holds the module and its sounds (love_host/main.lua).
# The capture of a private PulseAudio must hold both the module's tone,
# loaded from the archive with sampleFromBytes, and LÖVE's own beep; the
# game restarts once and must find no sound left, then exit cleanly. Then
# examples/love runs as it stands, from its folder, and is heard.
#   love_host_test.sh MODULE_DIR
set -euo pipefail
module_dir=$(cd "$1" && pwd)
module=$module_dir/ombrixRt.so
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
tmp=$(mktemp -d /tmp/ombrix-love.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/game"
cp "$here/love_host/main.lua" "$here/love_host/conf.lua" "$module" "$tmp/game/"
# The module's tone at 440 Hz, LÖVE's beep at 1250 Hz: each is told apart
# by its frequency in the capture.
sox -n -r 44100 -c 1 -b 16 -t wav - synth 0.8 sine 440 vol 0.4 2>/dev/null |
  oggenc -Q -o "$tmp/game/tone.ogg" -
sox -n -r 44100 -c 1 -b 16 "$tmp/game/beep.wav" synth 0.8 sine 1250 vol 0.4
(cd "$tmp/game" && zip -q -9 "$tmp/host.love" main.lua conf.lua ombrixRt.so tone.ogg beep.wav)
# A save directory of its own; no window manager, a virtual display.
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config
bash "$support/with-pulse.sh" --rate 44100 --timeout 120 -- \
  python3 "$here/heard.py" --rate 44100 --min-seconds 0.6 --save "$tmp/capture.raw" -- \
  xvfb-run -a -s "-screen 0 320x240x24" love "$tmp/host.love" | tee "$tmp/out.txt"
for line in "loaded: 0.8 s whole, 0.8 s streamed" "quit 1" "restart: device gone" \
            "restart: 0 sounds" "quit 2"; do
  grep -qF "$line" "$tmp/out.txt" || { echo "love_host: no line '$line'" >&2; exit 1; }
done
python3 "$here/tones_heard.py" --rate 44100 "$tmp/capture.raw" 440:left 1250:right

LUA_CPATH="$module_dir/?.so;;" bash "$support/with-pulse.sh" --rate 44100 --timeout 120 -- \
  python3 "$here/heard.py" --rate 44100 --min-seconds 0.5 -- \
  xvfb-run -a -s "-screen 0 640x480x24" love "$here/../../examples/love"
