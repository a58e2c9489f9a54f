// "sleep": usleep on POSIX, a high-resolution waitable timer on Windows.

#include "binding/script_sleep.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ombrix_lua {

#ifdef _WIN32

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

void sleepFor(uint32_t microseconds) {
    if (microseconds == 0) return;
    // A high-resolution timer (Windows 10 1803 and later) keeps to the
    // microsecond; older systems give a plain one, which keeps to the
    // system's timer period.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (!timer) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -10 * static_cast<LONGLONG>(microseconds); // relative, in 100 ns
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    } else {
        Sleep((microseconds + 999) / 1000);
    }
    if (timer) CloseHandle(timer);
}

#else

void sleepFor(uint32_t microseconds) {
    ::usleep(microseconds);
}

#endif

} // namespace ombrix_lua
