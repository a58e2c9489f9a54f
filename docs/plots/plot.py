#!/usr/bin/env python3
"""Plots a raw capture (s16le stereo) of one of the scripts in this directory.

    plot.py disparity|pitch|loop CAPTURE.raw RATE OUT.png
"""
import array
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

LEFT, RIGHT = "#1f5fa8", "#c0392b"


def read(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) - len(raw) % 4])
    if sys.byteorder != "little":
        data.byteswap()
    return list(data[0::2]), list(data[1::2])


def sounds(left, right, gap):
    """(start, end) frame ranges of the non-silent stretches, split at `gap` silent frames."""
    found, start, quiet = [], None, 0
    for i, (l, r) in enumerate(zip(left, right)):
        if l or r:
            if start is None:
                start = i
            quiet, end = 0, i + 1
        elif start is not None:
            quiet += 1
            if quiet >= gap:
                found.append((start, end))
                start = None
    if start is not None:
        found.append((start, end))
    if not found:
        sys.exit("plot.py: the capture is silent")
    return found


def ms(frames, rate):
    return [1000.0 * f / rate for f in frames]


def style(ax):
    ax.set_ylim(-33000, 33000)
    ax.set_yticks([-32768, 0, 32767])
    ax.grid(True, alpha=0.3)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)


def plot_disparity(left, right, rate, out):
    start, end = sounds(left, right, rate // 10)[0]
    lo, hi = max(0, start - rate // 200), end + rate // 200
    x = ms(range(lo - start, hi - start), rate)
    onset_r = next(i for i in range(start, end) if right[i]) - start
    # The burst starts at sin(0) = 0, so the left side's first frame heard is
    # the sound's second one; the right side's likewise.
    if onset_r != int(0.002 * rate):
        sys.exit("plot.py: the right side lags %d frames, expected %d" % (onset_r, int(0.002 * rate)))
    fig, axes = plt.subplots(2, 1, sharex=True, figsize=(8, 4.2))
    for ax, values, colour, name in ((axes[0], left, LEFT, "left"), (axes[1], right, RIGHT, "right")):
        ax.plot(x, values[lo:hi], color=colour, linewidth=1)
        ax.set_ylabel(name)
        style(ax)
    for ax in axes:
        ax.axvline(0, color="grey", linestyle="--", linewidth=0.8)
        ax.axvline(1000.0 * onset_r / rate, color="grey", linestyle=":", linewidth=0.8)
    axes[1].annotate("", xy=(1000.0 * onset_r / rate, 28000), xytext=(0, 28000),
                     arrowprops=dict(arrowstyle="->", color="black"))
    axes[1].text(500.0 * onset_r / rate, 30500, "%d frames = %.1f ms" % (onset_r, 1000.0 * onset_r / rate),
                 ha="center", fontsize=9)
    axes[1].set_xlabel("time from the first frame heard (ms)")
    fig.suptitle("soundPlay(s, 1, 1, 0.002): the right side lags by 2 ms (captured at %d frames/s)" % rate,
                 fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def plot_pitch(left, right, rate, out):
    found = sounds(left, right, rate // 20)
    if len(found) != 3:
        sys.exit("plot.py: expected three sounds in the pitch capture, found %d" % len(found))
    longest = max(e - s for s, e in found)
    lengths = [e - s for s, e in found]
    for length, factor in zip(lengths, (0.5, 1.0, 2.0)):
        if abs(length - factor * lengths[1]) > 0.02 * lengths[1]:
            sys.exit("plot.py: sound lengths %s are not in the ratio 1/2 : 1 : 2" % lengths)
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(8, 5.4))
    for ax, (s, e), pitch in zip(axes, found, ("2", "1", "0.5")):
        hi = s + longest + rate // 100
        ax.plot(ms(range(0, hi - s), rate), left[s:hi], color=LEFT, linewidth=1)
        ax.set_ylabel("pitch %s" % pitch)
        ax.text(1000.0 * (e - s) / rate, 20000, "  %.1f ms" % (1000.0 * (e - s) / rate), fontsize=9)
        ax.axvline(1000.0 * (e - s) / rate, color="grey", linestyle=":", linewidth=0.8)
        style(ax)
    axes[2].set_xlabel("time from the first frame heard (ms), left side")
    fig.suptitle("One 60 ms sound at pitch 2, 1 and 0.5 (captured at %d frames/s)" % rate, fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def plot_loop(left, right, rate, out, period):
    start, end = sounds(left, right, rate // 10)[0]
    lo, hi = max(0, start - rate // 100), end + rate // 50
    fig, ax = plt.subplots(1, 1, figsize=(8, 3.2))
    ax.plot(ms(range(lo - start, hi - start), rate), left[lo:hi], color=LEFT, linewidth=1)
    k = 0
    while start + k * period < end:
        ax.axvline(1000.0 * k * period / rate, color="grey", linestyle=":", linewidth=0.8)
        k += 1
    ax.text(1000.0 * (end - start) / rate, -30000, " soundStop", fontsize=9)
    style(ax)
    ax.set_xlabel("time from the first frame heard (ms); dotted lines every %d frames, the sample's length"
                  % period)
    fig.suptitle("soundLoop of a 30 ms sample, stopped after about 170 ms (left side)", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def main():
    kind, path, rate, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    left, right = read(path)
    if kind == "disparity":
        plot_disparity(left, right, rate, out)
    elif kind == "pitch":
        plot_pitch(left, right, rate, out)
    elif kind == "loop":
        plot_loop(left, right, rate, out, int(0.03 * rate))
    else:
        sys.exit("plot.py: unknown kind " + kind)


if __name__ == "__main__":
    main()
