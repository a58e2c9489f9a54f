// TrackTable: allocation, the active mask, and the script thread's writes
// to the tracks.

#include "mix/track_table.h"

#include "sample/audio_sample.h"

#include <cmath>
#include <new>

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

TrackTable::TrackTable(unsigned nTracks, unsigned rate) noexcept {
    allocate(nTracks, rate);
}

bool TrackTable::allocate(unsigned nTracks, unsigned rate) noexcept {
    if (count != 0) return false;
    if (static_cast<uint64_t>(nTracks) * kBytesPerTrack > kMaxBytes) return false;
    const uint32_t newWords = static_cast<uint32_t>((static_cast<uint64_t>(nTracks) + 63) / 64);
    std::unique_ptr<Track[]> newTracks(new (std::nothrow) Track[nTracks]);
    if (!newTracks) return false;
    std::unique_ptr<std::atomic<uint64_t>[]> newActive(new (std::nothrow)
                                                           std::atomic<uint64_t>[newWords]);
    if (!newActive) return false;
    for (uint32_t w = 0; w < newWords; ++w)
        newActive[w].store(0, std::memory_order_relaxed);
    tracks = std::move(newTracks);
    activeWords = std::move(newActive);
    words = newWords;
    outputRate = rate;
    count = nTracks;
    return true;
}

float TrackTable::scaledPitch(const AudioSample& sample, float pitch) const {
    if (sample.sampleRate != outputRate)
        pitch *= static_cast<float>(sample.sampleRate) / static_cast<float>(outputRate);
    return std::fabs(pitch);
}

unsigned TrackTable::start(const AudioSample* sample, float volumeLeft, float volumeRight,
                           float disparity, float pitch, bool looping, StreamBuffer* stream,
                           uint32_t fadeIn, bool armed) {
    if (!sample) return 0;
    if (count == 0) return 0;
    const AudioSample& record = *sample;
    // Only 16-bit frames of at least one channel can be mixed (and their
    // length computed) without reading outside the data.
    if (record.bitsPerSample() != 16 || record.channels == 0) return 0;

    uint32_t index = 0;
    uint32_t state = 0;
    for (; index < count; ++index) {
        state = tracks[index].state.load(std::memory_order_acquire);
        if (!trackStatePlaying(state)) break;
    }
    if (index == count) return 0;

    Track& track = tracks[index];
    const uint32_t length = (record.size / record.channels) / (record.bitsPerSample() / 8);
    const float stored = scaledPitch(record, pitch);
    const uint32_t generation = nextTrackGeneration(trackStateGeneration(state));
    writeParameters(track, [&] {
        track.sample.store(&record, kParam);
        track.length.store(length, kParam);
        track.volumeLeft.store(volumeLeft, kParam);
        track.volumeRight.store(volumeRight, kParam);
        track.disparity.store(disparity, kParam);
        track.pitch.store(stored, kParam);
        track.looping.store(looping, kParam);
        track.stream.store(stream, kParam);
        track.seekFrame.store(0, kParam);
        track.generation.store(generation, kParam);
        const uint32_t rampSerial = track.rampSerial.load(std::memory_order_relaxed) + 1;
        track.rampSerial.store(rampSerial, kParam);
        track.rampFrames.store(0, kParam);
        track.startVolumeLeft.store(volumeLeft, kParam);
        track.startVolumeRight.store(volumeRight, kParam);
        track.startDisparity.store(disparity, kParam);
        track.startPitch.store(stored, kParam);
        track.startRampSerial.store(rampSerial, kParam);
        track.envelope.store(kEnvelopePlay, kParam);
        track.envelopeFrames.store(fadeIn, kParam);
        track.envelopeSerial.store(track.envelopeSerial.load(std::memory_order_relaxed) + 1,
                                   kParam);
        track.startSilent.store(fadeIn != 0, kParam);
        track.armed.store(armed, kParam);
    });
    // The new generation starts at position 0 once the mixer sees it. The
    // track is free, so the mixer writes nothing to its state meanwhile.
    track.state.store((generation << 1) | kTrackPlaying, std::memory_order_seq_cst);
    markActive(index);
    return index + 1;
}

