#!/usr/bin/env python3
"""Checks the left channel of a raw s16le stereo capture: from the first
non-silent frame to the last, every frame must equal the one PERIOD frames
before it (a looping tone's own continuation), except that the capture may
end with "destroy"'s fade: the continuation's next n = round(0.004 * 44100)
frames, the k-th at (1 - k / n), then silence. Prints the frames checked
and every gap or click found; exit status 1 when there is a click (a
wrong value), 2 when there are only dropouts (silence, or the tone going
on from another of its frames), 0 when there is neither.

    check_continuation.py CAPTURE [PERIOD]
"""
import array
import sys

path = sys.argv[1]
period = int(sys.argv[2]) if len(sys.argv) > 2 else 100
samples = array.array("h")
with open(path, "rb") as f:
    samples.frombytes(f.read())
if sys.byteorder != "little":
    samples.byteswap()
left = samples[0::2]
first = next((i for i, v in enumerate(left) if v != 0), None)
if first is None:
    print("continuation: the reference tone was never heard")
    sys.exit(1)
last = len(left) - 1
while left[last] == 0:
    last -= 1

bad_runs = []
run_start = None
for i in range(first + period, last + 1):
    if left[i] != left[i - period]:
        if run_start is None:
            run_start = i
    elif run_start is not None:
        bad_runs.append((run_start, i))
        run_start = None
if run_start is not None:
    bad_runs.append((run_start, last + 1))

TAIL = int(0.004 * 44100 + 0.5)


def fades_out_from(s):
    """Whether the capture from frame s on is the tone's continuation fading
    out as destroy fades it, within one step, and silent after."""
    if s - period < first:
        return False
    for i in range(s, len(left)):
        k = i - s + 1
        want = left[s - period + (i - s) % period] * (1 - k / TAIL) if k < TAIL else 0
        if abs(left[i] - want) > 1.01:
            return False
    return True


# The runs within the last TAIL frames heard, from the first of them on,
# may be the fade (whose first frames may round to the tone's own values).
ending = [j for j, run in enumerate(bad_runs) if run[0] > last - TAIL]
if ending:
    a = bad_runs[ending[0]][0]
    start = next((s for s in range(a - 3, a + 1) if fades_out_from(s)), None)
    if start is not None:
        del bad_runs[ending[0]:]
        print(f"continuation: ends fading out over the {TAIL} frames from frame {start}")

# The reference is never 0: silence inside it, or the tone going on from
# another of its frames, is a dropout (the stream ran dry, or frames were
# skipped on the way); anything else is a click, a wrong value.
one_period = list(left[first:first + period])


def dropout_at(a):
    if left[a] == 0:
        return True
    n = min(16, len(left) - a)
    return any(all(left[a + k] == one_period[(p + k) % period] for k in range(n))
               for p in range(period))


clicks = [run for run in bad_runs if not dropout_at(run[0])]
frames = last + 1 - first
print(f"continuation: {frames} frames ({frames / 44100.0:.1f} s at 44100) checked, "
      f"{len(bad_runs) - len(clicks)} dropouts, {len(clicks)} clicks")
for a, b in bad_runs[:20]:
    print(f"  {'click' if (a, b) in clicks else 'dropout'}: frames {a} to {b} "
          f"({(a - first) / 44100.0:.3f} s in): "
          f"heard {list(left[a:a + 4])}, expected {list(left[a - period:a - period + 4])}")
# 2: dropouts only, which a run on a less busy moment may not have.
sys.exit(1 if clicks else 2 if bad_runs else 0)
