#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (ASan+UBSan) in build-fuzz,
# replays the kept regression inputs, then runs every program at once for
# a bounded time each; fails on any crash, leak, timeout or UB report.
# Usage: bash fuzz/run.sh                 (OMBRIX_FUZZ_SECONDS, default 60)
# The programs run side by side (six at most at once), so the stage takes
# about the build plus OMBRIX_FUZZ_SECONDS.
# The corpus grows in build-fuzz/fuzz-work/corpus between local runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${OMBRIX_FUZZ_SECONDS:-60}
build=${OMBRIX_FUZZ_BUILD:-build-fuzz}
targets=(fuzz_wav_reader fuzz_load_wav fuzz_load_ogg fuzz_load_flac fuzz_load_opus fuzz_load_mp3)
declare -A kind=([fuzz_wav_reader]=wav [fuzz_load_wav]=wav [fuzz_load_ogg]=ogg
  [fuzz_load_flac]=flac [fuzz_load_opus]=opus [fuzz_load_mp3]=mp3)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOMBRIX_FUZZ=ON -DOMBRIX_TESTS=OFF -DOMBRIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "${OMBRIX_JOBS:-4}" --target "${targets[@]}"

work=$build/fuzz-work
rm -rf "$work/seeds" "$work/tmp"
mkdir -p "$work/seeds" "$work/artifacts" "$work/logs" "$work/tmp"
bash fuzz/make_seeds.sh "$work/seeds"
export TMPDIR=$PWD/$work/tmp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every input that once crashed is replayed first.
for t in "${targets[@]}"; do
  dir=fuzz/regressions/${kind[$t]}
  if compgen -G "$dir/*" >/dev/null; then
    "$build/fuzz/$t" -timeout=60 "$dir"/* >"$work/logs/$t.replay.log" 2>&1 ||
      { echo "fuzz: $t fails on a kept regression input (see $work/logs/$t.replay.log)" >&2
        tail -40 "$work/logs/$t.replay.log" >&2; exit 1; }
  fi
done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  dict=()
  [ -f "fuzz/${kind[$t]}.dict" ] && dict=(-dict="fuzz/${kind[$t]}.dict")
  "$build/fuzz/$t" "$work/corpus/$t" "$work/seeds/${kind[$t]}" \
    "${dict[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
    >"$work/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/logs/$t.log" | tail -1 || true)
    echo "fuzz: $t: $runs runs in ${seconds}s, $cov, no crash"
  else
    failed=1
    echo "fuzz: $t FAILED; input kept under $work/artifacts/$t-*" >&2
    grep -E -A30 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|SUMMARY' "$work/logs/$t.log" | head -60 >&2
  fi
done
exit $failed
