#!/usr/bin/env bash
# Stack latency, side by side in one run: the module, plain RtAudio with
# each numberOfBuffers (0 = no stream options), OpenAL Soft and SDL2_mixer,
# at 22050 and 48000 frames/s with buffers of 256, 512 and 1024 frames, on
# a private headless PulseAudio (null sink at 48000, silent keepalive).
# Figure: milliseconds from the play call returning to the first frame of
# the sound at the sink's monitor; median (min-max) of TRIALS trials
# (15; 3 with OMBRIX_BENCH_QUICK).
#
#   bash bench/latency/run.sh            # everything
#   ENGINES="ombrix openal" RATES=48000 FRAMES=256 TRIALS=9 bash bench/latency/run.sh
#
# Builds the module and the probe in $OMBRIX_BENCH_BUILD (default build-e2e).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${OMBRIX_BENCH_BUILD:-build-e2e}
engines=${ENGINES:-"ombrix rtaudio-0 rtaudio-1 rtaudio-2 rtaudio-3 rtaudio-4 openal sdl2mixer"}
rates=${RATES:-"22050 48000"}
frames=${FRAMES:-"256 512 1024"}
default_trials=15
[ -n "${OMBRIX_BENCH_QUICK:-}" ] && [ "$OMBRIX_BENCH_QUICK" != 0 ] && default_trials=3
trials=${TRIALS:-$default_trials}
# OpenAL Soft's period count: 2, its lowest, which gives it its lowest
# latency (its own default is 3).
al_periods=${AL_PERIODS:-2}

cmake -S . -B "$build" -DOMBRIX_BENCH=ON >/dev/null
cmake --build "$build" -j "${OMBRIX_JOBS:-4}" --target latency_probe ombrixRt >/dev/null

out=$(mktemp)
conf_dir=$(mktemp -d)
trap 'rm -rf "$out" "$conf_dir"' EXIT

probe() { # engine rate frames
  if [ "$1" = openal ]; then
    # OpenAL Soft reads its configuration once, when it is loaded.
    printf '[general]\ndrivers = pulse\nfrequency = %s\nperiod_size = %s\nperiods = %s\n' \
      "$2" "$3" "$al_periods" >"$conf_dir/alsoft.conf"
    ALSOFT_CONF=$conf_dir/alsoft.conf "$build/bench/latency/latency_probe" "$@" "$trials"
  else
    SDL_AUDIODRIVER=pulseaudio "$build/bench/latency/latency_probe" "$@" "$trials"
  fi
}
export -f probe
export build trials al_periods conf_dir

OMBRIX_MODULE_DIR=$root/$build OMBRIX_SINK_RATE=48000 \
  "$root/tests/support/with-pulse.sh" --rate 48000 -- bash -c '
    for rate in '"$rates"'; do
      for n in '"$frames"'; do
        for e in '"$engines"'; do
          probe "$e" "$rate" "$n" || true
        done
      done
    done' | tee "$out" >&2

python3 - "$out" "$al_periods" <<'PY'
import sys, collections
rows = collections.OrderedDict()
cols = []
for line in open(sys.argv[1]):
    w = line.split()
    if len(w) < 7:
        continue
    name = " ".join(w[:-6]); rate, n = int(w[-6]), int(w[-5])
    med, lo, hi = w[-4], w[-3], w[-2]
    key = (rate, n)
    if key not in cols:
        cols.append(key)
    if name == "openal-soft":
        name += " (periods=%s)" % sys.argv[2]
    rows.setdefault(name, {})[key] = (med, lo, hi)
print()
print("| engine | " + " | ".join("%d Hz / %d" % k for k in cols) + " |")
print("|---|" + "---|" * len(cols))
for name, v in rows.items():
    cells = []
    for k in cols:
        if k in v and v[k][0] != "-":
            cells.append("%s (%s-%s)" % v[k])
        else:
            cells.append("-")
    print("| %s | %s |" % (name, " | ".join(cells)))
mod = rows.get("ombrix")
if mod:
    print()
    for k in cols:
        if k not in mod or mod[k][0] == "-":
            continue
        m = float(mod[k][0])
        peers = [float(r[k][0]) for n, r in rows.items()
                 if (n.startswith("openal") or n.startswith("sdl2")) and k in r and r[k][0] != "-"]
        bound = 2 * k[1] * 1000.0 / k[0] + 10
        best = min(peers) if peers else float("nan")
        print("%d Hz / %4d frames: ombrix %.1f ms, better peer %.1f ms (%s), bound 2 buffers + 10 ms = %.1f ms (%s)"
              % (k[0], k[1], m, best, "ok" if m <= best else "WORSE", bound, "ok" if m <= bound else "OVER"))
PY
