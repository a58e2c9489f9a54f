#!/usr/bin/env python3
"""A 1000 Hz tone in a 44100 Hz WAV, played on the real stack at 48000
frames/s in buffers of 512 frames, measured in the capture.

    tone_spectrum.py [--attempts N] -- LUA

Runs inside tests/support/with-pulse.sh at 48000 Hz. Writes the tone with
sox, has LUA play resampled_tone.lua with it while the sink is recorded
(record_scene in tests/support/capture.py), and measures the recording's
left side:
- the tone's frequency, from its rising zero crossings, within 0.01% of
  1000 Hz;
- its spectrum: no line within 500 Hz of the tone above -60 dB relative to
  it (a read position that jumps once per buffer shows as lines at the
  buffer rate, 93.75 Hz, on either side; the images of linear
  interpolation lie further out).
A recording with a gap (silence inside the tone, or a rising zero crossing
more than half a frame away from where the tone's own period puts it:
frames skipped when the stream ran dry on a busy machine, or lost on the
way to the recording) is taken again, at most N recordings in all
(default 5). Exit status 0 when the tone is clean.
"""
import argparse
import array
import cmath
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from capture import Dropout, record_scene  # noqa: E402

RATE = 48000
TONE = 1000.0
SECONDS = 3
WINDOW = 32768  # 1.46 Hz a bin


def fft(x):
    """The discrete Fourier transform of x (length a power of 2)."""
    n = len(x)
    a = [complex(v) for v in x]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        half = size // 2
        twiddles = [cmath.exp(-2j * math.pi * k / size) for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * twiddles[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        size *= 2
    return a


def measure(frames):
    """(frequency, worst line dB, its frequency, line at -93.75 Hz dB, at
    +93.75 Hz dB), or None when the recording has a gap or is too short."""
    x = frames[0::2]
    loud = [i for i, v in enumerate(x) if v]
    if not loud:
        return None
    # The sound's edges aside: the start and the end are clicks of their own.
    x = x[loud[0] + 4096 : loud[-1] - 4096]
    if len(x) < WINDOW:
        return None
    run = 0
    for v in x:
        run = run + 1 if v == 0 else 0
        if run >= 4:
            return None  # several silent frames inside a sine: a gap
    # Rising zero crossings, placed between their two frames by linear
    # interpolation; the mean period over the whole recording.
    t = [k + (-x[k]) / (x[k + 1] - x[k]) for k in range(len(x) - 1) if x[k] < 0 <= x[k + 1]]
    # A whole frame or more missing moves the next crossing by as much; the
    # tone's own crossings lie within a small fraction of a frame of its
    # period, however the mixer reads the sample.
    period = RATE / TONE
    if any(abs(b - a - period) > 0.5 for a, b in zip(t, t[1:])):
        return None
    frequency = RATE * (len(t) - 1) / (t[-1] - t[0])
    mid = (len(x) - WINDOW) // 2
    a = (0.35875, 0.48829, 0.14128, 0.01168)  # Blackman-Harris: sidelobes below -92 dB
    seg = []
    for n in range(WINDOW):
        phase = 2 * math.pi * n / WINDOW
        w = a[0] - a[1] * math.cos(phase) + a[2] * math.cos(2 * phase) - a[3] * math.cos(3 * phase)
        seg.append(x[mid + n] * w)
    spectrum = [abs(c) for c in fft(seg)[: WINDOW // 2 + 1]]
    peak = max(spectrum)
    bin_hz = RATE / WINDOW

    def db(k):
        return 20 * math.log10(max(spectrum[k], 1e-300) / peak)

    # The tone's own main lobe: 4 bins (6 Hz) on each side.
    near = [k for k in range(len(spectrum)) if 8 < abs(k * bin_hz - TONE) <= 500]
    worst = max(near, key=db)

    def line(f):
        return max(db(k) for k in range(len(spectrum)) if abs(k * bin_hz - f) <= 2)

    return frequency, db(worst), worst * bin_hz, line(TONE - 93.75), line(TONE + 93.75)


def accept(frames):
    """The measures of a recording without a gap (measure)."""
    result = measure(frames)
    if result is None:
        raise Dropout("a gap in the recording")
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--attempts", type=int, default=5)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if len(cmd) != 1:
        ap.error("give the Lua interpreter")
    work = tempfile.mkdtemp(prefix="ombrix-tone.")
    wav = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "1", wav,
                    "synth", str(SECONDS), "sine", str(TONE), "gain", "-6"], check=True)
    try:
        result = record_scene([cmd[0], os.path.join(HERE, "resampled_tone.lua"), wav], SECONDS - 0.5,
                              accept, rate=RATE, attempts=args.attempts)
    finally:
        os.unlink(wav)
        os.rmdir(work)
    if result is None:
        return 1
    frequency, worst, at, below, above = result
    error = abs(frequency - TONE) / TONE
    print("tone %.4f Hz (%.5f%% off); worst line within 500 Hz %.1f dB at %.2f Hz; "
          "at -93.75 Hz %.1f dB, at +93.75 Hz %.1f dB" % (frequency, 100 * error, worst, at, below, above))
    ok = error <= 1e-4 and worst <= -60
    if not ok:
        print("tone_spectrum.py: FAILED (wanted within 0.01% and below -60 dB)", file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
