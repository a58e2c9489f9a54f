// Real-time CPU cost through the whole stack: VOICES looping voices of a
// one-second mono sample at RATE for SECONDS, as CPU seconds (user + system,
// all threads of this process) per second of audio, above what the same
// engine costs with its stream open and nothing playing.
//
//   cpu_probe ENGINE RATE FRAMES VOICES SECONDS
//
// Runs under tests/support/with-pulse.sh. Prints: engine voices idle loaded
// above (CPU s per s), the audio server's CPU above idle, voices started.
#include "engine.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// utime + stime of another process, from /proc; 0 when unknown.
double otherCpu(const char* pid) {
    if (!pid) return 0;
    std::ifstream f(std::string("/proc/") + pid + "/stat");
    std::string line;
    std::getline(f, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Cost {
    double self, server;
};

Cost measure(double seconds, const char* serverPid) {
    const double s0 = processCpu(), v0 = otherCpu(serverPid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {(processCpu() - s0) / wall, (otherCpu(serverPid) - v0) / wall};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s ENGINE RATE FRAMES VOICES SECONDS\n", argv[0]);
        return 2;
    }
    const std::string engineName = argv[1];
    const unsigned rate = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned frames = static_cast<unsigned>(std::atoi(argv[3]));
    const int voices = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    const char* moduleDir = std::getenv("OMBRIX_MODULE_DIR");
    const char* serverPid = std::getenv("OMBRIX_PULSE_PID");

    auto engine = bench::makeEngine(engineName, moduleDir ? moduleDir : ".");
    // One second of quiet noise: no voice is silent, and 256 of them at
    // the gain below stay far from clipping.
    std::vector<int16_t> noise(rate);
    uint32_t x = 12345;
    for (auto& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) % 2000 - 1000);
    }
    std::string error;
    if (!engine || !engine->open(rate, frames, &error) || !engine->load(noise, rate)) {
        std::fprintf(stderr, "%s: %s\n", engineName.c_str(), error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Cost idle = measure(seconds, serverPid);
    const int started = engine->loop(voices, 0.1f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Cost loaded = measure(seconds, serverPid);
    engine->close();
    std::printf("%s %d %.4f %.4f %.4f %.4f %d\n", engine->name().c_str(), voices, idle.self,
                loaded.self, loaded.self - idle.self, loaded.server - idle.server, started);
    return started == voices ? 0 : 1;
}
