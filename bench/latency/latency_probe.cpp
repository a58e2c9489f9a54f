// Time from a play call returning to the sound's first frame at the sink.
//
//   latency_probe ENGINE RATE FRAMES [TRIALS]
//
// Runs under tests/support/with-pulse.sh. Opens ENGINE (see engine.h) at
// RATE with buffers of FRAMES frames, records the sink's monitor, and plays
// a short sound TRIALS times, each after the capture has been silent for a
// while. Prints one line: engine rate frames median min max (milliseconds)
// and the trial count; "-" figures when the engine could not be opened.
#include "engine.h"
#include "sink_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using bench::Clock;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENGINE RATE FRAMES [TRIALS]\n", argv[0]);
        return 2;
    }
    const std::string engineName = argv[1];
    const unsigned rate = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned frames = static_cast<unsigned>(std::atoi(argv[3]));
    const int trials = argc > 4 ? std::atoi(argv[4]) : 15;
    const char* sink = std::getenv("OMBRIX_SINK");
    const char* sinkRate = std::getenv("OMBRIX_SINK_RATE");
    const char* moduleDir = std::getenv("OMBRIX_MODULE_DIR");
    if (!sink) {
        std::fprintf(stderr, "run me under tests/support/with-pulse.sh\n");
        return 2;
    }

    bench::SinkCapture capture(std::string(sink) + ".monitor",
                               sinkRate ? std::atoi(sinkRate) : 48000);
    std::string error;
    if (!capture.start(&error)) {
        std::fprintf(stderr, "capture: %s\n", error.c_str());
        return 1;
    }

    auto engine = bench::makeEngine(engineName, moduleDir ? moduleDir : ".");
    if (!engine) {
        std::fprintf(stderr, "unknown engine %s\n", engineName.c_str());
        return 2;
    }
    // A 50 ms tone that is never silent, so its first frame is found.
    std::vector<int16_t> tone(rate / 20);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i % 2 ? 1 : -1) * 8000);
    if (!engine->open(rate, frames, &error) || !engine->load(tone, rate)) {
        std::fprintf(stderr, "%s: %s\n", engine->name().c_str(), error.c_str());
        std::printf("%s %u %u - - - 0\n", engine->name().c_str(), rate, frames);
        return 1;
    }
    // Let the stream settle before the first trial.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> ms;
    for (int t = 0; t < trials; ++t) {
        if (!capture.waitQuiet(0.15, 5.0)) break;
        // Start at a random point of the stream's buffer cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 20000));
        capture.arm();
        if (!engine->play()) break;
        const auto t0 = Clock::now();
        Clock::time_point t1;
        if (!capture.waitSound(&t1, 3.0)) {
            std::fprintf(stderr, "%s: sound not heard\n", engine->name().c_str());
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        engine->stopAll();
    }
    engine->close();
    if (ms.empty()) {
        std::printf("%s %u %u - - - 0\n", engine->name().c_str(), rate, frames);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %u %u %.1f %.1f %.1f %zu\n", engine->name().c_str(), rate, frames,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    return 0;
}
