// Loading a long WAV file into a record, against reading the same file
// into memory with one fread: a ten-minute 44.1 kHz 16-bit stereo file
// (about 100 MB), made by the benchmark in a temp dir and read from the
// page cache by both. The goal is a ratio of at most 1.5.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_quick.h"
#include "sample/audio_sample.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kSeconds = 600;
constexpr uint32_t kDataBytes = kRate * kChannels * 2 * kSeconds;

std::string g_path;

void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}

bool writeFile(const std::string& path) {
    std::string header = "RIFF";
    put32(header, 36 + kDataBytes);
    header += "WAVEfmt ";
    put32(header, 16);
    put16(header, 1);
    put16(header, kChannels);
    put32(header, kRate);
    put32(header, kRate * kChannels * 2);
    put16(header, kChannels * 2);
    put16(header, 16);
    header += "data";
    put32(header, kDataBytes);

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    // A ramp rather than zeros, so nothing downstream can shortcut it.
    std::vector<int16_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(i * 7);
    for (uint32_t left = kDataBytes; ok && left > 0;) {
        const size_t n = std::min<size_t>(left, block.size() * 2);
        ok = std::fwrite(block.data(), 1, n, f) == n;
        left -= static_cast<uint32_t>(n);
    }
    return std::fclose(f) == 0 && ok;
}

void BM_FreadWholeFile(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(g_path.c_str(), "rb");
        struct stat info;
        fstat(fileno(f), &info);
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
        const size_t got = std::fread(buffer.get(), 1, size, f);
        std::fclose(f);
        if (got != size) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

// The same bytes that loadWav keeps, read by one fread after the 44-byte
// header. The copy from the page cache is sensitive to where source and
// destination sit within a page: reading from offset 0 into a fresh buffer
// has been measured markedly slower than from offset 44, so this is the
// like-for-like baseline, the whole-file read the one named by the goal.
void BM_FreadDataBytes(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(g_path.c_str(), "rb");
        std::fseek(f, 44, SEEK_SET);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[kDataBytes]);
        const size_t got = std::fread(buffer.get(), 1, kDataBytes, f);
        std::fclose(f);
        if (got != kDataBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

void BM_LoadWav(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<AudioSample> s(AudioSample::loadWav(g_path));
        if (!s || s->size != kDataBytes) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(s.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

BENCHMARK(BM_FreadWholeFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(benchRepetitions(5));
BENCHMARK(BM_FreadDataBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(benchRepetitions(5));
BENCHMARK(BM_LoadWav)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(benchRepetitions(5));

// Prints as usual and keeps each benchmark's median for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/load_wav_bench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    g_path = dir + "/ten_minutes.wav";
    if (!writeFile(g_path)) {
        std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(g_path.c_str());
    rmdir(dir.c_str());

    const auto median = [&](const char* name) {
        const auto it = reporter.medians.find(name);
        return it == reporter.medians.end() ? 0.0 : it->second;
    };
    const double whole = median("BM_FreadWholeFile");
    const double data = median("BM_FreadDataBytes");
    const double load = median("BM_LoadWav");
    if (whole > 0 && data > 0 && load > 0) {
        std::printf("median ms: fread whole file %.2f, fread data bytes %.2f, loadWav %.2f\n",
                    whole, data, load);
        std::printf("ratio loadWav / fread whole file %.3f, loadWav / fread data bytes %.3f "
                    "(goal <= 1.5)\n",
                    load / whole, load / data);
    }
    return 0;
}
