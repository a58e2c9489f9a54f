#!/usr/bin/env python3
"""Says whether tones of given frequencies are in a capture, side by side.

    tones_heard.py [--rate R] [--min-amplitude A] CAPTURE FREQ:SIDE...

CAPTURE is raw s16le stereo as heard.py --save writes it. For each
FREQ:SIDE (SIDE left or right) the capture is cut into windows of 0.1 s
and the amplitude of FREQ in each is measured (Goertzel); the tone is
heard when some window holds it at A or more (default 2000 of 32767).
Prints each tone's best amplitude; exit status 0 when every tone is heard.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import read_frames  # noqa: E402


def amplitude(values, freq, rate):
    """The amplitude of a sine of freq in values (Goertzel)."""
    coeff = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for v in values:
        s1, s2 = v + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / len(values)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--min-amplitude", type=float, default=2000.0)
    ap.add_argument("capture")
    ap.add_argument("tones", nargs="+")
    args = ap.parse_args()
    data = read_frames(args.capture)
    sides = {"left": data[0::2], "right": data[1::2]}
    window = args.rate // 10
    ok = True
    for tone in args.tones:
        freq_text, side = tone.split(":")
        freq = float(freq_text)
        values = sides[side]
        best = 0.0
        for start in range(0, len(values) - window + 1, window):
            best = max(best, amplitude(values[start:start + window], freq, args.rate))
        heard = best >= args.min_amplitude
        ok = ok and heard
        print("%s Hz on the %s: amplitude %.0f (%s)" % (freq_text, side, best, "heard" if heard else "NOT heard"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
