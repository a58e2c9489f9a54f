// Streaming a long sound against loading it whole, in one run, for a
// 5-minute stereo Ogg Vorbis file at 44100 Hz made here by sox and oggenc:
// - making the sample: the time to return and the resident memory it
//   adds, for the whole-file load (decode, then the store's copy) and for
//   the streamed sample (its headers only), as sampleFromFile does each;
// - mixing: the mixer's cost per voice-frame for K voices (1, 4, 16) of
//   the streamed sample, each with its own stream, against K voices of the
//   loaded one, at 44100 frames/s in buffers of 1024 frames, the voices
//   started apart so that each reads its own part of the sound. Only
//   buffers in which no stream waited for its decoder are timed (the
//   decoding thread's own time is on another core and not counted);
// - opening a streamed Opus file, all of it on the calling thread: a
//   5-minute file of one link, and one of 8 links one after another
//   (opusenc's files concatenated), whose every page the chain check reads
//   before libopusfile looks for the links (sample/ogg_chain_check.h).
//
// Usage: stream_bench [FILE.ogg]   (made in /tmp when not given)

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/vorbis_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr unsigned kBuffer = 1024;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// ns per voice-frame over buffers no stream waited in. Between buffers
// the thread pauses a little for each voice, so that the decoding thread
// (one core, decoding K files) keeps its windows full and the frames read
// were written many buffers earlier, as in real time; the loaded voices
// get the same pauses.
double mixCost(MixEngine& engine, unsigned voices, unsigned buffers) {
    const MixContext context{1.0f, 1.0f, kRate};
    std::vector<short> out(2 * kBuffer);
    double ns = 0;
    unsigned timed = 0;
    for (unsigned b = 0; timed < buffers && b < 20 * buffers; ++b) {
        std::this_thread::sleep_for(std::chrono::microseconds(120 * voices));
        const uint64_t missed = engine.streams().missedFrames();
        const auto start = Clock::now();
        engine.render(context, out.data(), kBuffer);
        const double took = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (engine.streams().missedFrames() == missed) {
            ns += took;
            ++timed;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return timed ? ns / (static_cast<double>(timed) * voices * kBuffer) : 0.0;
}

// Starts K voices a few seconds of sound apart, so that each reads its
// own part of the sample, as K streams read their own buffers.
template <class Start> void staggered(MixEngine& engine, unsigned voices, Start start) {
    const MixContext context{1.0f, 1.0f, kRate};
    std::vector<short> out(2 * kBuffer);
    for (unsigned v = 0; v < voices; ++v) {
        start();
        for (unsigned b = 0; b < 150; ++b) {
            engine.render(context, out.data(), kBuffer);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

// The time sampleFromFile(path, 1, true) takes on an Opus file made by
// make, fastest and median of 9 opens (each sample destroyed again).
void opusOpen(MixEngine& engine, const char* what, const std::string& path,
              const std::string& make) {
    if (std::system(make.c_str()) != 0) {
        std::printf("%-28s (sox and opusenc could not make %s)\n", what, path.c_str());
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        const unsigned id = engine.sampleFromFileStreamed(path, 1.0f).value_or(0);
        times.push_back(msSince(start));
        if (!id) {
            std::printf("%-28s (cannot stream %s)\n", what, path.c_str());
            return;
        }
        engine.sampleDestroy(id);
    }
    std::sort(times.begin(), times.end());
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const double mb = static_cast<double>(file.tellg()) / 1e6;
    std::printf("%-28s %9.2f ms %9.2f ms %8.1f MB\n", what, times.front(), times[times.size() / 2],
                mb);
}

} // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "/tmp/ombrix-stream-bench.ogg";
    if (argc <= 1) {
        const std::string make =
            "(sox -n -r 44100 -c 2 -b 16 -t raw - synth 300 sine 200-3000 sine "
            "330 2>/dev/null | oggenc -Q -r -R 44100 -C 2 -B 16 -o '" +
            path + "' -)";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "stream_bench: sox and oggenc could not make %s\n", path.c_str());
            return 1;
        }
    }

    MixEngine engine;
    if (!engine.allocate(16, kRate)) {
        std::fprintf(stderr, "stream_bench: cannot allocate the tracks\n");
        return 1;
    }
    // Streamed first, so that the whole load's memory is not yet there.
    long before = residentKb();
    auto start = Clock::now();
    const unsigned streamed = engine.sampleFromFileStreamed(path, 1.0f).value_or(0);
    if (!streamed) {
        std::fprintf(stderr, "stream_bench: cannot stream %s\n", path.c_str());
        return 1;
    }
    const double streamedMs = msSince(start);
    const long streamedKb = residentKb() - before;

    before = residentKb();
    start = Clock::now();
    std::unique_ptr<AudioSample> loadedRecord(loadOgg(path));
    const unsigned loaded = loadedRecord ? engine.sampleFromMemory(*loadedRecord, 1.0f) : 0;
    loadedRecord.reset();
    const double loadedMs = msSince(start);
    const long loadedKb = residentKb() - before;
    if (!loaded) {
        std::fprintf(stderr, "stream_bench: cannot load %s\n", path.c_str());
        return 1;
    }

    std::printf("5-minute stereo Ogg Vorbis, 44100 Hz (%s)\n", path.c_str());
    std::printf("%-28s %12s %16s\n", "sampleFromFile", "returns in", "resident added");
    std::printf("%-28s %9.2f ms %13ld KB\n", "whole-file load", loadedMs, loadedKb);
    std::printf("%-28s %9.2f ms %13ld KB\n", "streamed (..., true)", streamedMs, streamedKb);

    // Each link encoded apart, with a serial number of its own.
    const std::string music = "sox -n -r 48000 -c 2 -b 16 -t wav - synth ";
    const std::string sound = " sine 200-3000 sine 330 pinknoise gain -6 2>/dev/null";
    const std::string opusOne = "/tmp/ombrix-stream-bench.opus";
    const std::string opusChain = "/tmp/ombrix-stream-bench-chain.opus";
    std::string chain = "(";
    for (int link = 1; link <= 8; ++link)
        chain += "(" + music + "40" + sound + " | opusenc --quiet --serial " +
                 std::to_string(link) + " - '" + opusChain + "." + std::to_string(link) + "') && ";
    chain += "cat";
    for (int link = 1; link <= 8; ++link)
        chain += " '" + opusChain + "." + std::to_string(link) + "'";
    chain += " > '" + opusChain + "'; status=$?; rm -f '" + opusChain + "'.[1-8]; exit $status)";
    std::printf("\n%-28s %12s %12s %11s\n", "streamed Opus, opened in", "fastest", "median",
                "file");
    opusOpen(engine, "one link, 5 minutes", opusOne,
             "(" + music + "300" + sound + " | opusenc --quiet - '" + opusOne + "')");
    opusOpen(engine, "8 links of 40 s, chained", opusChain, chain);

    std::printf("\nmixer, ns per voice-frame   %8s %8s %8s\n", "loaded", "streamed", "ratio");
    for (unsigned voices : {1u, 4u, 16u}) {
        engine.soundStop();
        staggered(engine, voices, [&] { engine.soundLoop(loaded, 0.5f, 0.5f, 0.0f, 0.77f); });
        const double loadedNs = mixCost(engine, voices, 2000);
        engine.soundStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.soundStop();
        staggered(engine, voices, [&] { engine.soundLoop(streamed, 0.5f, 0.5f, 0.0f, 0.77f); });
        const double streamedNs = mixCost(engine, voices, 2000);
        std::printf("%2u voices, pitch 0.77, loop   %8.3f %8.3f %8.2f\n", voices, loadedNs,
                    streamedNs, loadedNs > 0 ? streamedNs / loadedNs : 0.0);
        const long rss = residentKb();
        std::printf("   (resident now %ld KB with %zu streams open)\n", rss,
                    engine.streams().live());
    }
    engine.soundStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.soundStop();
    return 0;
}
