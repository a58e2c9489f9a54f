#!/usr/bin/env bash
# Regenerates the pictures of docs/API.md from the module's real output:
# builds the module, plays each script of docs/plots/ on a private headless
# PulseAudio whose sink runs at the device's own rate (so the recording is
# exactly what the mixer wrote), and plots the recording to docs/img/.
# Needs python3-matplotlib.
#   bash docs/make-plots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build-plots}
rate=22050

# Debian's own interpreter, where python3-matplotlib installs (a python3
# earlier on PATH, e.g. from pyenv, does not see it).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import matplotlib' 2>/dev/null || {
  echo "make-plots.sh: python3-matplotlib is needed (apt-get install python3-matplotlib)" >&2
  exit 1
}
# A build directory that is given is used as it is configured.
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -DOMBRIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${OMBRIX_JOBS:-4}" >/dev/null

tmp=$(mktemp -d /tmp/ombrix-plots.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export LUA_CPATH="$build/?.so;;"
mkdir -p docs/img
for kind in disparity pitch loop; do
  bash tests/support/with-pulse.sh --rate "$rate" --timeout 120 -- \
    python3 tests/ecosystem/heard.py --rate "$rate" --min-seconds 0.02 --save "$tmp/$kind.raw" -- \
    lua5.1 "docs/plots/$kind.lua"
  "$py" docs/plots/plot.py "$kind" "$tmp/$kind.raw" "$rate" "docs/img/$kind.png"
  echo "docs/img/$kind.png"
done
