#!/usr/bin/env python3
"""Clicks at the cuts of cuts_played.lua, measured in the capture.

    cut_steps.py [--retries N] -- LUA

Runs inside tests/support/with-pulse.sh at 48000 Hz. Has LUA play
cuts_played.lua under tests/ecosystem/heard.py: a 100 Hz sine at 0.9 of
full scale, cut thirteen times at phases it does not choose (the last by
"destroy"). Every step between two frames of the recording, on either
side, must stay within the sine's own largest step plus the tail's
(amplitude / n, n = 192 frames): a cut sound fades out over its next 4 ms
instead of jumping to zero, which stepped by up to the amplitude. The
recording must hold the thirteen sounds. A recording with a gap (a run of
silence amid a sound, which a busy machine's dropout leaves, and whose
edges step as a cut would) is taken again, at most N times (default 2).
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HEARD = os.path.join(HERE, "..", "ecosystem", "heard.py")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from capture import read_frames  # noqa: E402

RATE = 48000
SOUNDS = 13
TAIL = 192


def sine_step():
    """The largest step of the sine as sampleFromMemory stores it."""
    w = [math.trunc(0.9 * math.sin(2 * math.pi * i / 480) * 32767) for i in range(480)]
    return max(abs(w[(i + 1) % 480] - w[i]) for i in range(480)), max(abs(v) for v in w)


def sounds(frames, bound):
    """The number of runs of sound parted by at least 500 silent frames, and
    whether one holds a gap: silent frames amid a sound, stepped into or
    out of by more than bound (a tail's last frames, near 0, may round to
    silence for a few frames at the sine's zero crossing, and then step by
    little)."""
    count, quiet, gap = 0, 500, False
    for i in range(0, len(frames), 2):
        if frames[i] or frames[i + 1]:
            if quiet >= 500:
                count += 1
            elif quiet > 0:
                before = max(abs(frames[i - 2 * quiet - 2]), abs(frames[i - 2 * quiet - 1]))
                after = max(abs(frames[i]), abs(frames[i + 1]))
                if max(before, after) > bound:
                    gap = True
            quiet = 0
        else:
            quiet += 1
    return count, gap


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--retries", type=int, default=2)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if len(cmd) != 1:
        ap.error("give the Lua interpreter")
    own, amplitude = sine_step()
    bound = own + amplitude / TAIL + 1
    work = tempfile.mkdtemp(prefix="ombrix-cuts.")
    raw = os.path.join(work, "capture.raw")
    try:
        for attempt in range(args.retries + 1):
            status = subprocess.run(
                [sys.executable, HEARD, "--rate", str(RATE), "--min-seconds", "1.0",
                 "--timeout", "30", "--save", raw, "--",
                 cmd[0], os.path.join(HERE, "cuts_played.lua")]).returncode
            if status != 0:
                return status
            frames = read_frames(raw)
            count, gap = sounds(frames, bound)
            if count == SOUNDS and not gap:
                break
            print("cut_steps.py: %d sounds heard%s: taking it again"
                  % (count, ", one with a gap" if gap else ""), file=sys.stderr)
        else:
            print("cut_steps.py: no recording without a gap", file=sys.stderr)
            return 1
    finally:
        if os.path.exists(raw):
            os.unlink(raw)
        os.rmdir(work)
    worst, at = 0, 0
    for side in (0, 1):
        for i in range(2 + side, len(frames), 2):
            step = abs(frames[i] - frames[i - 2])
            if step > worst:
                worst, at = step, i // 2
    print("largest step %d at frame %d; the sine's own %d, the bound %.1f" % (worst, at, own, bound))
    if worst > bound:
        print("cut_steps.py: FAILED: a click at frame %d" % at, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
