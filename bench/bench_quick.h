// The benchmarks' quick mode. With OMBRIX_BENCH_QUICK set to anything but
// "" or "0" (the test suite's bench stage sets it in CI), every benchmark
// runs once and briefly: such a run proves that the benchmarks still build
// and run, and its figures mean little. The README's figures come from
// runs by hand, without it.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool benchQuick() {
    const char* quick = std::getenv("OMBRIX_BENCH_QUICK");
    return quick && *quick && std::strcmp(quick, "0") != 0;
}

// n repetitions of a benchmark, or one in quick mode.
inline int benchRepetitions(int n) {
    return benchQuick() ? 1 : n;
}
