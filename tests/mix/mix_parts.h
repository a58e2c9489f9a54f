// A MixEngine built as the device builds it, without any output stream,
// and the names the tests reach its parts by: the track table, the mixer,
// the sample store and the streamed sounds are the engine's own. Tests
// drive the engine's render directly, one buffer at a time.
#pragma once

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "support/word_records.h"

#include <string>
#include <vector>

struct MixParts {
    MixEngine engine;
    TrackTable& tracks;
    Mixer& mixer;
    SampleStore& samples;
    StreamedSounds& streams;
    MixContext context;

    // An engine of nTracks tracks for an output of rate frames per second;
    // opener and pace as the engine's (tests give fake decoders).
    MixParts(unsigned nTracks, unsigned rate, StreamedSounds::Opener opener = nullptr,
             DecodingThread::Pace pace = {})
        : engine(opener, pace), tracks(engine.tracks()), mixer(engine.mixer()),
          samples(engine.samples()), streams(engine.streams()), context{1.0f, 1.0f, rate} {
        engine.allocate(nTracks, rate);
    }

    // The engine's soundPlay and soundLoop.
    unsigned play(unsigned id, float volumeLeft, float volumeRight, float disparity, float pitch) {
        return engine.soundPlay(id, volumeLeft, volumeRight, disparity, pitch);
    }
    unsigned loop(unsigned id, float volumeLeft, float volumeRight, float disparity, float pitch) {
        return engine.soundLoop(id, volumeLeft, volumeRight, disparity, pitch);
    }
    unsigned start(unsigned id, float volumeLeft, float volumeRight, float disparity, float pitch,
                   bool looping) {
        return looping ? loop(id, volumeLeft, volumeRight, disparity, pitch)
                       : play(id, volumeLeft, volumeRight, disparity, pitch);
    }
    // A streamed sample of fileName through the engine (0 when it is not
    // one).
    unsigned addStreamed(const std::string& fileName, float volume = 1.0f) {
        const std::optional<unsigned> id = engine.sampleFromFileStreamed(fileName, volume);
        return id ? *id : 0;
    }
    bool playing(unsigned index) const {
        return trackStatePlaying(tracks.track(index).state.load());
    }

    // Renders one buffer of frames frames and returns it.
    std::vector<short> mix(unsigned frames) {
        std::vector<short> out(2 * static_cast<size_t>(frames) + 2, 0x5A5A);
        engine.render(context, out.data(), frames);
        out.resize(2 * static_cast<size_t>(frames));
        return out;
    }
};

// Stores a record of 16-bit words; its sample id.
inline unsigned storeWords(SampleStore& samples, const std::vector<short>& words, uint16_t channels,
                           uint32_t rate) {
    AudioSample record = makeWords(words, channels, rate);
    return samples.add(record, 1.0f);
}
