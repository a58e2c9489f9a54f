// MixEngine's operations: each forwards to the track table, the sample
// store or the streamed sounds. Every call that looks a sample up first
// frees the destroyed samples and the retired streams the mixer can no
// longer see.

#include "mix/mix_engine.h"

#include "sample/audio_sample.h"
#include "sample/format_table.h"
#include "sample/sample_decoder.h"

#include <cmath>
#include <utility>

MixEngine::MixEngine(StreamedSounds::Opener opener, DecodingThread::Pace pace)
    : streamed(mix.mixCount(), opener, pace), open(opener ? opener : openSampleDecoder) {}

MixEngine::~MixEngine() {
    clear();
}

bool MixEngine::allocate(unsigned nTracks, unsigned outputRate) noexcept {
    if (!table.allocate(nTracks, outputRate) || !mix.reserve()) return false;
    rate = outputRate;
    return true;
}

unsigned MixEngine::sampleFromMemory(const AudioSample& sample, float volume) {
    streamed.sweep(table);
    return store.add(sample, volume);
}

unsigned MixEngine::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return store.take(std::move(sample), volume);
}

std::optional<unsigned> MixEngine::sampleFromFileStreamed(const std::string& fileName,
                                                          float volume) {
    store.freeDeferred();
    streamed.sweep(table);
    std::unique_ptr<SampleDecoder> decoder = open(fileName);
    // Formats without a piecewise decoder (a loader registered by the
    // host), and empty sounds, are loaded whole.
    if (!decoder || decoder->frames() == 0) return std::nullopt;
    const uint64_t bytes = decoder->frames() * decoder->channels() * 2;
    // Its size must fit a sample record, as a whole load's must.
    if (bytes > UINT32_MAX || decoder->channels() > UINT16_MAX) return 0u;
    const AudioSample shape(nullptr, static_cast<uint32_t>(bytes),
                            static_cast<uint16_t>(decoder->channels()), decoder->rate(), 16);
    return store.addStreamed(shape, StreamSource{fileName, volume});
}

bool MixEngine::sampleDestroy(unsigned sample) {
    const bool removed = store.remove(sample, table);
    streamed.sweep(table);
    return removed;
}

const AudioSample* MixEngine::sample(unsigned sample) const {
    return store.find(sample);
}

uint32_t MixEngine::rampFrames(float seconds) const {
    return mixRampFrames(seconds, rate);
}

unsigned MixEngine::soundStart(unsigned sample, float volumeLeft, float volumeRight,
                               float disparity, float pitch, bool looping, float fadeIn) {
    store.freeDeferred();
    streamed.sweep(table);
    const AudioSample* record = store.find(sample);
    const StreamSource* source = store.findStreamed(sample);
    const uint32_t fade = rampFrames(fadeIn);
    if (!source)
        return table.start(record, volumeLeft, volumeRight, disparity, pitch, looping, nullptr,
                           fade);
    return streamed.start(table, *record, *source, volumeLeft, volumeRight, disparity, pitch,
                          looping, rate, fade);
}

unsigned MixEngine::soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                              float pitch, float fadeIn) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, false, fadeIn);
}

unsigned MixEngine::soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                              float pitch, float fadeIn) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, true, fadeIn);
}

bool MixEngine::soundUpdate(unsigned sound, float volumeLeft, float volumeRight, float disparity,
                            float pitch, float ramp) {
    streamed.sweep(table);
    return table.update(sound, volumeLeft, volumeRight, disparity, pitch, rampFrames(ramp));
}

bool MixEngine::soundStop(unsigned sound, float fade) {
    const bool stopped = table.stop(sound, rampFrames(fade));
    streamed.sweep(table);
    return stopped;
}

bool MixEngine::soundPause(unsigned sound, float fade) {
    streamed.sweep(table);
    return table.pause(sound, rampFrames(fade));
}

bool MixEngine::soundResume(unsigned sound, float fade) {
    streamed.sweep(table);
    return table.resume(sound, rampFrames(fade));
}

void MixEngine::soundPause(float fade) {
    streamed.sweep(table);
    table.pauseAll(rampFrames(fade));
}

void MixEngine::soundResume(float fade) {
    streamed.sweep(table);
    table.resumeAll(rampFrames(fade));
}

void MixEngine::soundStop() {
    table.stopAll();
    streamed.sweep(table);
}

void MixEngine::clear() noexcept {
    store.clear();
}
