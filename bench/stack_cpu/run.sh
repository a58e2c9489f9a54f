#!/usr/bin/env bash
# Real-time CPU cost through the whole stack, side by side in one run: 256
# voices looping at 48000 frames/s (buffers of 1024 frames) for 10 s on a
# private headless PulseAudio, through the module (fast path: pitch 1, no
# disparity; and the general path: pitch 0.99, disparity 1 ms), OpenAL Soft
# and SDL2_mixer. Figure: CPU seconds (all threads of the player's process)
# per second of audio, above the same engine idling with its stream open;
# the server's own extra CPU beside it.
#
#   bash bench/stack_cpu/run.sh          # VOICES=256 SECONDS_PER_RUN=10 FRAMES=1024
#                                        # (SECONDS_PER_RUN 2 with OMBRIX_BENCH_QUICK)
#
# Builds the module and the probe in $OMBRIX_BENCH_BUILD (default build-e2e).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${OMBRIX_BENCH_BUILD:-build-e2e}
voices=${VOICES:-256}
default_seconds=10
[ -n "${OMBRIX_BENCH_QUICK:-}" ] && [ "$OMBRIX_BENCH_QUICK" != 0 ] && default_seconds=2
seconds=${SECONDS_PER_RUN:-$default_seconds}
frames=${FRAMES:-1024}

cmake -S . -B "$build" -DOMBRIX_BENCH=ON >/dev/null
cmake --build "$build" -j "${OMBRIX_JOBS:-4}" --target cpu_probe ombrixRt >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
probe="$root/$build/bench/stack_cpu/cpu_probe"
OMBRIX_MODULE_DIR=$root/$build OMBRIX_BENCH_TRACKS=$voices SDL_AUDIODRIVER=pulseaudio \
  "$root/tests/support/with-pulse.sh" --rate 48000 -- bash -c '
    p='"$probe"'
    echo "# fast path"; "$p" ombrix 48000 '"$frames $voices $seconds"' || true
    echo "# general path"
    OMBRIX_BENCH_PITCH=0.99 OMBRIX_BENCH_DISPARITY=0.001 "$p" ombrix 48000 '"$frames $voices $seconds"' || true
    echo "#"; "$p" openal 48000 '"$frames $voices $seconds"' || true
    "$p" sdl2mixer 48000 '"$frames $voices $seconds"' || true' 2>/dev/null | tee "$out" >&2

python3 - "$out" <<'PY'
import sys
rows, note = [], ""
for line in open(sys.argv[1]):
    w = line.split()
    if not w:
        continue
    if w[0] == "#":
        note = " ".join(w[1:])
        continue
    name = w[0] + (" (%s)" % note if note else "")
    rows.append((name, int(w[1]), float(w[2]), float(w[3]), float(w[4]), float(w[5]), int(w[6])))
    note = ""
print()
print("| engine | voices | idle CPU s/s | playing CPU s/s | above idle | server above idle |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| %s | %d | %.4f | %.4f | **%.4f** | %.4f |" % (r[0], r[6], r[2], r[3], r[4], r[5]))
peers = [r[4] for r in rows if not r[0].startswith("ombrix")]
if peers:
    half = min(peers) / 2
    print()
    for r in rows:
        if r[0].startswith("ombrix"):
            print("%s: %.4f CPU s/s, half of the cheaper peer %.4f: %s"
                  % (r[0], r[4], half, "ok" if r[4] < half else "NOT MET"))
PY
