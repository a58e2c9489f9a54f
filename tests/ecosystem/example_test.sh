#!/usr/bin/env bash
# Runs one example script headless on a private PulseAudio and checks that
# it exits cleanly and that the sink heard at least MIN_SECONDS of sound.
#   example_test.sh INTERPRETER MODULE_DIR EXAMPLE MIN_SECONDS [wav|ogg]
# With wav or ogg the example gets a one-second stereo file of that kind,
# made here with sox or oggenc, as its first argument.
set -euo pipefail
lua=$1 module_dir=$(cd "$2" && pwd) example=$(realpath "$3") min_seconds=$4 fixture=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
tmp=$(mktemp -d /tmp/ombrix-ex.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

args=()
case $fixture in
  "") ;;
  wav) sox -n -r 44100 -c 2 -b 16 "$tmp/music.wav" synth 1 sine 440 sine 660 vol 0.5
       args=("$tmp/music.wav") ;;
  ogg) sox -n -r 44100 -c 2 -b 16 "$tmp/music.wav" synth 1 sine 330 sine 550 vol 0.5
       oggenc -Q -o "$tmp/music.ogg" "$tmp/music.wav"
       args=("$tmp/music.ogg") ;;
  ogg2) # two pieces to crossfade between, and the fade's length
       for f in 330 550; do
         sox -n -r 44100 -c 2 -b 16 "$tmp/music$f.wav" synth 2 sine $f vol 0.5
         oggenc -Q -o "$tmp/music$f.ogg" "$tmp/music$f.wav"
       done
       args=("$tmp/music330.ogg" "$tmp/music550.ogg" 0.5) ;;
  *) echo "unknown fixture kind $fixture" >&2; exit 2 ;;
esac

# The example runs as a user would run it, from a directory of its own,
# with only the module's directory added to the C path.
cd "$tmp"
export LUA_CPATH="$module_dir/?.so;;"
# Not exec: the trap must still run to remove the scratch directory.
bash "$support/with-pulse.sh" --timeout 120 -- \
  python3 "$here/heard.py" --min-seconds "$min_seconds" -- "$lua" "$example" "${args[@]}"
