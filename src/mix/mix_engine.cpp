// MixEngine's operations: each forwards to the track table, the sample
// store or the streamed sounds. Every call that looks a sample up first
// frees the destroyed samples and the retired streams the mixer can no
// longer see.

#include "mix/mix_engine.h"

#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/file_extension.h"
#include "sample/format_table.h"
#include "sample/load_failure.h"
#include "sample/sample_decoder.h"
#include "stream/precise_sleep.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr uint32_t kNoFrame = UINT32_MAX;

// The clock a switch's end is given in (TrackTable::openSwitch).
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frame a seek to seconds lands on: the one at or before that time,
// with a millionth of a frame's allowance so that k / rate, which a script
// computes in doubles, lands on frame k. kNoFrame outside [0, length]
// (NaN included): a time within the frame after the last, which would
// round down to the length, is past the sound too.
uint32_t seekFrame(double seconds, uint32_t rate, uint32_t length) {
    if (!(seconds >= 0.0)) return kNoFrame;
    const double frames = seconds * rate + 1e-6;
    if (!(frames <= static_cast<double>(length) + 2e-6)) return kNoFrame;
    return static_cast<uint32_t>(std::min(std::floor(frames), static_cast<double>(length)));
}

} // namespace

MixEngine::MixEngine(StreamedSounds::Opener opener, DecodingThread::Pace pace)
    : streamed(mix.mixCount(), opener, pace, &mix), open(opener ? opener : openSampleDecoder) {}

MixEngine::~MixEngine() {
    clear();
}

bool MixEngine::allocate(unsigned nTracks, unsigned outputRate) noexcept {
    // The table and the mixer's scratch for it, together.
    constexpr uint64_t kBytesPerTrack = TrackTable::kBytesPerTrack + Mixer::kScratchBytesPerTrack;
    if (static_cast<uint64_t>(nTracks) * kBytesPerTrack > TrackTable::kMaxBytes) return false;
    if (!table.allocate(nTracks, outputRate) || !mix.reserve()) return false;
    rate = outputRate;
    return true;
}

unsigned MixEngine::sampleFromMemory(const AudioSample& sample, float volume) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    return store.add(sample, volume);
}

unsigned MixEngine::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    endSwitch(); // the script moved on from a stop
    return store.take(std::move(sample), volume);
}

std::optional<unsigned> MixEngine::sampleFromFileStreamed(const std::string& fileName,
                                                          float volume) {
    endSwitch(); // the script moved on from a stop
    store.freeDeferred();
    streamed.sweep(table);
    std::unique_ptr<SampleDecoder> decoder = open(fileName);
    if (!decoder) {
        // A format whose piecewise decoder refused the file: loading it
        // whole runs the same decoder, which would only open the file a
        // second time to refuse it again.
        const std::optional<std::string> extension = fileExtension(fileName);
        const SoundFormat* format = extension ? findSoundFormat(*extension) : nullptr;
        if (format && format->openDecoder) {
            noteLoadFailure(LoadFailure::NotThisFormat);
            return 0u;
        }
    }
    StreamSource source;
    source.fileName = fileName;
    source.volume = volume;
    return addStreamed(std::move(decoder), std::move(source));
}

std::optional<unsigned> MixEngine::sampleFromBytesStreamed(const HeldBytes& bytes,
                                                           const std::string& extension,
                                                           float volume) {
    endSwitch(); // the script moved on from a stop
    store.freeDeferred();
    streamed.sweep(table);
    std::unique_ptr<SampleDecoder> decoder = openSourceDecoder(memorySource(bytes), extension);
    // Refused by its format's decoder: refused, as for a file.
    if (!decoder && findSoundFormat(extension)) {
        noteLoadFailure(LoadFailure::NotThisFormat);
        return 0u;
    }
    StreamSource source;
    source.volume = volume;
    source.bytes = &bytes;
    source.extension = extension;
    return addStreamed(std::move(decoder), std::move(source));
}

std::optional<unsigned> MixEngine::addStreamed(std::unique_ptr<SampleDecoder> decoder,
                                               StreamSource source) {
    // Formats without a piecewise decoder (a loader registered by the
    // host), and empty sounds, are loaded whole.
    if (!decoder || decoder->frames() == 0) return std::nullopt;
    const uint64_t bytes = decoder->frames() * decoder->channels() * 2;
    // Its size must fit a sample record, as a whole load's must.
    if (bytes > UINT32_MAX || decoder->channels() > UINT16_MAX) return 0u;
    const AudioSample shape(nullptr, static_cast<uint32_t>(bytes),
                            static_cast<uint16_t>(decoder->channels()), decoder->rate(), 16);
    return store.addStreamed(shape, std::move(source));
}

void MixEngine::releaseBytes(const HeldBytes& bytes) noexcept {
    while (const unsigned id = store.streamedFrom(&bytes))
        store.remove(id, table);
    // The tails of the bytes' sounds would keep their streams until a
    // buffer plays them, which may never come (a file's backend renders
    // only in sleep): they are dropped instead.
    const bool dropped = mix.dropTails();
    store.freeDeferred(dropped);
    streamed.sweep(table, dropped);
}

