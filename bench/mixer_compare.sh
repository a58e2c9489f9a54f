#!/usr/bin/env bash
# The mixer benchmark of another revision and of the work tree, side by side
# in one run: both are built (the revision from `git archive`, in a
# temporary directory) without the tests, as the README's benchmark build
# is, so test builds' route counters are not in the figures; then their
# "ours/" rows run in turns, ROUNDS times each (default 8), so that both
# see the same machine, at eight places of the stack in turn (below).
# Prints the median and the fastest ns per voice-frame of each row for
# both and their ratios (work tree over revision).
#   bash bench/mixer_compare.sh [REV [ROUNDS]]     (default: HEAD 8; 1 with OMBRIX_BENCH_QUICK)
# BENCH_FILTER picks other rows than "ours/" (the best renderer's), say
# '^(sse2|scalar)/' for the other renderers.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-HEAD}
default_rounds=8
[ -n "${OMBRIX_BENCH_QUICK:-}" ] && [ "$OMBRIX_BENCH_QUICK" != 0 ] && default_rounds=1
rounds=${2:-$default_rounds}
jobs=${JOBS:-6}
work=$(mktemp -d /tmp/ombrix-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir "$work/base"
git archive "$rev" | tar -x -C "$work/base"
# OMBRIX_BENCH_BUILD names a benchmark build of the work tree made as the
# README makes one (the bench stage's): the work tree's side is then that
# build, brought up to date, instead of a second build of the same tree.
declare -A builds=([base]="$work/build-base" [new]="$work/build-new")
if [ -n "${OMBRIX_BENCH_BUILD:-}" ]; then
  builds[new]=$(cd "$OMBRIX_BENCH_BUILD" && pwd)
fi
for side in base new; do
  src=$([ "$side" = base ] && echo "$work/base" || pwd)
  cmake -S "$src" -B "${builds[$side]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOMBRIX_BENCH=ON -DOMBRIX_TESTS=OFF >/dev/null
  cmake --build "${builds[$side]}" -j "$jobs" --target mixer_bench >/dev/null
done

# BENCH_CPU=N runs every round on processor N alone (taskset), so that
# neither side is moved between processors of a busy machine.
pin=()
[ -n "${BENCH_CPU:-}" ] && pin=(taskset -c "$BENCH_CPU")
# Where the stack and the samples land (address randomisation) moves some
# figures by up to a half from one run to the next of the same program:
# "fast" at 16 voices runs at about 0.23 or 0.38 ns. Each round also grows
# the environment, which moves the stack, by another 512 bytes, the same
# for both sides; the fastest round is the steadier figure.
for round in $(seq "$rounds"); do
  pad=$(head -c $(( (round - 1) % 8 * 512 )) /dev/zero | tr '\0' x)
  for side in base new; do
    OMBRIX_BENCH_PAD=$pad ${pin[@]+"${pin[@]}"} "${builds[$side]}/bench/mixer_bench" --benchmark_filter="${BENCH_FILTER:-^ours/}" \
      --benchmark_out="$work/$side.$round.json" --benchmark_out_format=json >/dev/null 2>&1
  done
done

python3 - "$work" "$rounds" "$rev" <<'PY'
import json, statistics, sys
work, rounds, rev = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = {"base": {}, "new": {}}
for side in runs:
    for r in range(1, rounds + 1):
        with open("%s/%s.%d.json" % (work, side, r)) as f:
            for b in json.load(f)["benchmarks"]:
                if "ns_per_voice_frame" in b:
                    runs[side].setdefault(b["name"], []).append(b["ns_per_voice_frame"])
print("ns per voice-frame over %d rounds, %s against the work tree: the median, and the"
      " fastest round, which the places of the stack and the samples disturb least" % (rounds, rev))
print("%-34s %10s %10s %7s %10s %10s %7s" % ("benchmark", "median", "", "ratio", "fastest", "", "ratio"))
print("%-34s %10s %10s %7s %10s %10s %7s" % ("", rev[:10], "work tree", "", rev[:10], "work tree", ""))
for name in runs["base"]:
    b, n = runs["base"][name], runs["new"].get(name, [float("nan")])
    bm, nm = statistics.median(b), statistics.median(n)
    print("%-34s %10.3f %10.3f %7.3f %10.3f %10.3f %7.3f" % (name, bm, nm, nm / bm, min(b), min(n), min(n) / min(b)))
# Rows the revision does not have (a new kind of work): the work tree's
# figures, and their ratio to its row of the same voices without the
# suffix (a ramping voice against a steady one, say).
for name in runs["new"]:
    if name in runs["base"]:
        continue
    n = runs["new"][name]
    print("%-34s %10s %10.3f %7s %10s %10.3f %7s" % (name, "", statistics.median(n), "", "", min(n), ""))
    steady = name.replace("-ramp", "").replace("-glide", "")
    if steady != name and steady in runs["new"]:
        s = runs["new"][steady]
        print("%-34s %10s %10s %7.3f %10s %10s %7.3f" % ("  against " + steady, "", "",
              statistics.median(n) / statistics.median(s), "", "", min(n) / min(s)))
PY
