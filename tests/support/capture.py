#!/usr/bin/env python3
"""Records what a command plays on the private sink and checks it exactly.

    capture.py [--rate R] [--timeout S] [--save FILE] [--expect FILE] -- CMD ARGS...

Runs inside with-pulse.sh (it needs PULSE_SERVER and OMBRIX_SINK). parec
records SINK.monitor as raw s16le stereo at rate R before CMD starts; CMD
gets OMBRIX_EXPECT, the path of a file in which it writes what it expects
to be heard (unless --expect names a ready file). Once CMD has exited the
capture goes on until every expected segment has arrived, or until the
timeout, never for a fixed time. At the sink's own rate and 100% volume
the capture is bit-exact, so the comparison is exact.

Expectation file, one directive a line:
    S name        start a segment: the next sound heard
    F l r         a frame of the current segment (signed 16-bit values)
    R n           the segment repeats back to back at least n times in
                  all; the last repetition may be cut short (a loop stopped
                  anywhere)
    Q n           at least n silent frames must follow the segment
    # ...         comment
A segment's leading silent frames are dropped: it is found at the first
non-silent frame after the previous segment. Everything outside the
segments must be silent. Exit status: CMD's status if it failed, else 0 when
the capture matches and 1 when it does not.
"""
import argparse
import array
import os
import subprocess
import sys
import tempfile
import time


class Segment:
    def __init__(self, name):
        self.name = name
        self.frames = []  # (l, r)
        self.repeat = 1
        self.quiet = 0


