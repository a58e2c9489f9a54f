// DeviceAudioRt's operations: each forwards to the track table, the
// sample store or the mixer. Every call that looks a sample up first frees
// the destroyed samples the mixer can no longer see.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

#include <rtaudio/RtAudio.h>

#include <utility>

unsigned DeviceAudioRt::sampleFromMemory(const AudioSample& sample, float volume) {
    return samples.add(sample, volume);
}

unsigned DeviceAudioRt::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return samples.take(std::move(sample), volume);
}

bool DeviceAudioRt::sampleDestroy(unsigned sample) {
    return samples.remove(sample, tracks);
}

const AudioSample* DeviceAudioRt::sample(unsigned sample) const {
    return samples.find(sample);
}

unsigned DeviceAudioRt::soundPlay(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch) {
    samples.freeDeferred();
    return tracks.start(samples.find(sample), volumeLeft, volumeRight, disparity, pitch, false);
}

unsigned DeviceAudioRt::soundLoop(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch) {
    samples.freeDeferred();
    return tracks.start(samples.find(sample), volumeLeft, volumeRight, disparity, pitch, true);
}

bool DeviceAudioRt::soundUpdate(unsigned sound, float volumeLeft, float volumeRight,
                                float disparity, float pitch) {
    return tracks.update(sound, volumeLeft, volumeRight, disparity, pitch);
}

bool DeviceAudioRt::soundStop(unsigned sound) {
    return tracks.stop(sound);
}

void DeviceAudioRt::soundStop() {
    tracks.stopAll();
}

unsigned DeviceAudioRt::soundActive() const {
    if (!streamRunning()) return 0;
    return tracks.playing();
}

bool DeviceAudioRt::streamRunning() const {
    if (!rtAudio) return false;
    try {
        return rtAudio->isStreamRunning();
    } catch (...) {
        return false;
    }
}

int DeviceAudioRt::mixOutputFloat(short* out, unsigned frames) noexcept {
    MixContext context;
    context.masterLeft = masterVolumeLeft.load(std::memory_order_relaxed);
    context.masterRight = masterVolumeRight.load(std::memory_order_relaxed);
    context.outputRate = outputRate.load(std::memory_order_relaxed);
    mixer.mix(context, out, frames);
    return 0;
}
