#!/usr/bin/env python3
"""Clicks at the cuts of cuts_played.lua, measured in the capture.

    cut_steps.py [--attempts N] -- LUA

Runs inside tests/support/with-pulse.sh at 48000 Hz. Has LUA play
cuts_played.lua while the sink is recorded (record_scene in
tests/support/capture.py): a 100 Hz sine at 0.9 of full scale, cut
sixteen times at phases it does not choose (the last four by "destroy":
while it plays, and right after a cut). Every step between two frames of
the recording, on either side, must stay within the sine's own largest
step plus the tail's (amplitude / n, n = 192 frames): a cut sound fades
out over its next 4 ms instead of jumping to zero, which stepped by up to
the amplitude. The recording must hold the sixteen sounds, and is judged
once silence follows the last. A recording with a dropout (a step above
that amid a sound: silence or frames skipped by a busy machine, where a
cut is followed by silence; or a sound split in two by a long gap) is
taken again, at most N recordings in all (default 5).
"""
import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from capture import Dropout, Incomplete, record_scene  # noqa: E402

RATE = 48000
SOUNDS = 16
TAIL = 192


def sine_step():
    """The largest step of the sine as sampleFromMemory stores it."""
    w = [math.trunc(0.9 * math.sin(2 * math.pi * i / 480) * 32767) for i in range(480)]
    return max(abs(w[(i + 1) % 480] - w[i]) for i in range(480)), max(abs(v) for v in w)


# Silent frames that end a sound: a cut's tail fades to silence for good,
# and the sounds lie 50 ms (2400 frames) apart or more. Silence this long
# inside a sound splits it in two, which the count shows.
APART = 400


def judge(frames, bound):
    """The number of runs of sound parted by at least APART silent frames,
    the largest step at the end of a sound (where a cut ends it: silence
    follows for APART frames, or to the end of the recording) with its
    frame, and whether a step above bound lies amid a sound instead, which
    only a dropout makes (a run of silence or of frames skipped on a busy
    machine; a tail's last frames, near 0, may round to silence for a few
    frames at the sine's zero crossing, but then step by little)."""
    n = len(frames) // 2
    loud = [i for i in range(n) if frames[2 * i] or frames[2 * i + 1]]
    count, last = 0, -APART
    for i in loud:
        if i - last > APART:
            count += 1
        last = i
    # The next loud frame after each frame.
    next_loud = [n] * (n + 1)
    for i in range(n - 1, -1, -1):
        next_loud[i] = i if frames[2 * i] or frames[2 * i + 1] else next_loud[i + 1]
    worst, at, dropout = 0, 0, False
    for i in range(1, n):
        step = max(abs(frames[2 * i] - frames[2 * i - 2]),
                   abs(frames[2 * i + 1] - frames[2 * i - 1]))
        if step <= bound:
            if step > worst:
                worst, at = step, i
            continue
        silent_after = next_loud[i] >= min(n, i + APART)
        if silent_after:
            if step > worst:
                worst, at = step, i
        else:
            dropout = True
    return count, worst, at, dropout, (loud[-1] if loud else None)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--attempts", type=int, default=5)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if len(cmd) != 1:
        ap.error("give the Lua interpreter")
    own, amplitude = sine_step()
    bound = own + amplitude / TAIL + 1

    def accept(frames):
        count, worst, at, dropout, last = judge(frames, bound)
        if dropout or count > SOUNDS:
            raise Dropout("%d sounds heard%s" % (count, ", a step amid one" if dropout else ""))
        # The last sound is whole once silence follows it.
        if count < SOUNDS or last + APART >= len(frames) // 2:
            raise Incomplete("%d of %d sounds heard" % (count, SOUNDS))
        return worst, at

    result = record_scene([cmd[0], os.path.join(HERE, "cuts_played.lua")], 1.0, accept, rate=RATE,
                          attempts=args.attempts)
    if result is None:
        return 1
    worst, at = result
    print("largest step %d at frame %d (at the end of a sound, or the largest amid one); "
          "the sine's own %d, the bound %.1f" % (worst, at, own, bound))
    if worst > bound:
        print("cut_steps.py: FAILED: a click at frame %d" % at, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
