#!/usr/bin/env python3
"""Records what a command plays on the private sink and checks it exactly.

    capture.py [--rate R] [--timeout S] [--save FILE] [--expect FILE] -- CMD ARGS...

Runs inside with-pulse.sh (it needs PULSE_SERVER and OMBRIX_SINK). parec
records SINK.monitor as raw s16le stereo at rate R before CMD starts; CMD
gets OMBRIX_EXPECT, the path of a file in which it writes what it expects
to be heard (unless --expect names a ready file; write it elsewhere and
rename it into place), and OMBRIX_HEARD, a file that says how many segments
have been heard so far (first line) and, once the capture has been decided,
"ok" or "mismatch" (second line): a script can keep its device open, or
wait before its next step, until then. The capture goes on until every expected segment
has arrived, or until the timeout after CMD has exited, never for a fixed
time. At the sink's own rate and 100% volume
the capture is bit-exact, so the comparison is exact.

Expectation file, one directive a line:
    S name        start a segment: the next sound heard
    F l r         a frame of the current segment (signed 16-bit values)
    R n           the segment repeats back to back at least n times in
                  all; the last repetition may be cut short (a loop stopped
                  anywhere), and the cut may be followed by its tail (the
                  next 4 ms fading out)
    Q n           at least n silent frames must follow the segment
    L n           the segment may be heard from its frame k on, k <= n: a
                  sound started while a buffer was being mixed joins that
                  buffer part-way
    U n m         the segment's values are not compared (it has no F
                  lines): it is sound for at least n frames with no run of
                  m silent frames in it, and ends at the first such run
                  (sounds switched at moments the script does not know;
                  a gap in them shows as a dropout)
    E             the end: the file is complete (required, last line)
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
        self.late = 0
        # U: frames of sound, and the silent run that ends it.
        self.unchecked = None


def parse_expectations(text):
    """The segments, or None while the file is not complete."""
    segments = []
    complete = False
    for number, line in enumerate(text.splitlines(), 1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        kind = words[0]
        if kind == "E":
            complete = True
            break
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
        elif kind == "L":
            seg.late = int(words[1])
        elif kind == "U":
            seg.unchecked = (int(words[1]), int(words[2]))
        else:
            raise ValueError("line %d: unknown directive %r" % (number, kind))
    for seg in segments:
        while seg.frames and seg.frames[0] == (0, 0):
            seg.frames.pop(0)
        if seg.unchecked:
            if seg.frames:
                raise ValueError("segment %r: U with frames" % seg.name)
        elif not seg.frames:
            raise ValueError("segment %r has no sound" % seg.name)
    if not complete:
        return None
    if not segments:
        raise ValueError("no segments")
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


class GrowingCapture:
    """The frames of a recording that is still being written, read on from
    where the last read ended: a poll costs what arrived since, not the
    whole file again."""

    def __init__(self, path):
        self.path = path
        self.data = array.array("h")
        self.offset = 0

    def frames(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            raw = f.read()
        raw = raw[: len(raw) - len(raw) % 4]
        more = array.array("h")
        more.frombytes(raw)
        if sys.byteorder != "little":
            more.byteswap()
        self.data.extend(more)
        self.offset += len(raw)
        return self.data


def poll_pause(cost):
    """The pause before the next look at a capture whose last look took
    cost seconds: twice that, so that judging keeps at most a third of a
    processor from the mixer on a small machine, and 20 ms at least."""
    return max(0.02, 2 * cost)


class Mismatch(Exception):
    def __init__(self, text, dropout=False):
        Exception.__init__(self, text)
        # Silence where sound was due, or the sound going on from a later
        # frame: the stream ran dry (the machine was too busy), which says
        # nothing about the values played.
        self.dropout = dropout


class Incomplete(Exception):
    pass


def first_sound(samples, start):
    """Index of the first non-silent frame at or after frame start, or None."""
    n = len(samples) // 2
    for i in range(start, n):
        if samples[2 * i] or samples[2 * i + 1]:
            return i
    return None


def run_length(samples, n, at, frames, first, looping):
    """How many capture frames from at on agree with the segment played from
    its frame first on (over and over when looping)."""
    length = len(frames)
    k = 0
    while at + k < n:
        j = first + k
        if j >= length:
            if not looping:
                break
            j %= length
        if (samples[2 * (at + k)], samples[2 * (at + k) + 1]) != frames[j]:
            break
        k += 1
    return k


def skipped(samples, n, at, frames, j, looping):
    """Whether the capture goes on from at as the segment does from some
    frame after j (frames were lost on the way: the server skipped what
    came too late), for at least 16 frames."""
    length = len(frames)
    if n - at < 16:
        # The frames that would show it are still on their way: deciding
        # now would call a dropout a wrong value.
        raise Incomplete("waiting for the frames after capture frame %d" % at)
    want = 16
    got = (samples[2 * at], samples[2 * at + 1])
    later = range(length) if looping else range(j + 1, length)
    for k in later:
        if frames[k] != got or k == j:
            continue
        if run_length(samples, n, at, frames, k, looping) >= want:
            return True
    return False


# A stopped sound plays its next frames on as a tail, the k-th at
# (1 - k / n) of its gains, n = round(0.004 * rate): the cut does not
# click. main sets it from the rate.
TAIL_FRAMES = 192


def tail_length(samples, n, at, frames, j):
    """How many capture frames from at on are the tail of the segment cut
    before its frame j: frame k (from 1) within one step of the segment's
    frame j + k - 1 at (1 - k / TAIL_FRAMES). Raises Incomplete while the
    tail may still be arriving."""
    length = len(frames)
    for k in range(1, TAIL_FRAMES + 1):
        i = at + k - 1
        if i >= n:
            raise Incomplete("waiting for a tail")
        want = frames[(j + k - 1) % length]
        scale = 1 - k / TAIL_FRAMES
        got = (samples[2 * i], samples[2 * i + 1])
        if any(abs(g - w * scale) > 1.01 for g, w in zip(got, want)):
            return k - 1
    return TAIL_FRAMES


def resumed_loop(samples, n, at, frames):
    """Whether the sound heard from at on, after silence where a loop had
    ended, is that loop going on from some frame, or its tail (the next
    frames fading out): the loop was still playing when the stream ran dry,
    and the rest came after the gap."""
    if skipped(samples, n, at, frames, -1, True):
        return True
    length = len(frames)
    for j in range(length):
        for k in range(1, min(16, TAIL_FRAMES) + 1):
            want = frames[(j + k - 1) % length]
            scale = 1 - k / TAIL_FRAMES
            got = (samples[2 * (at + k - 1)], samples[2 * (at + k - 1) + 1])
            if any(abs(g - w * scale) > 1.01 for g, w in zip(got, want)):
                break
        else:
            return True
    return False


def unchecked_end(samples, n, start, seg):
    """Frames of sound of the unchecked segment heard from start on: up to
    its first run of silent frames as long as its limit."""
    least, run = seg.unchecked
    silent = 0
    at = start
    while at < n:
        if samples[2 * at] or samples[2 * at + 1]:
            silent = 0
        else:
            silent += 1
            if silent == run:
                k = at + 1 - run - start
                if k < least:
                    raise Mismatch("%r: silent for %d frames after %d of %d frames of sound"
                                   % (seg.name, run, k, least), dropout=True)
                return k
        at += 1
    raise Incomplete("%r: %d frames heard" % (seg.name, n - start))


def unchecked_match(samples, n, start, seg):
    """The capture frame after the unchecked segment heard from start."""
    end = start + unchecked_end(samples, n, start, seg)
    if seg.quiet:
        # Sound again soon after: a gap in it, as a dropout is one.
        loud = first_sound(samples, end)
        if loud is not None and loud < end + seg.quiet:
            raise Mismatch("%r: silent for %d frames at capture frame %d, then sound again"
                           % (seg.name, loud - end, end), dropout=True)
        if n < end + seg.quiet:
            raise Incomplete("%r: waiting for %d silent frames" % (seg.name, seg.quiet))
    return end


def match(samples, segments, found):
    """Checks the capture against the segments.

    Fills found with (name, first frame, frames heard, first segment frame
    heard, the capture frame after it) for each segment heard so far and
    returns when all were; raises Incomplete when more capture is needed and
    Mismatch when the capture can never match. A capture only grows, and a
    segment is found only once every frame it was judged by has arrived:
    a later call with the same found goes on after the segments in it,
    instead of judging a long capture from its start at every poll."""
    n = len(samples) // 2
    pos = found[-1][4] if found else 0
    for seg in segments[len(found):]:
        start = first_sound(samples, pos)
        if start is None:
            raise Incomplete("waiting for %r" % seg.name)
        if seg.unchecked:
            end = unchecked_match(samples, n, start, seg)
            found.append((seg.name, start, end - start, 0, end))
            pos = end
            continue
        length = len(seg.frames)
        looping = seg.repeat > 1
        # The frame of the segment that the capture starts with: the first
        # non-silent one from each allowed late start on; the candidate that
        # agrees longest is the one judged.
        best = None
        for late in range(0, min(seg.late, length - 1) + 1):
            first = late
            while first < length and seg.frames[first] == (0, 0):
                first += 1
            if first >= length:
                continue
            k = run_length(samples, n, start, seg.frames, first, looping)
            if best is None or k > best[1]:
                best = (first, k)
        first, k = best
        need = seg.repeat * length if looping else length - first
        end = start + k
        if k < need or (looping and end >= n):
            if end >= n:
                raise Incomplete("%r: %d of %d frames heard" % (seg.name, k, need))
            got = (samples[2 * end], samples[2 * end + 1])
            j = first + k
            if looping and got == (0, 0) and k < need:
                raise Mismatch("%r: silent after %d of %d frames" % (seg.name, k, need), dropout=True)
            if not looping or got != (0, 0):
                j %= length
                raise Mismatch(
                    "%r frame %d (capture frame %d): expected %s, got %s\n%s"
                    % (seg.name, j, end, seg.frames[j], got, context(samples, end, seg.frames, j)),
                    dropout=(got == (0, 0) and seg.frames[j] != (0, 0))
                    or skipped(samples, n, end, seg.frames, j, looping))
        if looping:
            end += tail_length(samples, n, end, seg.frames, (first + k) % length)
        if seg.quiet:
            loud = first_sound(samples, end)
            if loud is not None and loud < end + seg.quiet:
                raise Mismatch("%r: sound at capture frame %d, %d frames after the segment, "
                               "where %d silent frames were expected"
                               % (seg.name, loud, loud - end, seg.quiet),
                               dropout=looping and resumed_loop(samples, n, loud, seg.frames))
            if n < end + seg.quiet:
                raise Incomplete("%r: waiting for %d silent frames" % (seg.name, seg.quiet))
        found.append((seg.name, start, k, first, end))
        pos = end


def context(samples, at, frames, k):
    lines = []
    for d in range(-3, 4):
        j = at + d
        if j < 0 or 2 * j + 1 >= len(samples):
            continue
        e = frames[k + d] if 0 <= k + d < len(frames) else None
        lines.append("  capture %d: %s   expected %s" % (j, (samples[2 * j], samples[2 * j + 1]), e))
    return "\n".join(lines)


# with-pulse.sh may start the test at a better priority than the rest of
# the machine. parec and the program under test keep it; the judging here,
# which only has to keep up with the script's waits, gives it up, so that
# on a small machine it does not compete with the mixer it listens to.
PLAYING_NICE = os.nice(0)


def playing_priority():
    """For preexec_fn: a child at the priority the test started with."""
    os.nice(PLAYING_NICE - os.nice(0))


def judge_at_low_priority():
    """Lowers this process's priority, where its children can be given
    back the one it started with (then it was raised, so this may)."""
    if PLAYING_NICE < 0 and os.nice(0) == PLAYING_NICE:
        os.nice(-PLAYING_NICE)


class Recorder:
    """parec recording SINK.monitor into a file as raw s16le stereo."""

    def __init__(self, sink, rate, path, client):
        self.path = path
        self.client = client
        with open(path, "wb") as raw:
            self.parec = subprocess.Popen(
                ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=%d" % rate,
                 "--channels=2", "--latency-msec=20", "--client-name=" + client],
                stdout=raw, stdin=subprocess.DEVNULL, preexec_fn=playing_priority)

    def started(self, seconds=20):
        """Waits until the stream is connected and data flows into the file;
        False when that does not happen within seconds."""
        deadline = time.monotonic() + seconds
        while True:
            if self.parec.poll() is not None or time.monotonic() > deadline:
                return False
            out = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True,
                                 text=True).stdout
            if self.client in out:
                break
            time.sleep(0.02)
        size = os.path.getsize(self.path)
        while time.monotonic() < deadline:
            if os.path.getsize(self.path) > size:
                return True
            time.sleep(0.01)
        return False

    def stop(self):
        self.parec.terminate()
        try:
            self.parec.wait(5)
        except subprocess.TimeoutExpired:
            self.parec.kill()
            self.parec.wait()


class Dropout(Exception):
    """What a scene's judge raises when the recording has a gap or skipped
    frames (the stream ran dry on a busy machine): the scene is recorded
    again."""


def loud_frames(samples):
    """The number of frames in which either side is not 0."""
    return sum(1 for i in range(0, len(samples) - 1, 2) if samples[i] or samples[i + 1])


def record_scene(cmd, min_seconds, accept, rate=48000, attempts=5, timeout=30.0, save=None):
    """Runs cmd (a list) while parec records the sink, and judges the
    recording with accept(frames), frames being the flat int16 array of it.

    Once cmd has exited, the recording goes on until it holds min_seconds
    of non-silent frames; then accept may return its result, raise
    Incomplete to have more of the recording first, or raise Dropout to
    have the whole scene played and recorded again, at most attempts times
    in all. Runs inside tests/support/with-pulse.sh. Returns accept's
    result, or None (after saying why) when cmd failed, parec did not
    start, the sound did not come within timeout seconds of cmd's exit, or
    every attempt was a dropout. save keeps the last recording."""
    sink = os.environ.get("OMBRIX_SINK")
    if not sink or "PULSE_SERVER" not in os.environ:
        raise RuntimeError("record_scene runs under tests/support/with-pulse.sh")
    who = os.path.basename(sys.argv[0])
    judge_at_low_priority()
    want = int(min_seconds * rate)
    work = tempfile.mkdtemp(prefix="ombrix-scene.")
    raw_path = save or os.path.join(work, "capture.raw")
    try:
        for attempt in range(1, attempts + 1):
            recorder = Recorder(sink, rate, raw_path, "ombrix-scene-%d" % os.getpid())
            try:
                if not recorder.started():
                    print("%s: parec did not start recording" % who, file=sys.stderr)
                    return None
                status = subprocess.run(cmd, preexec_fn=playing_priority).returncode
                if status != 0:
                    print("%s: %s exited with status %d" % (who, " ".join(cmd), status), file=sys.stderr)
                    return None
                capture = GrowingCapture(raw_path)
                deadline = time.monotonic() + timeout
                while True:
                    began = time.monotonic()
                    frames = capture.frames()
                    loud = loud_frames(frames)
                    if loud < want:
                        waiting = "%.3f s of sound heard, %.3f s wanted" % (loud / rate, min_seconds)
                    else:
                        try:
                            result = accept(frames)
                            print("heard %.3f s of sound (at least %.3f s wanted)" % (loud / rate, min_seconds))
                            return result
                        except Incomplete as e:
                            waiting = str(e)
                        except Dropout as e:
                            print("%s: DROPOUT in recording %d of %d: %s" % (who, attempt, attempts, e),
                                  file=sys.stderr)
                            break
                    if time.monotonic() > deadline:
                        print("%s: TIMEOUT %s" % (who, waiting), file=sys.stderr)
                        return None
                    time.sleep(poll_pause(time.monotonic() - began))
            finally:
                recorder.stop()
        print("%s: GAVE UP: a dropout in each of %d recordings (the machine too busy to play in "
              "time, or sound really missing)" % (who, attempts), file=sys.stderr)
        return None
    finally:
        if not save and os.path.exists(raw_path):
            os.unlink(raw_path)
        os.rmdir(work)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--timeout", type=float, default=30.0,
                    help="seconds to wait for the sound after CMD has exited")
    ap.add_argument("--save", help="keep the raw capture in this file")
    ap.add_argument("--expect", help="expectation file (default: CMD writes $OMBRIX_EXPECT)")
    ap.add_argument("--dropout-retries", type=int, default=0,
                    help="run CMD again this many times when it failed by a dropout only")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if not cmd:
        ap.error("no command")
    sink = os.environ.get("OMBRIX_SINK")
    if not sink or "PULSE_SERVER" not in os.environ:
        ap.error("run me under tests/support/with-pulse.sh")

    global TAIL_FRAMES
    TAIL_FRAMES = int(0.004 * args.rate + 0.5)
    judge_at_low_priority()
    runs = args.dropout_retries + 1
    for attempt in range(1, runs + 1):
        status, dropout = run_once(args, cmd, sink)
        if not dropout:
            return status
        if attempt == runs:
            print("capture.py: GAVE UP: a dropout in each of %d runs (the machine too busy to "
                  "play in time, or sound really missing)" % runs, file=sys.stderr)
            return status
        print("capture.py: a dropout, not a wrong value: running again (%d of %d)"
              % (attempt + 1, runs), file=sys.stderr)
    return status


def run_once(args, cmd, sink):
    """One run of CMD under the capture: (exit status, whether it failed by
    a dropout only)."""
    work = tempfile.mkdtemp(prefix="ombrix-cap.")
    raw_path = args.save or os.path.join(work, "capture.raw")
    expect_path = args.expect or os.path.join(work, "expect.txt")
    client = "ombrix-capture-%d" % os.getpid()
    status = 1
    dropout = False
    proc = None
    recorder = Recorder(sink, args.rate, raw_path, client)
    try:
        if not recorder.started():
            print("capture.py: parec did not start recording", file=sys.stderr)
            return 1, False
        heard_path = os.path.join(work, "heard")
        env = dict(os.environ, OMBRIX_EXPECT=expect_path, OMBRIX_HEARD=heard_path)
        proc = subprocess.Popen(cmd, env=env, preexec_fn=playing_priority)
        segments = None
        verdict = None
        dropout = False
        reported = None
        waiting = "no expectations"
        deadline = None
        capture = GrowingCapture(raw_path)
        found = []
        while True:
            began = time.monotonic()
            code = proc.poll()
            if code is not None and deadline is None:
                deadline = time.monotonic() + args.timeout
            if segments is None and os.path.exists(expect_path):
                with open(expect_path) as f:
                    segments = parse_expectations(f.read())
            if segments is not None and verdict is None:
                try:
                    match(capture.frames(), segments, found)
                    for name, start, length, late, _ in found:
                        print("heard %-40s at frame %8d, %7d frames%s"
                              % (name, start, length, " (from its frame %d)" % late if late else ""))
                    verdict = "ok"
                except Mismatch as e:
                    print("capture.py: %s %s" % ("DROPOUT" if e.dropout else "MISMATCH", e), file=sys.stderr)
                    verdict = "mismatch"
                    dropout = e.dropout
                except Incomplete as e:
                    waiting = str(e)
                progress = "%d\n%s" % (len(found), verdict + "\n" if verdict else "")
                if progress != reported:
                    with open(heard_path + ".tmp", "w") as f:
                        f.write(progress)
                    os.replace(heard_path + ".tmp", heard_path)
                    reported = progress
            if code is not None and (verdict or segments is None or time.monotonic() > deadline):
                break
            time.sleep(poll_pause(time.monotonic() - began))
        if proc.returncode != 0:
            print("capture.py: command exited with status %d" % proc.returncode, file=sys.stderr)
            status = proc.returncode
        elif segments is None:
            print("capture.py: the command wrote no complete expectations (last line E)", file=sys.stderr)
        elif verdict is None:
            print("capture.py: TIMEOUT " + waiting, file=sys.stderr)
        else:
            status = 0 if verdict == "ok" else 1
    finally:
        if proc is not None and proc.poll() is None:
            proc.terminate()
            proc.wait()
        recorder.stop()
        if status != 0 and not args.save:
            keep = os.environ.get("OMBRIX_CAPTURE_KEEP")
            if keep:
                os.replace(raw_path, keep)
                print("capture.py: capture kept in " + keep, file=sys.stderr)
        for name in ("capture.raw", "expect.txt", "heard", "heard.tmp", "expect.txt.tmp"):
            p = os.path.join(work, name)
            if os.path.exists(p) and p != args.save:
                os.unlink(p)
        os.rmdir(work)
    return status, dropout and status != 0


if __name__ == "__main__":
    sys.exit(main())
