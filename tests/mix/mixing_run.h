// An engine rendering in buffers of a chosen size with its output kept,
// for the tests of ramps, pauses, tails and seeks, which follow a sound
// frame by frame (support/renderers.h names the renderers they run on).
#pragma once

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "support/renderers.h"
#include "support/word_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace mixing_run {

constexpr uint32_t kRate = 48000;

// One engine rendering in buffers of a chosen size, its output kept.
struct Mixing {
    MixEngine engine;
    MixContext context{1.0f, 1.0f, kRate};
    std::vector<short> out; // interleaved stereo

    // Four tracks at kRate, mixed by the renderer given (by default the
    // one the mixer chooses itself).
    Mixing(MixIsa isa = mixIsaBest()) {
        EXPECT_TRUE(engine.allocate(4, kRate));
        engine.mixer().setIsa(isa);
    }
    // Stores a record of the words given; its sample id.
    unsigned store(const std::vector<short>& w, uint16_t channels = 1, uint32_t rate = kRate) {
        const AudioSample s = makeWords(w, channels, rate);
        return engine.sampleFromMemory(s, 1.0f);
    }
    // Mixes one buffer of frames frames, kept in out and returned.
    std::vector<short> mix(unsigned frames) {
        std::vector<short> b(2 * static_cast<size_t>(frames));
        engine.render(context, b.data(), frames);
        out.insert(out.end(), b.begin(), b.end());
        return b;
    }
    // Mixes frames frames in buffers of at most buffer frames.
    void render(unsigned frames, unsigned buffer) {
        while (frames) {
            const unsigned n = frames < buffer ? frames : buffer;
            mix(n);
            frames -= n;
        }
    }
    void master(float left, float right, float seconds) {
        context.masterLeft = left;
        context.masterRight = right;
        context.masterRampFrames = mixRampFrames(seconds, kRate);
        ++context.masterSerial;
    }
    short left(size_t i) const { return out[2 * i]; }
    short right(size_t i) const { return out[2 * i + 1]; }
};

// v0 + (v1 - v0) * k / n at the k-th frame of a ramp (k from 1), v1 after.
inline double line(double v0, double v1, double k, double n) {
    return k >= n ? v1 : v0 + (v1 - v0) * k / n;
}

} // namespace mixing_run
