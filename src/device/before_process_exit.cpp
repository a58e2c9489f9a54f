// callBeforeProcessExit: the C runtimes' exit lists on Windows; nothing
// elsewhere.

#include "device/before_process_exit.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

std::atomic<void (*)() noexcept> g_function{nullptr};

#ifdef _WIN32

// A symbol of a DLL the process has loaded already; null when that DLL is
// not loaded (it is never loaded here) or lacks the symbol.
template <typename Function> Function loadedSymbol(const wchar_t* dll, const char* name) {
    const HMODULE module = GetModuleHandleW(dll);
    if (!module) return nullptr;
    // Through the generic function type, which the compiler lets any other
    // function pointer type come from.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using ShutdownQuery = BOOLEAN(WINAPI*)();
ShutdownQuery g_shutdownInProgress = nullptr;

void callFunction() {
    // During the DLLs' detach (a runtime running its list from its own
    // DllMain) the other threads are gone already, and closing a stream
    // would wait for its thread for ever.
    if (g_shutdownInProgress && g_shutdownInProgress()) return;
    if (void (*function)() noexcept = g_function.load()) function();
}

// The shapes of the two runtimes' lists: msvcrt's _onexit takes an int
// function, ucrtbase's _crt_atexit a void one.
int __cdecl fromMsvcrt() {
    callFunction();
    return 0;
}
void __cdecl fromUcrt() {
    callFunction();
}

void registerWithRuntimes() {
    g_shutdownInProgress = loadedSymbol<ShutdownQuery>(L"ntdll.dll", "RtlDllShutdownInProgress");
    using OnExitFunction = int(__cdecl*)();
    using MsvcrtOnExit = OnExitFunction(__cdecl*)(OnExitFunction);
    using UcrtAtExit = int(__cdecl*)(void(__cdecl*)());
    // The runtime's own entries, not the module's: the module's atexit
    // (mingw's DLL start-up code) keeps a list it runs only at the detach.
    if (const auto onExit = loadedSymbol<MsvcrtOnExit>(L"msvcrt.dll", "_onexit"))
        onExit(&fromMsvcrt);
    if (const auto atExit = loadedSymbol<UcrtAtExit>(L"ucrtbase.dll", "_crt_atexit"))
        atExit(&fromUcrt);
}

#endif

} // namespace

void callBeforeProcessExit(void (*function)() noexcept) {
    g_function.store(function);
#ifdef _WIN32
    static const bool registered = (registerWithRuntimes(), true);
    (void)registered;
#endif
}
