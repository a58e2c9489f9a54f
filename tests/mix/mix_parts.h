// The device's mixing parts without any output stream, wired as the
// device wires them: a track table, the mixer over it and a sample store
// that watches the mixer's buffer counter. Tests drive the mixer directly.
#pragma once

#include "mix/mixer.h"
#include "mix/sample_store.h"
#include "mix/track_table.h"
#include "sample/audio_sample.h"

#include <cstring>
#include <vector>

struct MixParts {
    TrackTable tracks;
    Mixer mixer;
    SampleStore samples;
    MixContext context;

    MixParts(unsigned nTracks, unsigned rate)
        : tracks(nTracks, rate), mixer(tracks),
          samples(mixer.mixCount()), context{1.0f, 1.0f, rate} {}

    // Starts the stored sample id as the device's soundPlay and soundLoop do.
    unsigned play(unsigned id, float volumeLeft, float volumeRight, float disparity, float pitch) {
        samples.freeDeferred();
        return tracks.start(samples.find(id), volumeLeft, volumeRight, disparity, pitch, false);
    }
    unsigned loop(unsigned id, float volumeLeft, float volumeRight, float disparity, float pitch) {
        samples.freeDeferred();
        return tracks.start(samples.find(id), volumeLeft, volumeRight, disparity, pitch, true);
    }
    bool playing(unsigned index) const {
        return trackStatePlaying(tracks.track(index).state.load());
    }

    // Mixes one buffer of frames frames and returns it.
    std::vector<short> mix(unsigned frames) {
        std::vector<short> out(2 * static_cast<size_t>(frames) + 2, 0x5A5A);
        mixer.mix(context, out.data(), frames);
        out.resize(2 * static_cast<size_t>(frames));
        return out;
    }
};

// A record of 16-bit words (interleaved when channels > 1), as a loader
// would return it; the caller owns it.
inline AudioSample makeWords(const std::vector<short>& words, uint16_t channels, uint32_t rate) {
    const uint32_t size = static_cast<uint32_t>(words.size() * 2);
    unsigned char* data = new unsigned char[size ? size : 1];
    if (size) std::memcpy(data, words.data(), size);
    return AudioSample(data, size, channels, rate, 16);
}

// Stores a record of 16-bit words; its sample id.
inline unsigned storeWords(SampleStore& samples, const std::vector<short>& words, uint16_t channels,
                           uint32_t rate) {
    AudioSample record = makeWords(words, channels, rate);
    return samples.add(record, 1.0f);
}
