#!/usr/bin/env bash
# The whole test suite, stage by stage: unit, Lua and end-to-end tests in a
# plain build, again under ASan+UBSan and under TSan, the Lua tests for the
# other Luas the module builds for, the benchmarks as the README runs them,
# the bounded fuzz runs, a cross build for 64-bit ARM whose tests run
# under qemu, and one for 64-bit Windows whose tests run under Wine. Each stage prints its name, its result and its time; every
# stage runs, and the suite fails when any stage failed.
# Usage: bash tools/test.sh [plain|asan|tsan|lua|bench|fuzz|arm64|windows]...   (default: all)
#
# With CI=true a missing tool fails its stage; run by hand, a stage whose
# tool is missing is skipped and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

# At most six jobs: the end-to-end tests need the processor in real time,
# and many more parallel jobs make their streams drop out.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
export OMBRIX_JOBS=$jobs

# One compiler cache for every build of the run: the stages' own and the
# copies of the tree that tests build (luarocks, the CMake install, the
# documented commands). Many of them compile the same files with the same
# flags (the core for each Lua, a Release build without the tests for
# each install path), and each of those is then compiled once. The
# directory a compile runs in is left out of the hash, so that build
# directories share; the test scripts that build a copy of the tree name
# it CCACHE_BASEDIR, so that copies at different paths share too.
if command -v ccache >/dev/null; then
  export CCACHE_DIR=$PWD/build-ccache CCACHE_NOHASHDIR=true
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan lua bench fuzz arm64 windows)

build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Fails (CI) or skips (by hand) a stage that lacks one of the programs named.
need() { # program...
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null && continue
    if [ "${CI:-}" = true ]; then
      echo "$p not found: tools/install-deps.sh should have installed it" >&2
      return 1
    fi
    echo "$p not found: stage skipped" >&2
    return 77
  done
}

# The commands of one stage; they run with errexit, in a subshell.
stage() { # name
  case $1 in
    plain)
      build build -DOMBRIX_BENCH=OFF
      ctest --test-dir build --output-on-failure -j "$jobs"
      ;;
    asan)
      build build-asan -DOMBRIX_SANITIZE=address
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-asan
      ;;
    tsan)
      build build-tsan -DOMBRIX_SANITIZE=thread
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE no-tsan
      ;;
    lua)
      # The plain build covers 5.1 (in lua5.1 and LuaJIT); here each other
      # Lua gets a module of its own and every test labelled "lua".
      for lua in 5.2 5.3 5.4 luajit; do
        echo "--- Lua $lua"
        cmake -S . -B "build-lua-$lua" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_LUA="$lua" >/dev/null
        cmake --build "build-lua-$lua" -j "$jobs" --target ombrixRt two_states_host
        ctest --test-dir "build-lua-$lua" --output-on-failure -j "$jobs" -L lua
      done
      ;;
    bench)
      # The README's benchmark commands, exactly as written there. In CI
      # each runs once and briefly (bench/bench_quick.h): that proves they
      # build and run; the figures come from runs by hand. The scripts that
      # build for themselves then reuse the README's benchmark build.
      if [ "${CI:-}" = true ]; then
        export OMBRIX_BENCH_QUICK=1 BENCHMARK_MIN_TIME=0.01 OMBRIX_BENCH_BUILD=build-bench
      fi
      # Paths hashed relative to the tree: the benchmark build is then the
      # same compile as the README's build of the plain stage's copy.
      export CCACHE_BASEDIR=$PWD
      bash tests/ecosystem/doc_commands_test.sh --bench README.md
      ;;
    fuzz)
      need clang clang++ || return
      bash fuzz/run.sh
      ;;
    arm64)
      # The C++ tests under qemu-aarch64-static; the Lua and end-to-end
      # tests with the arm64 lua5.1 (unpacked, never installed) playing
      # into the native headless PulseAudio.
      bash tools/arm64-sysroot.sh build-arm64/sysroot
      build build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
        -DOMBRIX_TARGET_BIN="$PWD/build-arm64/sysroot/usr/bin"
      kind=$(file -bL build-arm64/ombrixRt.so)
      echo "ombrixRt.so: $kind"
      [[ $kind == *"ARM aarch64"* ]] || { echo "the arm64 build's module is not for aarch64" >&2; return 1; }
      ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
      ;;
    windows)
      # The dependencies from Debian's source packages (built once, kept in
      # build-windows/deps), the module for the Lua 5.1 ABI (lua51.dll:
      # PUC 5.1 and LuaJIT) with every test under Wine, the Windows lua.exe
      # playing into the tests' PulseAudio; then the module for Lua 5.4
      # and its Lua tests.
      need x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64 /usr/lib/wine/wineserver || return
      bash tools/windows-deps.sh build-windows/deps
      local wineprefix=$PWD/build-windows/deps/wine
      bash tools/windows/wine-prefix.sh "$wineprefix"
      # Expanded now: the trap runs when the stage's subshell ends, after
      # this function's locals are gone.
      trap "WINEPREFIX='$wineprefix' /usr/lib/wine/wineserver -k 2>/dev/null || true" EXIT
      local lua dir
      for lua in 5.1 5.4; do
        echo "--- Windows, Lua $lua"
        dir=build-windows/lua$lua
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DOMBRIX_LUA="$lua" \
          -DOMBRIX_TARGET_BIN="$PWD/build-windows/deps/prefix/bin" >/dev/null
        if [ $lua = 5.1 ]; then
          cmake --build "$dir" -j "$jobs"
        else
          # The other Lua's module and its Lua-level tests only.
          cmake --build "$dir" -j "$jobs" --target ombrixRt
        fi
        echo "ombrixRt.dll imports: $(objdump -p "$dir/ombrixRt.dll" | awk '/DLL Name:/ {printf "%s ", $3}')"
        # A second try for a test that fails there: under Wine a test's
        # process now and then ends at once with no output at all (one of
        # three stage runs), which says nothing about the module.
        if [ $lua = 5.1 ]; then
          ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2
        else
          ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L lua --repeat until-pass:2
        fi
      done
      ;;
    *) echo "unknown stage $1" >&2; return 2 ;;
  esac
}

summary=()
failed=0
for name in "${stages[@]}"; do
  echo "=== $name ==="
  start=$(date +%s)
  set +e
  (set -euo pipefail; stage "$name")
  status=$?
  set -e
  took=$(($(date +%s) - start))
  case $status in
    0) result=passed ;;
    77) result=skipped ;;
    *) result="FAILED (status $status)"; failed=1 ;;
  esac
  line=$(printf '%-6s %-20s %dm%02ds' "$name" "$result" $((took / 60)) $((took % 60)))
  echo "=== $line"
  summary+=("$line")
done
echo "=== stages"
printf '%s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
  echo "some stages failed"
  exit 1
fi
echo "all tests passed"
