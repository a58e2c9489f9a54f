// preciseSleep: how every thread of the module waits a while, a short
// while included.
#pragma once

#include <chrono>

// Blocks the calling thread for about length, at least length; 0 or less
// returns at once. It sleeps, never spins, and a length under a
// millisecond stays under a millisecond where the system allows it.
//
// std::this_thread::sleep_for cannot be trusted for that on Windows:
// mingw-w64's posix threads round a wait down to whole milliseconds (a
// wait under one returns at once, so a loop of them spins a core), other
// runtimes round it up to a whole millisecond, and Sleep itself often
// waits a whole timer tick (15.6 ms). There a high-resolution waitable
// timer (Windows 10 1803 and later) keeps to the microsecond; older systems
// get a plain one, which keeps to the system's timer period (about a
// millisecond under Wine).
void preciseSleep(std::chrono::microseconds length);
