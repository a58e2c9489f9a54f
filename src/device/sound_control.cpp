// DeviceAudioRt's sound control: starting sounds on the lowest free track,
// changing, stopping and counting them. Script thread only; see
// device/track.h for how the mixer picks the changes up.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

#include <cmath>

namespace {

// Writes a track's parameters inside its sequence lock; the mixer retries
// (or skips the track for one buffer) when it overlaps such a write. The
// parameters are stored with release (kParam), so a mixer that reads any
// of the new values also sees the odd count before them and retries; no
// stand-alone fence, which ThreadSanitizer could not follow.
constexpr std::memory_order kParam = std::memory_order_release;

template <class Write> void writeParameters(Track& track, Write write) {
    const uint32_t seq = track.seq.load(std::memory_order_relaxed);
    track.seq.store(seq + 1, std::memory_order_relaxed);
    write();
    track.seq.store(seq + 2, std::memory_order_release);
}

} // namespace

float DeviceAudioRt::scaledPitch(const AudioSample& sample, float pitch) const {
    const uint32_t rate = outputRate.load(std::memory_order_relaxed);
    if (sample.sampleRate != rate)
        pitch *= static_cast<float>(sample.sampleRate) / static_cast<float>(rate);
    return std::fabs(pitch);
}

unsigned DeviceAudioRt::soundStart(unsigned sample, float volumeLeft, float volumeRight,
                                   float disparity, float pitch, bool looping) {
    freeDeferredSamples();
    auto it = samples.find(sample);
    if (it == samples.end()) return 0;
    if (trackCount == 0) return 0;
    const AudioSample& record = *it->second;
    // Only 16-bit frames of at least one channel can be mixed (and their
    // length computed) without reading outside the data.
    if (record.bitsPerSample() != 16 || record.channels == 0) return 0;

    uint32_t index = 0;
    uint32_t state = 0;
    for (; index < trackCount; ++index) {
        state = tracks[index].state.load(std::memory_order_acquire);
        if (!trackStatePlaying(state)) break;
    }
    if (index == trackCount) return 0;

    Track& track = tracks[index];
    const uint32_t length = (record.size / record.channels) / (record.bitsPerSample() / 8);
    const float stored = scaledPitch(record, pitch);
    const uint32_t generation = (trackStateGeneration(state) + 1) & kTrackGenerationMask;
    writeParameters(track, [&] {
        track.sample.store(&record, kParam);
        track.length.store(length, kParam);
        track.volumeLeft.store(volumeLeft, kParam);
        track.volumeRight.store(volumeRight, kParam);
        track.disparity.store(disparity, kParam);
        track.pitch.store(stored, kParam);
        track.looping.store(looping, kParam);
        track.generation.store(generation, kParam);
    });
    // The new generation starts at position 0 once the mixer sees it. The
    // track is free, so the mixer writes nothing to its state meanwhile.
    track.state.store((generation << 1) | kTrackPlaying, std::memory_order_seq_cst);
    markActive(index);
    return index + 1;
}

unsigned DeviceAudioRt::soundPlay(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, false);
}

unsigned DeviceAudioRt::soundLoop(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, true);
}

bool DeviceAudioRt::soundUpdate(unsigned sound, float volumeLeft, float volumeRight,
                                float disparity, float pitch) {
    if (sound == 0 || sound > trackCount) return false;
    Track& track = tracks[sound - 1];
    if (!trackStatePlaying(track.state.load(std::memory_order_acquire))) return false;
    // A playing track's sample is stored: sampleDestroy stops it first.
    const AudioSample* record = track.sample.load(std::memory_order_relaxed);
    const float stored = scaledPitch(*record, pitch);
    writeParameters(track, [&] {
        track.volumeLeft.store(volumeLeft, kParam);
        track.volumeRight.store(volumeRight, kParam);
        track.disparity.store(disparity, kParam);
        track.pitch.store(stored, kParam);
    });
    return true;
}

bool DeviceAudioRt::soundStop(unsigned sound) {
    if (sound == 0 || sound > trackCount) return false;
    const uint32_t before =
        tracks[sound - 1].state.fetch_and(~kTrackPlaying, std::memory_order_seq_cst);
    return trackStatePlaying(before);
}

void DeviceAudioRt::soundStop() {
    for (uint32_t t = 0; t < trackCount; ++t)
        tracks[t].state.fetch_and(~kTrackPlaying, std::memory_order_seq_cst);
}

unsigned DeviceAudioRt::soundActive() const {
    if (!streamRunning()) return 0;
    return playingTracks();
}
