// preciseSleep: nanosleep on POSIX, a waitable timer on Windows.
#include "stream/precise_sleep.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
#endif

#ifdef _WIN32

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

void preciseSleep(std::chrono::microseconds length) {
    if (length.count() <= 0) return;
    // A timer of its own for each wait: a few microseconds, against the
    // handle a thread would otherwise keep until it ends.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (!timer) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -10 * static_cast<LONGLONG>(length.count()); // relative, in 100 ns
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    } else {
        // No timer to be had: whole milliseconds, rounded up.
        const long long ms = (length.count() + 999) / 1000;
        Sleep(ms > 0xFFFFFFFELL ? 0xFFFFFFFEUL : static_cast<DWORD>(ms));
    }
    if (timer) CloseHandle(timer);
}

#else

void preciseSleep(std::chrono::microseconds length) {
    // glibc's nanosleep keeps to the microsecond (the kernel's timer
    // slack aside); sleep_for resumes it after a signal.
    if (length.count() > 0) std::this_thread::sleep_for(length);
}

#endif
