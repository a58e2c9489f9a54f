// An engine rendering in buffers of a chosen size with its output kept,
// for the tests of ramps and pauses, which follow a sound frame by frame
// (support/renderers.h names the renderers they run on).
#pragma once

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "support/renderers.h"

#include <cstring>
#include <vector>

namespace mixing_run {

constexpr uint32_t kRate = 48000;

inline AudioSample words(const std::vector<short>& w, uint16_t channels = 1) {
    const uint32_t size = static_cast<uint32_t>(w.size() * 2);
    unsigned char* data = new unsigned char[size];
    std::memcpy(data, w.data(), size);
    return AudioSample(data, size, channels, kRate, 16);
}

inline std::vector<short> counting(unsigned n) {
    std::vector<short> w(n);
    for (unsigned i = 0; i < n; ++i)
        w[i] = static_cast<short>(i);
    return w;
}

// One engine rendering in buffers of a chosen size, its output kept.
struct Mixing {
    MixEngine engine;
    MixContext context{1.0f, 1.0f, kRate};
    std::vector<short> out; // interleaved stereo

    Mixing(MixIsa isa) {
        engine.allocate(4, kRate);
        engine.mixer().setIsa(isa);
    }
    unsigned store(const std::vector<short>& w, uint16_t channels = 1) {
        const AudioSample s = words(w, channels);
        return engine.sampleFromMemory(s, 1.0f);
    }
    void render(unsigned frames, unsigned buffer) {
        std::vector<short> b(2 * static_cast<size_t>(buffer));
        while (frames) {
            const unsigned n = frames < buffer ? frames : buffer;
            engine.render(context, b.data(), n);
            out.insert(out.end(), b.begin(), b.begin() + 2 * n);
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
