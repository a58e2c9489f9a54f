#!/usr/bin/env bash
# The main job: builds the module and plays examples/demo.lua (a piece made
# of a table-built melody, a WAV and an Ogg Vorbis file that sox and oggenc
# make here) on the default audio output.
#
# With no audio server running it renders the piece into a WAV file instead,
# through the module's file device (a fourth argument to ombrix.create),
# as fast as the machine can, and tells where the file is and how loud each
# channel was. Installs only what building and playing need.
#   bash tools/demo.sh                    # OMBRIX_DEMO_OUT=FILE to choose the WAV
#   bash tools/demo.sh SCRIPT [ARGS...]   # plays another script the same way
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/install-deps.sh play

build=$root/build-demo
echo "building the module in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${OMBRIX_JOBS:-4}" --target ombrixRt >/dev/null

media=$(mktemp -d /tmp/ombrix-demo.XXXXXX)
trap 'rm -rf "$media"' EXIT
# A plucked string (stereo 16-bit WAV at 44100) and a soft pad chord
# (Ogg Vorbis, from a WAV that is thrown away).
sox -q -n -r 44100 -b 16 -c 2 "$media/pluck.wav" synth 1.2 pluck A2 fade 0 1.2 1.0 gain -3
sox -q -n -r 44100 -b 16 -c 2 "$media/pad.wav" synth 4 sine A3 sine C4 sine E4 \
  tremolo 0.5 40 fade 0.5 4 0.5 gain -12
oggenc -Q -q 4 -o "$media/pad.ogg" "$media/pad.wav"
rm -f "$media/pad.wav"

export LUA_CPATH="$build/?.so;;"
# Without arguments the demo piece plays with its media; with a script (and
# its arguments) that script plays instead, on the same output.
if [ $# -gt 0 ]; then
  script=$(realpath "$1"); shift
  script_args=("$@")
else
  script=$root/examples/demo.lua
  script_args=("$media")
fi
play() { lua5.1 "$script" "${script_args[@]}" "$@"; }

if pactl info >/dev/null 2>&1; then
  echo "playing on the default output of the running audio server" >&2
  play
  exit 0
fi

out=${OMBRIX_DEMO_OUT:-$build/demo-recording.wav}
rate=48000
echo "no audio server is running: rendering to $out" >&2
[ "$script" = "$root/examples/demo.lua" ] && script_args+=("$rate")
# The script's own "create" opens the file device: the file name is added
# as its fourth argument before the script runs (its own require then
# finds the module loaded, and this "create" in place).
OMBRIX_DEMO_WAV=$out lua5.1 -e 'require "ombrixRt"
  local create, wav = ombrix.create, os.getenv("OMBRIX_DEMO_WAV")
  ombrix.create = function(tracks, rate, buffer) return create(tracks, rate, buffer, wav) end' \
  "$script" "${script_args[@]}"

# Loudness of each channel over the whole file.
sox "$out" -n stats 2>&1 | awk -v file="$out" '
  /^Pk lev dB/  { pl = $5; pr = $6 }
  /^RMS lev dB/ { rl = $5; rr = $6 }
  /^Length s/   { len = $3 }
  END {
    printf "rendered %s s to %s\n", len, file
    printf "  left:  peak %s dBFS, RMS %s dBFS\n", pl, rl
    printf "  right: peak %s dBFS, RMS %s dBFS\n", pr, rr
  }'
