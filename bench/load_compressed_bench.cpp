// Loading five minutes of stereo music from Ogg Vorbis, FLAC and MP3, side
// by side with a bare decode of the same file by the same library into one
// buffer sized from the stream's length (the least any loader can do).
// The files are made by sox, oggenc, flac and lame in a temp dir at start
// and read from the page cache by both sides. Goals for each format: load
// time at most 1.1 x the bare decode, and peak resident memory of a load
// at most 1.1 x the decoded size plus a constant. The memory of one load
// is measured in a child process of its own (counter peak_MB, beside
// decoded_MB), so that no other load's heap is counted.
#include <sys/wait.h>
#include <unistd.h>

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_quick.h"
#include "sample/audio_sample.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/vorbis_decoder.h"

namespace {

// Five minutes of music; half a minute in quick mode, where encoding the
// files would take most of the run.
const int kSeconds = benchQuick() ? 30 : 300;

std::string g_dir;

std::string file(const char* name) {
    return g_dir + "/" + name;
}

// Resident set size now and at its peak, in bytes, from /proc.
uint64_t statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

// Runs load in a child and reports how far its peak resident memory rose
// above what it had before: the child resets its peak first.
double peakMegabytes(uint64_t (*load)(const std::string&), const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const uint64_t before = statusBytes("VmRSS:");
        load(path);
        const double rise = double(statusBytes("VmHWM:") - before) / 1e6;
        if (write(pipeFds[1], &rise, sizeof rise) != sizeof rise) _exit(1);
        _exit(0);
    }
    double rise = -1;
    if (read(pipeFds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(pipeFds[0]);
    close(pipeFds[1]);
    waitpid(child, nullptr, 0);
    return rise;
}

// ---- the loaders: each returns the decoded bytes and frees them ----

uint64_t through(AudioSample* sample) {
    const uint64_t bytes = sample ? sample->size : 0;
    if (sample) benchmark::DoNotOptimize(sample->data[bytes / 2]);
    delete sample;
    return bytes;
}

uint64_t ombrixOgg(const std::string& path) {
    return through(loadOgg(path));
}
uint64_t ombrixFlac(const std::string& path) {
    return through(loadFlac(path));
}
uint64_t ombrixMp3(const std::string& path) {
    return through(loadMp3(path));
}

// ---- the bare decodes ----

uint64_t bareVorbisfile(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return 0;
    const uint64_t bytes = uint64_t(ov_pcm_total(&vf, -1)) * ov_info(&vf, -1)->channels * 2;
    char* out = static_cast<char*>(std::malloc(bytes));
    uint64_t filled = 0;
    int link;
    for (long r; filled < bytes &&
                 (r = ov_read(&vf, out + filled, int(std::min<uint64_t>(bytes - filled, 1 << 20)),
                              0, 2, 1, &link)) > 0;)
        filled += uint64_t(r);
    benchmark::DoNotOptimize(out[filled / 2]);
    std::free(out);
    ov_clear(&vf);
    return filled;
}

struct BareFlac {
    int16_t* out = nullptr;
    uint64_t frames = 0;
    uint64_t filled = 0;
    unsigned channels = 0;
};

uint64_t bareLibflac(const std::string& path) {
    BareFlac state;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                          const FLAC__int32* const buffer[], void* context) {
        BareFlac& s = *static_cast<BareFlac*>(context);
        for (unsigned f = 0; f < frame->header.blocksize && s.filled < s.frames; ++f, ++s.filled)
            for (unsigned c = 0; c < s.channels; ++c)
                s.out[s.filled * s.channels + c] = static_cast<int16_t>(buffer[c][f]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m,
                             void* context) {
        BareFlac& s = *static_cast<BareFlac*>(context);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        s.frames = m->data.stream_info.total_samples;
        s.channels = m->data.stream_info.channels;
        s.out = static_cast<int16_t*>(std::malloc(s.frames * s.channels * 2));
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__stream_decoder_init_file(d, path.c_str(), write, metadata, error, &state);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    if (state.out) benchmark::DoNotOptimize(state.out[state.filled / 2]);
    std::free(state.out);
    return state.filled * state.channels * 2;
}

uint64_t bareMpg123(const std::string& path) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open(h, path.c_str());
    mpg123_scan(h);
    const uint64_t bytes = uint64_t(mpg123_length(h)) * 4;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(bytes));
    uint64_t filled = 0;
    for (size_t done = 0; filled < bytes; filled += done) {
        const int r =
            mpg123_read(h, out + filled, std::min<uint64_t>(bytes - filled, 1 << 20), &done);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            filled += done;
            break;
        }
    }
    benchmark::DoNotOptimize(out[filled / 2]);
    std::free(out);
    mpg123_close(h);
    mpg123_delete(h);
    return filled;
}

void run(benchmark::State& state, uint64_t (*load)(const std::string&), const char* name) {
    const std::string path = file(name);
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes = load(path);
    if (bytes == 0) state.SkipWithError("nothing decoded (are sox, oggenc, flac, lame there?)");
    state.counters["decoded_MB"] = double(bytes) / 1e6;
    state.counters["peak_MB"] = peakMegabytes(load, path);
}

// The fastest of several single loads: on a shared machine the others are
// mostly noise from other work.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

#define ONE(name, load, file)                                                                      \
    BENCHMARK_CAPTURE(run, name, load, file)                                                       \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(benchRepetitions(7))                                                         \
        ->ComputeStatistics("min", fastest)                                                        \
        ->ReportAggregatesOnly(true)
#define SIDE_BY_SIDE(bare, ours, file)                                                             \
    ONE(bare, bare, file);                                                                         \
    ONE(ours, ours, file)

SIDE_BY_SIDE(bareVorbisfile, ombrixOgg, "music.ogg");
SIDE_BY_SIDE(bareLibflac, ombrixFlac, "music.flac");
SIDE_BY_SIDE(bareMpg123, ombrixMp3, "music.mp3");

bool makeFiles() {
    char pattern[] = "/tmp/ombrix-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_dir = pattern;
    // Something like music: chords that move, a beat, a little noise.
    const std::string wav = file("music.wav");
    const std::string make =
        "sox -D -r 44100 -n -r 44100 -c 2 -b 16 " + wav + " synth " + std::to_string(kSeconds) +
        " sine 110-880 sine 220-440 pinknoise tremolo 4 60 gain -6 && oggenc -Q -o " +
        file("music.ogg") + " " + wav + " && flac -s -o " + file("music.flac") + " " + wav +
        " && lame --quiet " + wav + " " + file("music.mp3");
    return std::system((make + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeFiles()) {
        std::fprintf(stderr, "could not make the files (sox, oggenc, flac, lame)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::system(("rm -rf " + g_dir).c_str());
    return 0;
}
