// preciseSleep: a wait lasts at least what was asked, and a loop of waits
// under a millisecond sleeps rather than spins (what sleep_for did on
// Windows: mingw-w64 made a 200 us wait no wait at all).

#include "stream/precise_sleep.h"

#include <gtest/gtest.h>

#include <chrono>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The processor time this thread has used.
std::chrono::microseconds threadCpu() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::microseconds(static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
#endif
}

TEST(PreciseSleep, LastsAtLeastWhatWasAsked) {
    for (const long long us : {1LL, 50LL, 200LL, 999LL, 1000LL, 2500LL}) {
        const auto start = Clock::now();
        preciseSleep(std::chrono::microseconds(us));
        EXPECT_GE(Clock::now() - start, std::chrono::microseconds(us)) << us << " us";
    }
}

TEST(PreciseSleep, NothingToWaitReturns) {
    // Not timed: a wait of nothing (or less) must simply come back.
    preciseSleep(std::chrono::microseconds(0));
    preciseSleep(std::chrono::microseconds(-5));
}

TEST(PreciseSleep, ShortWaitsSleep) {
    // As create's wait for its first buffers and the file device's wait for
    // a stream poll: 200 us at a time, here for at least 100 ms in all. A
    // spinning loop would use about all of it; a sleeping one a small part.
    const auto cpuBefore = threadCpu();
    const auto start = Clock::now();
    unsigned waits = 0;
    while (Clock::now() - start < std::chrono::milliseconds(100) || waits < 100) {
        preciseSleep(std::chrono::microseconds(200));
        ++waits;
    }
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const auto cpu = threadCpu() - cpuBefore;
    EXPECT_LT(cpu.count() * 2, wall.count()) << waits << " waits";
}

} // namespace
