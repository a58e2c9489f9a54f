// Rendering into a WAV file as a multiple of real time: 64 voices, each
// looping its own 2 s sample of quiet noise (mono and stereo, pitches from
// 0.6 to 1.6, some with a disparity), rendered by the file device's sleep
// at 48000 frames/s in 1024-frame passes, 60 s of output a repetition,
// written to a file in /tmp. The counter x_real_time is seconds of output
// per second of wall time (goal: at least 200); ns_per_buffer is what one
// pass costs.
//
// A second row renders the same minute with no voice at all: its
// ns_per_buffer is the cost of a pass beside the voices (the engine's
// bookkeeping, the conversion of the sums, the file's share).
//
// Three repetitions of each (the median is the figure), one of 5 s with
// OMBRIX_BENCH_QUICK.

#include "bench_quick.h"
#include "device/device_audio_file.h"
#include "sample/audio_sample.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kBuffer = 1024;
constexpr unsigned kVoices = 64;
const int kSeconds = benchQuick() ? 5 : 60;

std::string g_path;

// 2 s of quiet noise, different for every voice.
AudioSample noise(unsigned seed, uint16_t channels) {
    std::vector<short> words(2 * kRate * channels);
    uint32_t x = 0x9E3779B9u * (seed + 1);
    for (short& w : words) {
        x = x * 1664525u + 1013904223u;
        w = static_cast<short>(static_cast<int>(x >> 16) % 2000 - 1000);
    }
    unsigned char* data = new unsigned char[words.size() * 2];
    std::memcpy(data, words.data(), words.size() * 2);
    return AudioSample(data, static_cast<uint32_t>(words.size() * 2), channels, kRate, 16);
}

// One repetition: a new device with state.range(0) voices, then
// state.range(1) seconds of output in one sleep.
void render(benchmark::State& state) {
    const unsigned voices = static_cast<unsigned>(state.range(0));
    const uint64_t seconds = static_cast<uint64_t>(state.range(1));
    DeviceAudioFile device(kVoices, kRate, kBuffer, g_path);
    if (device.outputRate.load() == 0) {
        state.SkipWithError("the file device did not open");
        return;
    }
    for (unsigned v = 0; v < voices; ++v) {
        const AudioSample sample = noise(v, v % 4 == 0 ? 2 : 1);
        const unsigned id = device.sampleFromMemory(sample, 1.0f);
        const float pitch = 0.6f + static_cast<float>(v) / kVoices;
        const float disparity = v % 3 == 0 ? 0.0008f : 0.0f;
        if (device.soundLoop(id, 0.1f, 0.1f, disparity, pitch, 0.0f) == 0) {
            state.SkipWithError("a voice did not start");
            return;
        }
    }
    for (auto _ : state)
        device.sleepRendered(seconds);
    if (device.frames() != state.iterations() * seconds * kRate) {
        state.SkipWithError("not every frame was rendered");
        return;
    }
    const double passes = static_cast<double>((seconds * kRate + kBuffer - 1) / kBuffer);
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(seconds), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_buffer"] = benchmark::Counter(
        passes * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(render)
    ->ArgNames({"voices", "seconds"})
    ->Args({kVoices, kSeconds})
    ->Args({0, kSeconds})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(benchRepetitions(3));

// Prints as usual and keeps the 64 voices' median multiple for the last
// line (the run itself when there is one repetition).
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool figure = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                                  : run.repetitions <= 1;
            const auto it = run.counters.find("x_real_time");
            if (figure && !run.error_occurred && it != run.counters.end() &&
                run.run_name.args.rfind("voices:" + std::to_string(kVoices) + "/", 0) == 0)
                multiple = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double multiple = 0.0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_path = "/tmp/ombrix-file-render-" + std::to_string(getpid()) + ".wav";
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(g_path.c_str());
    if (reporter.multiple > 0.0)
        std::printf("%u voices at %u frames/s into a WAV file, %d s of output: median %.0f x real "
                    "time (goal 200)\n",
                    kVoices, kRate, kSeconds, reporter.multiple);
    return 0;
}
