#!/usr/bin/env python3
"""Records what a command plays on the private sink and says whether it was heard.

    heard.py [--rate R] [--min-seconds S] [--timeout T] [--save FILE] -- CMD ARGS...

Runs inside tests/support/with-pulse.sh (it needs PULSE_SERVER and
OMBRIX_SINK). parec records SINK.monitor as raw s16le stereo at rate R
from before CMD starts. Once CMD has exited, the capture goes on until it
holds at least S seconds of non-silent frames (a frame is non-silent when
either side is not 0), or until T seconds have passed: it waits for the
sound, never for a fixed time. Prints the non-silent length and the peak of
each side. Exit status: CMD's when it failed, else 0 when enough was heard,
1 when not.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

# The exact checker reads the recording the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import Recorder, read_frames  # noqa: E402


def analyse(path):
    """Non-silent frame count and the peak of each side."""
    data = read_frames(path)
    left, right = data[0::2], data[1::2]
    loud = sum(1 for l, r in zip(left, right) if l or r)
    peak_l = max((abs(v) for v in left), default=0)
    peak_r = max((abs(v) for v in right), default=0)
    return loud, peak_l, peak_r


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--min-seconds", type=float, default=0.1)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--save")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if not cmd:
        ap.error("no command")
    sink = os.environ.get("OMBRIX_SINK")
    if not sink or "PULSE_SERVER" not in os.environ:
        ap.error("run me under tests/support/with-pulse.sh")

    work = tempfile.mkdtemp(prefix="ombrix-heard.")
    raw_path = args.save or os.path.join(work, "capture.raw")
    client = "ombrix-heard-%d" % os.getpid()
    recorder = Recorder(sink, args.rate, raw_path, client)
    status = 1
    try:
        if not recorder.started():
            print("heard.py: parec did not start recording", file=sys.stderr)
            return 1
        result = subprocess.run(cmd)
        if result.returncode != 0:
            print("heard.py: command exited with status %d" % result.returncode, file=sys.stderr)
            return result.returncode
        want = int(args.min_seconds * args.rate)
        deadline = time.monotonic() + args.timeout
        while True:
            loud, peak_l, peak_r = analyse(raw_path)
            if loud >= want:
                status = 0
                break
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        print("heard %.3f s of sound (wanted %.3f s), peak left %d, right %d"
              % (loud / args.rate, args.min_seconds, peak_l, peak_r))
    finally:
        recorder.stop()
        if not args.save and os.path.exists(raw_path):
            os.unlink(raw_path)
        os.rmdir(work)
    return status


if __name__ == "__main__":
    sys.exit(main())
