#!/usr/bin/env python3
"""The ramp shapes of ramps_played.lua, checked in the capture.

    ramp_shapes.py [--attempts N] -- LUA

Runs inside tests/support/with-pulse.sh at 48000 Hz. Has LUA play
ramps_played.lua while the sink is recorded (record_scene in
tests/support/capture.py) and reads the recording's non-silent
stretches, once silence follows the last. A counting sound paused and resumed must hold every
frame once, in order, apart from the fades, and resume from the frame its
pause's fade-out held it at. In the others, the frames must follow the formula of its
ramps: a ramp towards gains g1 over n frames, starting where the output
first leaves what was expected so far, gives at its k-th frame
g0 + (g1 - g0) * k / n of the level, g0 being the gains reached at the frame
before; afterwards g1. Each frame may lie one 16-bit step below the exact
value (the output is truncated) and not above it. A recording with a gap
(silence amid a stretch, a stretch split in two, or counting frames
skipped) is taken again, at most N recordings in all (default 5).
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from capture import Dropout, Incomplete, record_scene  # noqa: E402

RATE = 48000
LEVEL = 16383  # 0.5 as sampleFromMemory stores it
TOLERANCE = 1.01
# What check says of silence where sound was due: the stream ran dry on a
# busy machine, which is not a wrong value.
DROPOUT = "dropout"

# Per stretch: the gains (left, right) it starts at, then its ramps as
# (left, right, frames).
STRETCHES = [
    ((1.0, 0.5), [(0.5, 1.0, 4800), (0.25, 0.25, 480), (0.0, 0.0, 480)]),
    ((0.0, 0.0), [(0.5, 1.0, 480), (1.0, 0.5, 480), (0.0, 0.0, 480)]),
]


def stretches(frames):
    """(first, last + 1) of each run of non-silent frames, runs closer
    than 1000 silent frames joined."""
    runs = []
    start = None
    quiet = 0
    for i in range(0, len(frames), 2):
        loud = frames[i] or frames[i + 1]
        if loud:
            if start is None:
                start = i // 2
            quiet = 0
            end = i // 2 + 1
        elif start is not None:
            quiet += 1
            if quiet >= 1000:
                runs.append((start, end))
                start = None
    if start is not None:
        runs.append((start, end))
    return runs


def fits(value, exact):
    return exact - TOLERANCE <= value <= exact + 0.01


def check(frames, first, end, start, ramps):
    """None when the stretch follows its ramps, else what went wrong."""
    gains = start
    ramp_from, ramp_to, ramp_n, ramp_at = start, start, 1, first - 1
    pending = list(ramps)

    def model(i):
        k = i - ramp_at
        if k >= ramp_n:
            return ramp_to
        return tuple(a + (b - a) * k / ramp_n for a, b in zip(ramp_from, ramp_to))

    def ramp_goes_on_later(i):
        """Whether the frames from i on are those of the ramp under way
        from a later frame on, for 16 frames: frames skipped on the way (a
        dropout), not a new ramp, which heads elsewhere on one side at
        least."""
        if i - ramp_at >= ramp_n:
            return False
        for d in range(1, ramp_n):
            if all(2 * (i + j) + 1 < len(frames)
                   and fits(frames[2 * (i + j)], LEVEL * model(i + d + j)[0])
                   and fits(frames[2 * (i + j) + 1], LEVEL * model(i + d + j)[1]) for j in range(16)):
                return True
        return False

    i = first
    # A fade-in's first frame is its first ramp frame.
    if start == (0.0, 0.0) and pending:
        l, r, n = pending.pop(0)
        ramp_from, ramp_to, ramp_n, ramp_at = start, (l, r), n, first - 1
    while i < end + 2:
        l, r = (frames[2 * i], frames[2 * i + 1]) if 2 * i + 1 < len(frames) else (0, 0)
        want = model(i)
        if fits(l, LEVEL * want[0]) and fits(r, LEVEL * want[1]):
            i += 1
            continue
        if l == 0 and r == 0 and max(want) * LEVEL > 4:
            return DROPOUT
        if ramp_goes_on_later(i):
            return DROPOUT
        if not pending:
            return "frame %d: %d, %d against %.2f, %.2f" % (i, l, r, LEVEL * want[0], LEVEL * want[1])
        # The next ramp starts here, from the gains of the frame before.
        gains = model(i - 1)
        nl, nr, n = pending.pop(0)
        ramp_from, ramp_to, ramp_n, ramp_at = gains, (nl, nr), n, i - 1
        want = model(i)
        if not (fits(l, LEVEL * want[0]) and fits(r, LEVEL * want[1])):
            return "frame %d: %d, %d starts no ramp to %s" % (i, l, r, (nl, nr))
        print("  ramp to %s over %d frames from frame %d, from %.4f, %.4f"
              % ((nl, nr), n, i, gains[0], gains[1]))
    if pending:
        return "ramps not heard: %s" % pending
    return None


FRAMES = 20000  # of the counting sample: frame i holds i + 1
EDGE = 240      # the default pause and resume fade, 0.005 s


def counts_on(values, i):
    """Whether values count up by one from i on, for 16 frames or to the
    end."""
    return all(values[k + 1] == values[k] + 1 for k in range(i, min(i + 16, len(values) - 1)))


def skipped_count(values, start=0):
    """Whether the count jumps forward somewhere from start on and goes on
    counting from there: frames lost on the way (the stream ran dry on a
    busy machine, or the recording lost them), not a pause or a resume,
    which the fades and the join between the stretches show."""
    return any(values[k] > values[k - 1] + 1 and counts_on(values, k)
               for k in range(max(start, 1), len(values)))


def counting_pair(frames, before, after, fade):
    """None when the two stretches of a paused and resumed counting sound
    hold every frame once, apart from the fades; DROPOUT for silence or
    frames skipped inside either; else what went wrong."""
    a = [frames[2 * i] for i in range(*before)]
    b = [frames[2 * i] for i in range(*after)]
    for i in range(before[0], after[1]):
        if frames[2 * i] != frames[2 * i + 1]:
            return "the sides differ at frame %d: %s" % (i, frames[2 * i: 2 * i + 16])
    # Silence inside a stretch (its ends are loud): every frame of the
    # counting sound, faded or not, is at least 1.
    if 0 in a or 0 in b:
        return DROPOUT
    if fade == 0:
        if a + b != list(range(1, FRAMES + 1)):
            if skipped_count(a) or skipped_count(b):
                return DROPOUT
            return "frames lost or repeated: %d then %d frames, %s ... %s" % (len(a), len(b), a[-2:], b[:2])
        print("  paused after frame %d, resumed at frame %d exactly" % (len(a), b[0]))
        return None
    # The pause starts where the count first departs from the frame index.
    p = next((i for i, v in enumerate(a) if v != i + 1), len(a))
    if p < len(a) and a[p] > p + 1 and counts_on(a, p):
        return DROPOUT  # not a fade: frames skipped before the pause
    for k in range(1, fade + 1):
        i = p + k - 1
        want = (i + 1) * (1 - k / fade)
        if i < len(a) and not fits(a[i], want):
            return "pause fade, frame %d: %d against %.2f" % (k, a[i], want)
    held = p + fade  # the first frame not played
    for j, v in enumerate(b):
        want = (held + j + 1) * (min(j + 1, fade) / fade)
        if not fits(v, want):
            if j >= fade and skipped_count(b, fade):
                return DROPOUT
            return "after the resume, frame %d: %d against %.2f" % (j, v, want)
    if held + len(b) != FRAMES:
        return "%d frames after the resume, not %d" % (len(b), FRAMES - held)
    print("  paused after frame %d, held at %d, resumed from there" % (p, held))
    return None


def judge(frames):
    """The stretches and what is wrong with each (None when nothing is)."""
    runs = stretches(frames)
    # Closed by the silence after it: the last stretch is whole.
    if len(runs) < len(STRETCHES) + 4 or runs[-1][1] + 1000 > len(frames) // 2:
        raise Incomplete("%d of %d stretches heard" % (len(runs), len(STRETCHES) + 4))
    if len(runs) > len(STRETCHES) + 4:
        raise Dropout("%d stretches heard, not %d: a gap split one" % (len(runs), len(STRETCHES) + 4))
    problems = [check(frames, first, end, start, ramps)
                for (first, end), (start, ramps) in zip(runs, STRETCHES)]
    k = len(STRETCHES)
    problems.append(counting_pair(frames, runs[k], runs[k + 1], 0))
    problems.append(counting_pair(frames, runs[k + 2], runs[k + 3], EDGE))
    if DROPOUT in problems:
        raise Dropout("silence or skipped frames in stretch %d" % (problems.index(DROPOUT) + 1))
    return runs, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--attempts", type=int, default=5)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if len(cmd) != 1:
        ap.error("give the Lua interpreter")
    result = record_scene([cmd[0], os.path.join(HERE, "ramps_played.lua")], 0.2, judge, rate=RATE,
                          attempts=args.attempts)
    if result is None:
        return 1
    runs, problems = result
    failed = False
    for (first, end), problem in zip(runs[: len(STRETCHES)] + [runs[-4], runs[-2]], problems):
        print("stretch at frame %d, %d frames" % (first, end - first))
        if problem:
            print("ramp_shapes.py: FAILED: " + problem, file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
