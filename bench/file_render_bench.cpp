// Rendering into a WAV file as a multiple of real time: 64 voices, each
// looping its own 2 s sample of quiet noise (mono and stereo, pitches from
// 0.6 to 1.6, some with a disparity), rendered by the file device's sleep
// at 48000 frames/s in 1024-frame passes, 60 s of output a repetition,
// written to a file in /tmp. The figure is seconds of output per second of
// wall time (goal: at least 200).
//
// Usage: file_render_bench [REPETITIONS [SECONDS]]   (default: 3 60; one
// repetition with OMBRIX_BENCH_QUICK)

#include "bench_quick.h"
#include "device/device_audio_file.h"
#include "sample/audio_sample.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kBuffer = 1024;
constexpr unsigned kVoices = 64;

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

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : benchRepetitions(3);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const std::string path = "/tmp/ombrix-file-render-" + std::to_string(getpid()) + ".wav";

    std::vector<double> multiples;
    for (int r = 0; r < repetitions; ++r) {
        DeviceAudioFile device(kVoices, kRate, kBuffer, path);
        if (device.outputRate.load() == 0) return 1; // the device said why
        for (unsigned v = 0; v < kVoices; ++v) {
            const AudioSample sample = noise(v, v % 4 == 0 ? 2 : 1);
            const unsigned id = device.sampleFromMemory(sample, 1.0f);
            const float pitch = 0.6f + static_cast<float>(v) / kVoices;
            const float disparity = v % 3 == 0 ? 0.0008f : 0.0f;
            if (device.soundLoop(id, 0.1f, 0.1f, disparity, pitch, 0.0f) == 0) {
                std::fprintf(stderr, "file_render_bench: voice %u did not start\n", v);
                return 1;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        device.sleepRendered(static_cast<uint64_t>(seconds * 1e6));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (device.frames() != static_cast<uint64_t>(seconds * kRate)) {
            std::fprintf(stderr, "file_render_bench: %llu frames rendered\n",
                         static_cast<unsigned long long>(device.frames()));
            return 1;
        }
        multiples.push_back(seconds / took);
        std::printf("repetition %d: %.1f s of output in %.3f s: %.0f x real time\n", r + 1, seconds,
                    took, seconds / took);
    }
    std::remove(path.c_str());
    std::sort(multiples.begin(), multiples.end());
    std::printf("%u voices at %u frames/s into a WAV file: median %.0f x real time (goal 200)\n",
                kVoices, kRate, multiples[multiples.size() / 2]);
    return 0;
}
