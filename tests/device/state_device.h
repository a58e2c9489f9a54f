// A DeviceAudioRt built without any output stream, so that tests drive the
// mixer directly and look into the state the script side cannot see.
#pragma once

#include "device/device_audio_rt.h"
#include "sample/audio_sample.h"

#include <cstring>
#include <vector>

class StateDevice : public DeviceAudioRt {
  public:
    StateDevice(unsigned nTracks, unsigned rate) : DeviceAudioRt(StateOnly{}, nTracks, rate) {}

    using DeviceAudioRt::deferredSamples;
    using DeviceAudioRt::mixCount;
    using DeviceAudioRt::mixIsa;
    using DeviceAudioRt::playingTracks;
    using DeviceAudioRt::sampleCounter;
    using DeviceAudioRt::sampleFreeHook;
    using DeviceAudioRt::sampleFreeHookContext;
    using DeviceAudioRt::samples;
    using DeviceAudioRt::streamRunning;
    using DeviceAudioRt::trackCount;
    using DeviceAudioRt::trackPosition;

    bool trackPlaying(unsigned index) const {
        return trackStatePlaying(tracks[index].state.load());
    }
    float trackPitch(unsigned index) const { return tracks[index].pitch.load(); }
    uint32_t trackLength(unsigned index) const { return tracks[index].length.load(); }
    bool trackLooping(unsigned index) const { return tracks[index].looping.load(); }

    // Mixes one buffer of frames frames and returns it.
    std::vector<short> mix(unsigned frames) {
        std::vector<short> out(2 * static_cast<size_t>(frames) + 2, 0x5A5A);
        mixOutputFloat(out.data(), frames);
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

// Stores a record of 16-bit words in the device; its sample id.
inline unsigned storeWords(DeviceAudioRt& device, const std::vector<short>& words,
                           uint16_t channels, uint32_t rate) {
    AudioSample record = makeWords(words, channels, rate);
    return device.sampleFromMemory(record, 1.0f);
}