uint32_t TrackTable::playingState(SoundRef sound) const {
    if (sound.id == 0 || sound.id > count) return 0;
    const uint32_t state = tracks[sound.id - 1].state.load(std::memory_order_acquire);
    if (!trackStatePlaying(state)) return 0;
    if (sound.generation != 0 && handleGeneration(trackStateGeneration(state)) != sound.generation)
        return 0;
    return state;
}

// The operations through a handle check the state and then write: exact,
// because only this thread starts sounds and the mixer only ends them.
// Should the mixer end the sound between the check and the writes, these
// land on a free track, and the next start rewrites every one of them, so
// the next sound never gets them.

bool TrackTable::update(SoundRef sound, float volumeLeft, float volumeRight, float disparity,
                        float pitch, uint32_t ramp) {
    if (playingState(sound) == 0) return false;
    Track& track = tracks[sound.id - 1];
    // On its way out: nothing to change.
    if (track.envelope.load(std::memory_order_relaxed) == kEnvelopeStop) return false;
    // A playing track's sample is stored: the store stops it before it
    // frees the sample.
    const AudioSample* record = track.sample.load(std::memory_order_relaxed);
    const float stored = scaledPitch(*record, pitch);
    writeParameters(track, [&] {
        track.volumeLeft.store(volumeLeft, kParam);
        track.volumeRight.store(volumeRight, kParam);
        track.disparity.store(disparity, kParam);
        track.pitch.store(stored, kParam);
        track.rampFrames.store(ramp, kParam);
        track.rampSerial.store(track.rampSerial.load(std::memory_order_relaxed) + 1, kParam);
    });
    return true;
}

bool TrackTable::seek(SoundRef sound, uint32_t frame, StreamBuffer* stream) {
    if (playingState(sound) == 0) return false;
    Track& track = tracks[sound.id - 1];
    if (frame > track.length.load(std::memory_order_relaxed)) return false;
    const uint32_t seeks = track.seekCount.load(std::memory_order_relaxed) + 1;
    writeParameters(track, [&] {
        track.seekFrame.store(frame, kParam);
        if (stream) track.stream.store(stream, kParam);
        track.seekCount.store(seeks, kParam);
    });
    // In the single order with the mixer's state loads, as a stop is: a
    // buffer that starts after the caller then reads an even mix count
    // sees the new stream, so the old one can be freed.
    if (stream) track.state.fetch_or(0, std::memory_order_seq_cst);
    return true;
}

bool TrackTable::place(SoundRef sound, double& frames) const {
    const uint32_t state = playingState(sound);
    if (state == 0) return false;
    const Track& track = tracks[sound.id - 1];
    frames = 0.0;
    // The position and its fraction are two words the mixer stores one
    // after the other: read until the position stands still around the
    // fraction, so the two belong to the same buffer.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (track.positionGeneration.load(std::memory_order_acquire) != trackStateGeneration(state))
            return true;
        const uint32_t position = track.position.load(std::memory_order_acquire);
        const float fraction = track.fraction.load(std::memory_order_acquire);
        frames = static_cast<double>(position) + static_cast<double>(fraction);
        if (track.position.load(std::memory_order_acquire) == position) break;
    }
    // The mixer ends a sound before it stores the place past its end
    // (Mixer::advance): a sound that ended while this read is over.
    return track.state.load(std::memory_order_acquire) == state;
}

bool TrackTable::stop(SoundRef sound, uint32_t fade, bool holdable) {
    uint32_t state = playingState(sound);
    if (state == 0) return false;
    Track& track = tracks[sound.id - 1];
    if (fade != 0 && track.envelope.load(std::memory_order_relaxed) != kEnvelopePause) {
        // The mixer ends it once the envelope is down; until then it holds
        // its track and counts as playing.
        requestEnvelope(track, kEnvelopeStop, fade);
        return true;
    }
    // Before the cut, which the mixer sees after it.
    if (!holdable) track.plainCut.store(trackStateGeneration(state), std::memory_order_seq_cst);
    // The mixer may end the sound meanwhile, and only by clearing the flag
    // of exactly this state: a failed swap reloads it, and then the sound
    // has ended.
    while (trackStatePlaying(state)) {
        if (track.state.compare_exchange_weak(state, state & ~kTrackPlaying,
                                              std::memory_order_seq_cst))
            return true;
    }
    return false;
}

