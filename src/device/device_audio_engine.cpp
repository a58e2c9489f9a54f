// DeviceAudioEngine's operations: each forwards to the mixing engine.

#include "device/device_audio_engine.h"

#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/load_failure.h"

#include <cstdio>
#include <optional>
#include <utility>

// Turns the device interface into calls on the engine member, which holds the samples and tracks,
// and adds the few decisions the engine leaves to the device: when to load whole instead of
// streaming, when a switch between sounds ends, and how a track's state is reported. A stored
// sample yields an id that the play and loop calls take, and the sounds they start are then
// addressed by SoundRef. In the other direction, mixContext gathers the atomics set on the script
// thread into one value for a backend's render. The format check keeps no state and runs before a
// backend allocates its tracks.
unsigned DeviceAudioEngine::sampleFromMemory(const AudioSample& sample, float volume) {
    return engine.sampleFromMemory(sample, volume);
}

unsigned DeviceAudioEngine::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return engine.sampleTakeOver(std::move(sample), volume);
}

unsigned DeviceAudioEngine::sampleFromFileStreamed(const std::string& fileName, float volume) {
    clearLoadFailure();
    const std::optional<unsigned> id = engine.sampleFromFileStreamed(fileName, volume);
    // An empty optional means the file can't be streamed and is loaded whole; an optional holding
    // 0 is a failure already decided and is returned without a second attempt.
    return id ? *id : sampleFromFile(fileName, volume);
}

unsigned DeviceAudioEngine::sampleFromBytesStreamed(const HeldBytes& bytes,
                                                    const std::string& extension, float volume) {
    clearLoadFailure();
    const std::optional<unsigned> id = engine.sampleFromBytesStreamed(bytes, extension, volume);
    return id ? *id : sampleFromBytes(bytes.data(), bytes.size(), extension, volume);
}

void DeviceAudioEngine::releaseBytes(const HeldBytes& bytes) noexcept {
    engine.releaseBytes(bytes);
}

bool DeviceAudioEngine::sampleDestroy(unsigned sample) {
    return engine.sampleDestroy(sample);
}

const AudioSample* DeviceAudioEngine::sample(unsigned sample) const {
    return engine.sample(sample);
}

unsigned DeviceAudioEngine::soundPlay(unsigned sample, float volumeLeft, float volumeRight,
                                      float disparity, float pitch, float fadeIn) {
    return engine.soundPlay(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn);
}

unsigned DeviceAudioEngine::soundLoop(unsigned sample, float volumeLeft, float volumeRight,
                                      float disparity, float pitch, float fadeIn) {
    return engine.soundLoop(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn);
}

bool DeviceAudioEngine::soundUpdate(SoundRef sound, float volumeLeft, float volumeRight,
                                    float disparity, float pitch, float ramp) {
    return engine.soundUpdate(sound, volumeLeft, volumeRight, disparity, pitch, ramp);
}

bool DeviceAudioEngine::soundStop(SoundRef sound, float fade) {
    // A script's stop may be followed at once by the next sound's play.
    return engine.soundStop(sound, fade, true);
}

// Takes no fade and passes no switch flag, unlike the stop of a single sound above.
void DeviceAudioEngine::soundStop() {
    engine.soundStop();
}

bool DeviceAudioEngine::soundPause(SoundRef sound, float fade) {
    return engine.soundPause(sound, fade);
}

bool DeviceAudioEngine::soundResume(SoundRef sound, float fade) {
    return engine.soundResume(sound, fade);
}

void DeviceAudioEngine::soundPauseAll(float fade) {
    engine.soundPause(fade);
}

void DeviceAudioEngine::soundResumeAll(float fade) {
    engine.soundResume(fade);
}

// The duration is ignored because time passes by itself here. Ending the switch must come before
// the return, since the caller sleeps next and a stop still waiting for a following play would be
// held up that long.
bool DeviceAudioEngine::sleepRendered(double) {
    engine.endSwitch();
    return false;
}

unsigned DeviceAudioEngine::soundActive() const {
    return engine.soundsPlaying();
}

bool DeviceAudioEngine::soundPosition(SoundRef sound, double& seconds, bool& paused) const {
    return engine.soundPosition(sound, seconds, paused);
}

uint64_t DeviceAudioEngine::soundHandle(SoundRef sound) const {
    return engine.soundHandle(sound);
}

bool DeviceAudioEngine::soundLength(SoundRef sound, double& seconds) const {
    return engine.soundLength(sound, seconds);
}

bool DeviceAudioEngine::soundSeek(SoundRef sound, double seconds) {
    return engine.soundSeek(sound, seconds);
}

unsigned DeviceAudioEngine::trackCount() const {
    return engine.tracks().size();
}

// Asks the engine directly rather than soundActive, which a backend may override to give 0 while
// its stream is not running; the tracks are still occupied then.
unsigned DeviceAudioEngine::tracksInUse() const {
    return engine.soundsPlaying();
}

const std::string* DeviceAudioEngine::streamedFile(unsigned sample) const {
    // The result points into the source's own record, so it must not be kept beyond the life of
    // that source.
    const StreamSource* source = engine.samples().findStreamed(sample);
    return source ? &source->fileName : nullptr;
}

const std::string* DeviceAudioEngine::soundStreamedFile(SoundRef sound) const {
    const StreamSource* source = engine.soundSource(sound);
    return source ? &source->fileName : nullptr;
}

DeviceAudio::SoundCourse DeviceAudioEngine::soundCourse(SoundRef sound) const {
    // This test has to come first: ids count from 1, so id 1 is track 0, and an id of 0 would
    // index outside the table.
    if (engine.soundHandle(sound) == 0) return kSoundNone;
    const Track& track = engine.tracks().track(sound.id - 1);
    switch (track.envelope.load(std::memory_order_relaxed)) {
    case kEnvelopePause:
        return kSoundPaused;
    case kEnvelopeStop:
        return kSoundFadingOut;
    default:
        return kSoundHeard;
    }
}

MixContext DeviceAudioEngine::mixContext() const noexcept {
    MixContext context;
    // The count first (acquire): the volumes read after it are at least
    // those of its change.
    context.masterSerial = masterSerial.load(std::memory_order_acquire);
    // Relaxed loads are enough after the acquire above. A change made meanwhile may show its
    // volumes beside the old count, and the next buffer then sees the new count.
    context.masterLeft = masterVolumeLeft.load(std::memory_order_relaxed);
    context.masterRight = masterVolumeRight.load(std::memory_order_relaxed);
    context.masterRampFrames = masterRampFrames.load(std::memory_order_relaxed);
    context.outputRate = outputRate.load(std::memory_order_relaxed);
    return context;
}

bool device_format::accepted(const char* name, unsigned frequency, unsigned& chunkSize, char* why,
                             std::size_t size) {
    if (frequency < kMinRate || frequency > kMaxRate) {
        std::snprintf(why, size, "sample rate %u outside %u to %u", frequency, kMinRate, kMaxRate);
        std::fprintf(stderr, "%s ERROR: %s!\n", name, why);
        return false;
    }
    // Written through the reference, so the caller sizes its buffer from the replaced value: 0
    // becomes 1024 frames, which the file device holds as 2048 shorts.
    if (chunkSize == 0) chunkSize = kDefaultChunk;
    if (chunkSize > kMaxChunk) {
        std::snprintf(why, size, "buffer size %u above %u frames", chunkSize, kMaxChunk);
        std::fprintf(stderr, "%s ERROR: %s!\n", name, why);
        return false;
    }
    // On success why is left untouched, so a caller that reads it later must empty it beforehand.
    return true;
}
