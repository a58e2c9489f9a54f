// DeviceAudioRt's operations: each forwards to the mixing engine, which
// the output stream's callback renders from.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

#include <rtaudio/RtAudio.h>

#include <optional>
#include <utility>

unsigned DeviceAudioRt::sampleFromMemory(const AudioSample& sample, float volume) {
    return engine.sampleFromMemory(sample, volume);
}

unsigned DeviceAudioRt::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return engine.sampleTakeOver(std::move(sample), volume);
}

unsigned DeviceAudioRt::sampleFromFileStreamed(const std::string& fileName, float volume) {
    const std::optional<unsigned> id = engine.sampleFromFileStreamed(fileName, volume);
    return id ? *id : sampleFromFile(fileName, volume);
}

bool DeviceAudioRt::sampleDestroy(unsigned sample) {
    return engine.sampleDestroy(sample);
}

const AudioSample* DeviceAudioRt::sample(unsigned sample) const {
    return engine.sample(sample);
}

unsigned DeviceAudioRt::soundPlay(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch, float fadeIn) {
    return engine.soundPlay(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn);
}

unsigned DeviceAudioRt::soundLoop(unsigned sample, float volumeLeft, float volumeRight,
                                  float disparity, float pitch, float fadeIn) {
    return engine.soundLoop(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn);
}

bool DeviceAudioRt::soundUpdate(unsigned sound, float volumeLeft, float volumeRight,
                                float disparity, float pitch, float ramp) {
    return engine.soundUpdate(sound, volumeLeft, volumeRight, disparity, pitch, ramp);
}

bool DeviceAudioRt::soundStop(unsigned sound, float fade) {
    return engine.soundStop(sound, fade);
}

void DeviceAudioRt::soundStop() {
    engine.soundStop();
}

bool DeviceAudioRt::soundPause(unsigned sound, float fade) {
    return engine.soundPause(sound, fade);
}

bool DeviceAudioRt::soundResume(unsigned sound, float fade) {
    return engine.soundResume(sound, fade);
}

void DeviceAudioRt::soundPauseAll(float fade) {
    engine.soundPause(fade);
}

void DeviceAudioRt::soundResumeAll(float fade) {
    engine.soundResume(fade);
}

unsigned DeviceAudioRt::soundActive() const {
    if (!streamRunning()) return 0;
    return engine.soundsPlaying();
}

unsigned DeviceAudioRt::trackCount() const {
    return engine.tracks().size();
}

unsigned DeviceAudioRt::tracksInUse() const {
    return engine.soundsPlaying();
}

const std::string* DeviceAudioRt::streamedFile(unsigned sample) const {
    const StreamSource* source = engine.samples().findStreamed(sample);
    return source ? &source->fileName : nullptr;
}

bool DeviceAudioRt::soundPosition(unsigned sound, double& seconds, bool& paused) const {
    return engine.soundPosition(sound, seconds, paused);
}

bool DeviceAudioRt::soundLength(unsigned sound, double& seconds) const {
    return engine.soundLength(sound, seconds);
}

bool DeviceAudioRt::soundSeek(unsigned sound, double seconds) {
    return engine.soundSeek(sound, seconds);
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
    // The count first (acquire): the volumes read after it are at least
    // those of its change.
    context.masterSerial = masterSerial.load(std::memory_order_acquire);
    context.masterLeft = masterVolumeLeft.load(std::memory_order_relaxed);
    context.masterRight = masterVolumeRight.load(std::memory_order_relaxed);
    context.masterRampFrames = masterRampFrames.load(std::memory_order_relaxed);
    context.outputRate = outputRate.load(std::memory_order_relaxed);
    engine.render(context, out, frames);
    return 0;
}