uint64_t TrackTable::handle(SoundRef sound) const {
    const uint32_t state = playingState(sound);
    if (state == 0) return 0;
    return soundHandleValue(sound.id, handleGeneration(trackStateGeneration(state)));
}

void TrackTable::requestEnvelope(Track& track, uint32_t aim, uint32_t frames) {
    writeParameters(track, [&] {
        track.envelope.store(aim, kParam);
        track.envelopeFrames.store(frames, kParam);
        track.envelopeSerial.store(track.envelopeSerial.load(std::memory_order_relaxed) + 1,
                                   kParam);
    });
}

bool TrackTable::playingWith(const Track& track, uint32_t aim) const {
    return trackStatePlaying(track.state.load(std::memory_order_acquire)) &&
           track.envelope.load(std::memory_order_relaxed) == aim;
}

bool TrackTable::pause(SoundRef sound, uint32_t fade) {
    if (playingState(sound) == 0) return false;
    Track& track = tracks[sound.id - 1];
    if (track.envelope.load(std::memory_order_relaxed) != kEnvelopePlay) return false;
    requestEnvelope(track, kEnvelopePause, fade);
    return true;
}

bool TrackTable::resume(SoundRef sound, uint32_t fade) {
    if (playingState(sound) == 0) return false;
    Track& track = tracks[sound.id - 1];
    if (track.envelope.load(std::memory_order_relaxed) != kEnvelopePause) return false;
    requestEnvelope(track, kEnvelopePlay, fade);
    return true;
}

void TrackTable::pauseAll(uint32_t fade) {
    for (uint32_t t = 0; t < count; ++t)
        if (playingWith(tracks[t], kEnvelopePlay)) requestEnvelope(tracks[t], kEnvelopePause, fade);
}

void TrackTable::resumeAll(uint32_t fade) {
    for (uint32_t t = 0; t < count; ++t)
        if (playingWith(tracks[t], kEnvelopePause)) requestEnvelope(tracks[t], kEnvelopePlay, fade);
}

void TrackTable::cutPlainly(Track& track) {
    // Only this thread starts sounds: the generation read is the one cut.
    const uint32_t state = track.state.load(std::memory_order_seq_cst);
    if (trackStatePlaying(state))
        track.plainCut.store(trackStateGeneration(state), std::memory_order_seq_cst);
    track.state.fetch_and(~kTrackPlaying, std::memory_order_seq_cst);
}

void TrackTable::stopAll() {
    for (uint32_t t = 0; t < count; ++t)
        cutPlainly(tracks[t]);
}

void TrackTable::stopSample(const AudioSample* sample) {
    for (uint32_t t = 0; t < count; ++t)
        if (tracks[t].sample.load(std::memory_order_relaxed) == sample) cutPlainly(tracks[t]);
}

unsigned TrackTable::playing() const {
    unsigned n = 0;
    for (uint32_t t = 0; t < count; ++t)
        if (trackStatePlaying(tracks[t].state.load(std::memory_order_acquire))) ++n;
    return n;
}

uint32_t TrackTable::position(unsigned index) const {
    if (index >= count) return 0;
    const Track& track = tracks[index];
    const uint32_t generation = trackStateGeneration(track.state.load(std::memory_order_acquire));
    if (track.positionGeneration.load(std::memory_order_acquire) != generation) return 0;
    return track.position.load(std::memory_order_relaxed);
}

void TrackTable::markActive(unsigned index) noexcept {
    activeWords[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_seq_cst);
}

void TrackTable::retire(unsigned index) noexcept {
    const uint64_t bit = uint64_t{1} << (index % 64);
    activeWords[index / 64].fetch_and(~bit, std::memory_order_seq_cst);
    // A start sets the bit after it has published playing. If it set the
    // bit before our clear, the load below sees playing and the bit is set
    // again; if it sets it after our clear, the bit simply stays set.
    if (trackStatePlaying(tracks[index].state.load(std::memory_order_seq_cst)))
        activeWords[index / 64].fetch_or(bit, std::memory_order_seq_cst);
}