bool MixEngine::sampleDestroy(unsigned sample) {
    endSwitch(); // the script moved on from a stop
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
    // Right after a switching stop: the cut sound is held while this start
    // runs, and then until this sound is heard.
    const bool switching = table.switchOpen(steadyNanoseconds());
    if (switching) table.openSwitch(TrackTable::kSwitchInPlay);
    store.freeDeferred();
    streamed.sweep(table);
    const AudioSample* record = store.find(sample);
    const StreamSource* source = store.findStreamed(sample);
    const uint32_t fade = rampFrames(fadeIn);
    const unsigned id = source ? streamed.start(table, *record, *source, volumeLeft, volumeRight,
                                                disparity, pitch, looping, rate, fade, switching)
                               : table.start(record, volumeLeft, volumeRight, disparity, pitch,
                                             looping, nullptr, fade, switching);
    if (switching) table.closeSwitch();
    return id;
}

unsigned MixEngine::soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                              float pitch, float fadeIn) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, false, fadeIn);
}

unsigned MixEngine::soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                              float pitch, float fadeIn) {
    return soundStart(sample, volumeLeft, volumeRight, disparity, pitch, true, fadeIn);
}

bool MixEngine::soundUpdate(SoundRef sound, float volumeLeft, float volumeRight, float disparity,
                            float pitch, float ramp) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    return table.update(sound, volumeLeft, volumeRight, disparity, pitch, rampFrames(ramp));
}

bool MixEngine::soundStop(SoundRef sound, float fade, bool switching) {
    // Open before the cut (a buffer may come right after it) and for as
    // long as the stop runs; the window counts from its return.
    const int64_t before = table.switchUntil();
    if (switching) table.openSwitch(TrackTable::kSwitchInPlay);
    const bool stopped = table.stop(sound, rampFrames(fade), switching);
    streamed.sweep(table);
    if (switching)
        table.openSwitch(
            stopped
                ? steadyNanoseconds() +
                      std::chrono::duration_cast<std::chrono::nanoseconds>(kSwitchWindow).count()
                : before);
    return stopped;
}

bool MixEngine::soundPause(SoundRef sound, float fade) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    return table.pause(sound, rampFrames(fade));
}

bool MixEngine::soundResume(SoundRef sound, float fade) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    return table.resume(sound, rampFrames(fade));
}

void MixEngine::soundPause(float fade) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    table.pauseAll(rampFrames(fade));
}

void MixEngine::soundResume(float fade) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    table.resumeAll(rampFrames(fade));
}

void MixEngine::soundStop() {
    endSwitch(); // the script moved on from a stop
    table.stopAll();
    streamed.sweep(table);
}

bool MixEngine::soundPosition(SoundRef sound, double& seconds, bool& paused) const {
    double frames = 0.0;
    if (!table.place(sound, frames)) return false;
    // A playing track's sample is stored: the store stops it before it
    // frees the sample.
    const Track& track = table.track(sound.id - 1);
    const AudioSample* record = track.sample.load(std::memory_order_relaxed);
    seconds = record && record->sampleRate ? frames / record->sampleRate : 0.0;
    paused = track.envelope.load(std::memory_order_relaxed) == kEnvelopePause;
    return true;
}

bool MixEngine::soundLength(SoundRef sound, double& seconds) const {
    if (table.handle(sound) == 0) return false;
    const Track& track = table.track(sound.id - 1);
    const AudioSample* record = track.sample.load(std::memory_order_relaxed);
    if (!record || record->sampleRate == 0) return false;
    seconds =
        static_cast<double>(track.length.load(std::memory_order_relaxed)) / record->sampleRate;
    return true;
}

const StreamSource* MixEngine::soundSource(SoundRef sound) const {
    if (table.handle(sound) == 0) return nullptr;
    const uint32_t state = table.track(sound.id - 1).state.load(std::memory_order_acquire);
    return streamed.source(sound.id - 1, trackStateGeneration(state));
}

bool MixEngine::soundSeek(SoundRef sound, double seconds) {
    endSwitch(); // the script moved on from a stop
    streamed.sweep(table);
    // The sound named is checked here and again by the track table's seek,
    // which writes the new frame only while that sound plays.
    if (table.handle(sound) == 0) return false;
    const Track& track = table.track(sound.id - 1);
    const AudioSample* record = track.sample.load(std::memory_order_relaxed);
    if (!record || record->sampleRate == 0) return false;
    const uint32_t length = track.length.load(std::memory_order_relaxed);
    uint32_t frame = seekFrame(seconds, record->sampleRate, length);
    if (frame == kNoFrame) return false;
    // A loop's length is its start again.
    if (frame == length && track.looping.load(std::memory_order_relaxed)) frame = 0;
    // A streamed sound sought to its end just ends; anywhere else it
    // needs its frames from there.
    if (track.stream.load(std::memory_order_relaxed) && frame < length)
        return streamed.seek(table, sound, frame);
    return table.seek(sound, frame);
}

void MixEngine::renderWhole(const MixContext& context, short* out, unsigned frames,
                            std::chrono::milliseconds timeout) noexcept {
    // Decoded frames only ever grow, and only this thread moves a stream's
    // read position: a buffer that need not wait now will not.
    if (streamed.live() != 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (mix.streamWaits(context, frames) && std::chrono::steady_clock::now() < deadline)
            preciseSleep(std::chrono::microseconds(100));
    }
    mix.mix(context, out, frames);
}

void MixEngine::clear() noexcept {
    store.clear();
}
