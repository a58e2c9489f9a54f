// Gaps in a long sound: plays SECONDS of a constant, never-silent signal
// through ENGINE and counts the silent runs that the sink's monitor shows
// inside it (the stream ran dry and the server filled in silence).
//
//   gap_probe ENGINE RATE FRAMES SECONDS
//
// Prints: engine rate frames gaps silent-ms first-gap-ms (-1: none)
#include "engine.h"
#include "sink_capture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ENGINE RATE FRAMES SECONDS\n", argv[0]);
        return 2;
    }
    const std::string engineName = argv[1];
    const unsigned rate = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned frames = static_cast<unsigned>(std::atoi(argv[3]));
    const double seconds = std::atof(argv[4]);
    const char* sink = std::getenv("OMBRIX_SINK");
    const char* moduleDir = std::getenv("OMBRIX_MODULE_DIR");
    if (!sink) return 2;
    bench::SinkCapture capture(std::string(sink) + ".monitor", 48000);
    std::string error;
    if (!capture.start(&error)) {
        std::fprintf(stderr, "capture: %s\n", error.c_str());
        return 1;
    }
    auto engine = bench::makeEngine(engineName, moduleDir ? moduleDir : ".");
    std::vector<int16_t> tone(static_cast<size_t>(rate * seconds), 8000);
    if (!engine || !engine->open(rate, frames, &error) || !engine->load(tone, rate)) {
        std::fprintf(stderr, "%s: %s\n", engineName.c_str(), error.c_str());
        return 1;
    }
    // How long the stream runs before the sound starts (GAP_PROBE_SETTLE_MS,
    // default 300): 0 shows what a sound right after opening meets.
    const char* settle = std::getenv("GAP_PROBE_SETTLE_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(settle ? std::atoi(settle) : 300));
    capture.startRecording();
    engine->play();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.5));
    capture.waitQuiet(0.2, 10);
    auto rec = capture.takeRecording();
    engine->close();
    size_t first = 0, last = rec.size();
    while (first < rec.size() && rec[first] == 0)
        ++first;
    while (last > first && rec[last - 1] == 0)
        --last;
    int gaps = 0;
    size_t silent = 0;
    for (size_t i = first; i < last; ++i) {
        if (rec[i] == 0) {
            ++silent;
            if (rec[i - 1] != 0) ++gaps;
        }
    }
    std::printf("%s %u %u %d %.1f\n", engine->name().c_str(), rate, frames, gaps,
                silent * 1000.0 / 48000);
    return 0;
}
