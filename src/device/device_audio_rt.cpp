// DeviceAudioRt's operations: each forwards to the track table, the
// sample store or the mixer. Every call that looks a sample up first frees
// the destroyed samples the mixer can no longer see.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"
#include "sample/sample_decoder.h"

#include <rtaudio/RtAudio.h>

#include <utility>

unsigned DeviceAudioRt::sampleFromMemory(const AudioSample& sample, float volume) {
    streams.sweep(tracks);
    return samples.add(sample, volume);
}

unsigned DeviceAudioRt::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return samples.take(std::move(sample), volume);
}

unsigned DeviceAudioRt::sampleFromFileStreamed(const std::string& fileName, float volume) {
    samples.freeDeferred();
    streams.sweep(tracks);
    std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(fileName);
    // Formats without a piecewise decoder (a loader registered by the
    // host), and empty sounds, are loaded whole.
    if (!decoder || decoder->frames() == 0) return sampleFromFile(fileName, volume);
    const uint64_t bytes = decoder->frames() * decoder->channels() * 2;
    // Its size must fit a sample record, as a whole load's must.
    if (bytes > UINT32_MAX || decoder->channels() > UINT16_MAX) return 0;
    const AudioSample shape(nullptr, static_cast<uint32_t>(bytes),
                            static_cast<uint16_t>(decoder->channels()), decoder->rate(), 16);
    return samples.addStreamed(shape, StreamSource{fileName, volume});
}

bool DeviceAudioRt::sampleDestroy(unsigned sample) {
    const bool removed = samples.remove(sample, tracks);
    streams.sweep(tracks);
    return removed;
}

const AudioSample* DeviceAudioRt::sample(unsigned sample) const {
    return samples.find(sample);
}

unsigned DeviceAudioRt::soundStart(unsigned sample, float volumeLeft, float volumeRight,
                                   float disparity, float pitch, bool looping) {
    samples.freeDeferred();
    streams.sweep(tracks);
    const AudioSample* record = samples.find(sample);
    const StreamSource* source = samples.findStreamed(sample);
    if (!source) return tracks.start(record, volumeLeft, volumeRight, disparity, pitch, looping);
    return streams.start(tracks, *record, *source, volumeLeft, volumeRight, disparity, pitch,
                         looping, outputRate.load(std::memory_order_relaxed));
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
    streams.sweep(tracks);
    return tracks.update(sound, volumeLeft, volumeRight, disparity, pitch);
}

bool DeviceAudioRt::soundStop(unsigned sound) {
    const bool stopped = tracks.stop(sound);
    streams.sweep(tracks);
    return stopped;
}

void DeviceAudioRt::soundStop() {
    tracks.stopAll();
    streams.sweep(tracks);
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