def parse_expectations(text):
    segments = []
    for number, line in enumerate(text.splitlines(), 1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        kind = words[0]
        if kind == "S":
            segments.append(Segment(" ".join(words[1:]) or "segment %d" % (len(segments) + 1)))
            continue
        if not segments:
            raise ValueError("line %d: %s before any S" % (number, kind))
        seg = segments[-1]
        if kind == "F":
            seg.frames.append((int(words[1]), int(words[2])))
        elif kind == "R":
            seg.repeat = int(words[1])
        elif kind == "Q":
            seg.quiet = int(words[1])
        else:
            raise ValueError("line %d: unknown directive %r" % (number, kind))
    for seg in segments:
        while seg.frames and seg.frames[0] == (0, 0):
            seg.frames.pop(0)
        if not seg.frames:
            raise ValueError("segment %r has no sound" % seg.name)
    return segments


def read_frames(path):
    """All complete stereo frames recorded so far, as a flat array of int16."""
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw[: len(raw) - len(raw) % 4]
    data.frombytes(raw)
    if sys.byteorder != "little":
        data.byteswap()
    return data


class Mismatch(Exception):
    pass


class Incomplete(Exception):
    pass


def first_sound(samples, start):
    """Index of the first non-silent frame at or after frame start, or None."""
    n = len(samples) // 2
    for i in range(start, n):
        if samples[2 * i] or samples[2 * i + 1]:
            return i
    return None


def match(samples, segments):
    """Checks the capture against the segments.

    Returns a list of (name, first frame, frames heard) when everything
    matched; raises Incomplete when more capture is needed and Mismatch when
    the capture can never match."""
    n = len(samples) // 2
    pos = 0
    found = []
    for seg in segments:
        start = first_sound(samples, pos)
        if start is None:
            raise Incomplete("waiting for %r" % seg.name)
        length = len(seg.frames)
        i = start
        reps = 0
        # Whole repetitions, then possibly a cut-short one (loops only).
        while True:
            k = 0
            while k < length and i + k < n:
                got = (samples[2 * (i + k)], samples[2 * (i + k) + 1])
                if got != seg.frames[k]:
                    break
                k += 1
            if k == length:
                reps += 1
                i += length
                if seg.repeat == 1:
                    break
                continue
            if i + k >= n:
                raise Incomplete("%r: %d of %d repetitions heard" % (seg.name, reps, seg.repeat))
            # A frame that differs from the segment.
            got = (samples[2 * (i + k)], samples[2 * (i + k) + 1])
            if reps >= seg.repeat and got == (0, 0):
                # The loop was stopped part-way: what follows must be quiet.
                i += k
                break
            raise Mismatch(
                "%r frame %d (repetition %d, capture frame %d): expected %s, got %s\n%s"
                % (seg.name, k, reps + 1, i + k, seg.frames[k], got,
                   context(samples, i + k, seg.frames, k)))
        if seg.quiet:
            end = i + seg.quiet
            loud = first_sound(samples, i)
            if loud is not None and loud < end:
                raise Mismatch("%r: sound at capture frame %d, %d frames after the segment, "
                               "where %d silent frames were expected"
                               % (seg.name, loud, loud - i, seg.quiet))
            if n < end:
                raise Incomplete("%r: waiting for %d silent frames" % (seg.name, seg.quiet))
        found.append((seg.name, start, i - start))
        pos = i
    return found


def context(samples, at, frames, k):
    lines = []
    for d in range(-3, 4):
        j = at + d
        if j < 0 or 2 * j + 1 >= len(samples):
            continue
        e = frames[k + d] if 0 <= k + d < len(frames) else None
        lines.append("  capture %d: %s   expected %s" % (j, (samples[2 * j], samples[2 * j + 1]), e))
    return "\n".join(lines)


def wait_for_stream(client_name, proc, deadline):
    """Waits until parec's stream is connected and data flows into its file."""
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        out = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
        if client_name in out:
            return True
        time.sleep(0.02)
    return False


def wait_for_growth(path, deadline):
    size = os.path.getsize(path)
    while time.monotonic() < deadline:
        if os.path.getsize(path) > size:
            return True
        time.sleep(0.01)
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--timeout", type=float, default=30.0,
                    help="seconds to wait for the sound after CMD has exited")
    ap.add_argument("--save", help="keep the raw capture in this file")
    ap.add_argument("--expect", help="expectation file (default: CMD writes $OMBRIX_EXPECT)")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if not cmd:
        ap.error("no command")
    sink = os.environ.get("OMBRIX_SINK")
    if not sink or "PULSE_SERVER" not in os.environ:
        ap.error("run me under tests/support/with-pulse.sh")

    work = tempfile.mkdtemp(prefix="ombrix-cap.")
    raw_path = args.save or os.path.join(work, "capture.raw")
    expect_path = args.expect or os.path.join(work, "expect.txt")
    client = "ombrix-capture-%d" % os.getpid()
    status = 1
    with open(raw_path, "wb") as raw:
        parec = subprocess.Popen(
            ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=%d" % args.rate,
             "--channels=2", "--latency-msec=20", "--client-name=" + client],
            stdout=raw, stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        if not wait_for_stream(client, parec, deadline) or not wait_for_growth(raw_path, deadline):
            print("capture.py: parec did not start recording", file=sys.stderr)
            return 1
        env = dict(os.environ, OMBRIX_EXPECT=expect_path)
        result = subprocess.run(cmd, env=env)
        if result.returncode != 0:
            print("capture.py: command exited with status %d" % result.returncode, file=sys.stderr)
            return result.returncode
        with open(expect_path) as f:
            segments = parse_expectations(f.read())
        deadline = time.monotonic() + args.timeout
        while True:
            try:
                found = match(read_frames(raw_path), segments)
                for name, start, length in found:
                    print("heard %-40s at frame %8d, %7d frames" % (name, start, length))
                status = 0
                break
            except Mismatch as e:
                print("capture.py: MISMATCH " + str(e), file=sys.stderr)
                break
            except Incomplete as e:
                if time.monotonic() > deadline:
                    print("capture.py: TIMEOUT " + str(e), file=sys.stderr)
                    break
                time.sleep(0.02)
    finally:
        parec.terminate()
        try:
            parec.wait(5)
        except subprocess.TimeoutExpired:
            parec.kill()
            parec.wait()
        if status != 0 and not args.save:
            keep = os.environ.get("OMBRIX_CAPTURE_KEEP")
            if keep:
                os.replace(raw_path, keep)
                print("capture.py: capture kept in " + keep, file=sys.stderr)
        for name in ("capture.raw", "expect.txt"):
            p = os.path.join(work, name)
            if os.path.exists(p) and p != args.save:
                os.unlink(p)
        os.rmdir(work)
    return status


if __name__ == "__main__":
    sys.exit(main())
