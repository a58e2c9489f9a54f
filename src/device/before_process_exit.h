// callBeforeProcessExit: a function that the C runtime's exit() calls while
// every thread of the process still runs, for a device that must close its
// output stream before the system's DLLs are detached.
//
// On Windows, ExitProcess ends the other threads and then detaches every
// DLL, the audio drivers' among them; a stream still open then is torn
// down under its own driver's threads. Under Wine that is a crash: its
// PulseAudio driver disconnects from the server while the stream's timer
// thread still reads it, and the process dies of SIGSEGV after the script
// has ended well. exit() runs before ExitProcess: the C runtimes a host
// can be built on (msvcrt.dll, ucrtbase.dll) each take the function into
// their own exit list. A runtime that runs that list only when its DLL is
// detached is too late; the function is then not called.
//
// Elsewhere nothing is registered: a process that exits with a stream open
// ends it with the process, which the systems there do cleanly.
#pragma once

// Registers function, once per process (a later call replaces the function
// a first one gave). Any thread; function must not throw.
void callBeforeProcessExit(void (*function)() noexcept);
