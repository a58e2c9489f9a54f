// What the tests ask of the operating system, on Linux and on Windows
// (under Wine): running a command of the build machine's shell, a fresh
// directory, the count of open files, the resident memory, the heap in
// use and a pause shorter than a millisecond.
//
// Under Wine, popen and system reach cmd.exe. Wine starts a Unix program
// (Z:\bin\sh) from a Windows one, but it neither waits for it nor hands
// back its output or status: the command goes into a script, which writes
// its output and then its status into files that are waited for here.
// Paths in commands are Unix paths, which the Windows side opens as they
// are (Wine maps / to drive Z:).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <atomic>
#include <thread>
#else
#include <malloc.h>
#include <unistd.h>

#include <thread>
#endif

#include <chrono>

#include "stream/precise_sleep.h"

namespace host_system {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32

// The scratch files of shell commands: OMBRIX_TEST_TMP, which the test
// definitions set to a Unix path.
inline std::string shellDir() {
    const char* base = std::getenv("OMBRIX_TEST_TMP");
    std::string dir = base && *base ? base : "/tmp";
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs command under /bin/sh; its exit status, or -1 when it could not be
// started. With output, what it writes on its standard output goes there.
inline int shell(const std::string& command, std::string* output = nullptr) {
    static std::atomic<unsigned> counter{0};
    const std::string base = shellDir() + "/sh-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++);
    const std::string script = base + ".sh", out = base + ".out", status = base + ".status";
    {
        std::ofstream s(script, std::ios::binary);
        s << "{ " << command << "\n} >'" << out << "'\necho $? >'" << status << ".part' && mv '"
          << status << ".part' '" << status << "'\n";
    }
    std::string line = "Z:\\bin\\sh \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code ignored;
    while (!std::filesystem::exists(status, ignored)) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int code = std::atoi(readAll(status).c_str());
    if (output) *output = readAll(out);
    for (const std::string& f : {script, out, status})
        std::filesystem::remove(f, ignored);
    return code;
}

inline std::string shellOutput(const std::string& command) {
    std::string text;
    return shell(command, &text) == -1 ? std::string() : text;
}

// A fresh directory pattern + six characters, as mkdtemp makes one.
inline bool makeDirectory(std::string& pattern) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = pattern.substr(0, pattern.size() - 6);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char suffix[7];
        std::snprintf(
            suffix, sizeof suffix, "%06u",
            static_cast<unsigned>((GetCurrentProcessId() * 7919u + counter++) % 1000000u));
        std::error_code error;
        if (std::filesystem::create_directory(stem + suffix, error)) {
            pattern = stem + suffix;
            return true;
        }
    }
    return false;
}

// Open kernel handles: files and everything else the process holds.
inline int openFiles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

inline long residentKb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

#else

inline int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

inline std::string shellOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

inline bool makeDirectory(std::string& pattern) {
    return mkdtemp(pattern.data()) != nullptr;
}

inline int openFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

inline long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#endif

// The bytes malloc has handed out and not had back, for tests of leaks.
// Resident memory says the same on a native run, but under qemu-user it
// also counts the emulator's cache of translated code, which grows as new
// paths of the program first run: a refusal loop that leaks nothing showed
// two megabytes there after an unrelated change to the mixer.
inline long heapInUseKb() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#else
    return residentKb();
#endif
}

// A pause, shorter than a millisecond too, as the module's own threads
// wait (sleep_for cannot keep one under Windows).
inline void pause(std::chrono::microseconds length) {
    preciseSleep(length);
}

} // namespace host_system
