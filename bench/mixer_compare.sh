#!/usr/bin/env bash
# The mixer benchmark of another revision and of the work tree, side by side
# in one run: both are built (the revision from `git archive`, in a
# temporary directory) without the tests, as the README's benchmark build
# is, so test builds' route counters are not in the figures; then their
# "ours/" rows run in turns, ROUNDS times each (default 9), so that both
# see the same machine. Prints the median ns per voice-frame of each row
# for both and their ratio (work tree over revision).
#   bash bench/mixer_compare.sh [REV [ROUNDS]]     (default: main 9)
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
rounds=${2:-9}
jobs=${JOBS:-6}
work=$(mktemp -d /tmp/ombrix-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir "$work/base"
git archive "$rev" | tar -x -C "$work/base"
for side in base new; do
  src=$([ "$side" = base ] && echo "$work/base" || pwd)
  cmake -S "$src" -B "$work/build-$side" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOMBRIX_BENCH=ON -DOMBRIX_TESTS=OFF >/dev/null
  cmake --build "$work/build-$side" -j "$jobs" --target mixer_bench >/dev/null
done

for round in $(seq "$rounds"); do
  for side in base new; do
    "$work/build-$side/bench/mixer_bench" --benchmark_filter='^ours/' \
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
print("ns per voice-frame, median of %d rounds: %s against the work tree" % (rounds, rev))
print("%-34s %10s %10s %8s" % ("benchmark", rev[:10], "work tree", "ratio"))
for name in runs["base"]:
    b = statistics.median(runs["base"][name])
    n = statistics.median(runs["new"].get(name, [float("nan")]))
    print("%-34s %10.3f %10.3f %8.3f" % (name, b, n, n / b))
PY
