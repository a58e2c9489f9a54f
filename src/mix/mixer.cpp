// Mixer: copying the playing tracks once per buffer, rendering and
// advancing them.

#include "mix/mixer.h"

#include "sample/audio_sample.h"

#include <chrono>
#include <cmath>
#include <new>

namespace {

// Tries to copy a track's parameters for one buffer; a track whose
// parameters keep changing under the copy stays silent for this buffer.
constexpr int kCopyAttempts = 4;

} // namespace

struct TrackCopy {
    const AudioSample* sample;
    uint32_t length;
    float disparity;
    float volumeLeft;
    float volumeRight;
    float pitch;
    bool looping;
    StreamBuffer* stream;
    uint32_t seekFrame;
    uint32_t seekCount;
    uint32_t generation;
    uint32_t rampSerial;
    uint32_t rampFrames;
    uint32_t envelope;
    uint32_t envelopeFrames;
    uint32_t envelopeSerial;
    bool startSilent;
    bool armed;
    // A sound the mixer has not mixed yet: its parameters as it was
    // started, copied only then.
    bool fresh;
    float startVolumeLeft;
    float startVolumeRight;
    float startDisparity;
    float startPitch;
    uint32_t startRampSerial;
};

namespace {

bool copyParameters(const Track& track, TrackCopy& p, bool fresh) noexcept {
    // Acquire loads throughout: seeing any value of a write in progress
    // means seeing its odd count too, so the second count differs.
    constexpr std::memory_order acquire = std::memory_order_acquire;
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        const uint32_t before = track.seq.load(acquire);
        if (before & 1) continue;
        p.sample = track.sample.load(acquire);
        p.length = track.length.load(acquire);
        p.disparity = track.disparity.load(acquire);
        p.volumeLeft = track.volumeLeft.load(acquire);
        p.volumeRight = track.volumeRight.load(acquire);
        p.pitch = track.pitch.load(acquire);
        p.looping = track.looping.load(acquire);
        p.stream = track.stream.load(acquire);
        p.seekFrame = track.seekFrame.load(acquire);
        p.seekCount = track.seekCount.load(acquire);
        p.generation = track.generation.load(acquire);
        p.rampSerial = track.rampSerial.load(acquire);
        p.rampFrames = track.rampFrames.load(acquire);
        p.envelope = track.envelope.load(acquire);
        p.envelopeFrames = track.envelopeFrames.load(acquire);
        p.envelopeSerial = track.envelopeSerial.load(acquire);
        p.startSilent = track.startSilent.load(acquire);
        p.armed = track.armed.load(acquire);
        p.fresh = fresh;
        if (fresh) {
            p.startVolumeLeft = track.startVolumeLeft.load(acquire);
            p.startVolumeRight = track.startVolumeRight.load(acquire);
            p.startDisparity = track.startDisparity.load(acquire);
            p.startPitch = track.startPitch.load(acquire);
            p.startRampSerial = track.startRampSerial.load(acquire);
        }
        if (track.seq.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

// A line from from to to over frames frames, done of them rendered.
MixLine rampLine(float from, float to, uint32_t done, uint32_t frames) {
    return {from, to - from, done, frames, 1.0f / static_cast<float>(frames)};
}

// The value a ramp reached after done of its frames.
float reached(float from, float to, uint32_t done, uint32_t frames) {
    if (frames == 0) return to;
    if (done == 0) return from;
    const MixLine line = rampLine(from, to, done - 1, frames);
    return mixLineAt(line, 0);
}

// Whether generation came after plain on its track: the two are a few
// starts apart at most while a cut is looked at, and a difference counted
// modulo 2^31 tells across the generations' wrap too.
bool cutAfter(uint32_t generation, uint32_t plain) noexcept {
    return generation != plain && ((generation - plain) & 0x7FFFFFFFu) < 0x40000000u;
}

// The clock a switch's end is given in (TrackTable::openSwitch).
int64_t steadyNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Mixer::Mixer(TrackTable& table) noexcept : tracks(table) {
    reserve();
}

uint32_t Mixer::tailFrames(uint32_t outputRate) noexcept {
    return static_cast<uint32_t>(std::lround(kTailSeconds * outputRate));
}

bool Mixer::reserve() noexcept {
    const unsigned n = tracks.size();
    // A voice per track, and one per tail slot after them.
    // (And one per outgoing sound between them.)
    std::unique_ptr<MixVoice[]> newVoices(new (std::nothrow) MixVoice[3 * size_t{n}]);
    std::unique_ptr<VoiceSource[]> newSources(new (std::nothrow) VoiceSource[2 * size_t{n}]);
    std::unique_ptr<uint32_t[]> newCuts(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<HeldVoice[]> newHeld(new (std::nothrow) HeldVoice[n]);
    std::unique_ptr<TrackScratch[]> newPerTrack(new (std::nothrow) TrackScratch[n]());
    std::unique_ptr<Tail[]> newTails(new (std::nothrow) Tail[n]());
    std::unique_ptr<uint32_t[]> newOrder(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<uint32_t[]> newFree(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<std::atomic<const unsigned char*>[]> newReading(
        new (std::nothrow) std::atomic<const unsigned char*>[3 * size_t{n}]);
    if (!newVoices || !newSources || !newHeld || !newPerTrack || !newTails || !newOrder ||
        !newFree || !newReading || !newCuts)
        return false;
    for (size_t i = 0; i < 3 * size_t{n}; ++i)
        newReading[i].store(nullptr, std::memory_order_relaxed);
    for (unsigned i = 0; i < n; ++i)
        newFree[i] = n - 1 - i;
    voices = std::move(newVoices);
    sources = std::move(newSources);
    held = std::move(newHeld);
    perTrack = std::move(newPerTrack);
    tails = std::move(newTails);
    tailOrder = std::move(newOrder);
    tailFree = std::move(newFree);
    reading = std::move(newReading);
    cuts = std::move(newCuts);
    tailCount = 0;
    freeCount = n;
    capacity = n;
    return true;
}

void Mixer::collectVoices(const MixContext& context, unsigned frames, unsigned& nVoices,
                          unsigned& nQuiet) noexcept {
    unsigned n = 0;
    unsigned q = 0;
    nCuts = 0;
    armedWaits = false;
    armedStarts = false;
    // Whether a switch is open, looked at before any track: a play that
    // starts its sound (and closes the switch) after the look at its track
    // must still find the sound cut before it kept in this buffer.
    const int64_t until = tracks.switchUntil();
    switchOpen = until != 0 && (until == TrackTable::kSwitchInPlay || steadyNanoseconds() < until);
    const unsigned words = tracks.activeWordCount();
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t bits = tracks.activeWord(w);
        while (bits) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const uint32_t index = w * 64 + bit;
            if (index >= capacity) break;
            Track& track = tracks.track(index);
            // seq_cst: this load comes after the start-of-buffer bump in
            // the single order, which sampleDestroy relies on.
            const uint32_t state = track.state.load(std::memory_order_seq_cst);
            // The sound heard in the last buffer was cut (stopped, its
            // sample destroyed, or replaced by a new start): its tail
            // plays on from here.
            // A sound heard whole cut in a switch (any cut but one the
            // script may not have held) goes on instead, as the track's
            // outgoing sound, until holdOutgoing ends it: at the volumes
            // it had reached (a glide of them, or a fade-in, stops where
            // it got), unless its pitch or disparity were gliding.
            TrackScratch& scratch = perTrack[index];
            const LastVoice& last = scratch.last;
            if (last.valid &&
                (!trackStatePlaying(state) || trackStateGeneration(state) != last.generation)) {
                const TrackRamp& r = scratch.ramp;
                const bool steady =
                    r.envelopeTo == 1.0f &&
                    (r.frames == 0 || (r.from[2] == r.to[2] && r.from[3] == r.to[3]));
                if (steady &&
                    cutAfter(last.generation, track.plainCut.load(std::memory_order_seq_cst)))
                    keepOutgoing(index);
                else
                    startTail(index, context);
            }
            if (scratch.outgoing.valid) cuts[nCuts++] = index;
            if (!trackStatePlaying(state)) {
                // An outgoing sound keeps its track looked at.
                if (!scratch.outgoing.valid) tracks.retire(index);
                continue;
            }
            // From here, a sound not mixed in this buffer leaves no tail: it
            // is silent, and a cut of it has nothing to fade.
            TrackCopy p;
            // Not mixed yet: a change made since its start glides from the
            // parameters it was started with.
            const bool fresh = track.positionGeneration.load(std::memory_order_relaxed) !=
                               trackStateGeneration(state);
            if (!copyParameters(track, p, fresh) || p.generation != trackStateGeneration(state) ||
                !p.sample) {
                // Parameters changing under the copy, or of another start
                // than the state we read (stopped and started again
                // meanwhile): next buffer.
                forget(index);
                continue;
            }
            // A new sound starts at its seek frame (0 unless sought before
            // its first buffer), and a seek moves it there, fraction 0.
            if (track.positionGeneration.load(std::memory_order_relaxed) != p.generation ||
                track.seekApplied.load(std::memory_order_relaxed) != p.seekCount) {
                if (!p.looping && p.seekFrame >= p.length) {
                    // Sought to its end: the sound ends without a buffer,
                    // and as at its end without a tail.
                    forget(index);
                    uint32_t expected = state;
                    if (track.state.compare_exchange_strong(expected, expected & ~kTrackPlaying,
                                                            std::memory_order_seq_cst))
                        tracks.retire(index);
                    continue;
                }
                track.position.store(p.seekFrame < p.length ? p.seekFrame : 0,
                                     std::memory_order_relaxed);
                track.fraction.store(0.0f, std::memory_order_relaxed);
                track.seekApplied.store(p.seekCount, std::memory_order_relaxed);
                track.positionGeneration.store(p.generation, std::memory_order_release);
            }
            if (!followRamps(index, state, p, context)) {
                forget(index);
                continue;
            }
            MixVoice v;
            v.data = p.sample->data;
            v.length = p.length;
            v.channels = p.sample->channels;
            v.position = track.position.load(std::memory_order_relaxed);
            v.fraction = track.fraction.load(std::memory_order_relaxed);
            v.volumeLeft = p.volumeLeft;
            v.volumeRight = p.volumeRight;
            v.pitch = p.pitch;
            v.disparity = p.disparity;
            v.looping = p.looping;
            v.ramp = nullptr;
            rampVoice(index, v, context);
            if (p.stream) {
                // Read where the stream holds the sample's frames; a
                // buffer it cannot give is silent for this sound alone.
                const StreamRead read = streamVoiceView(*p.stream, v, context, frames);
                if (p.armed && scratch.heard != p.generation)
                    (read == StreamRead::Wait ? armedWaits : armedStarts) = true;
                if (read != StreamRead::Play) {
                    held[q] = HeldVoice{v, VoiceSource{index, state, p.stream}, read};
                    ++q;
                    continue;
                }
            }
            if (!p.stream && p.armed && scratch.heard != p.generation) armedStarts = true;
            voices[n] = v;
            sources[n] = VoiceSource{index, state, p.stream};
            ++n;
        }
    }
    nVoices = n;
    nQuiet = q;
}

bool Mixer::followRamps(uint32_t index, uint32_t state, const TrackCopy& p,
                        const MixContext& context) noexcept {
    TrackRamp& r = perTrack[index].ramp;
    const float shift = static_cast<float>(mixDisparityShift(context.outputRate, p.disparity));
    const float target[4] = {p.volumeLeft, p.volumeRight, shift, p.pitch};
    r.disparity = p.disparity;
    if (!r.known || r.generation != p.generation) {
        // A new sound: steady at its parameters, heard at once or, with a
        // fade-in, silent until its envelope rises.
        r.known = true;
        r.generation = p.generation;
        r.rampSerial = p.rampSerial;
        r.frames = 0;
        r.done = 0;
        for (int j = 0; j < 4; ++j)
            r.from[j] = r.to[j] = target[j];
        if (p.fresh && p.rampSerial != p.startRampSerial) {
            // Changed before its first buffer: from its start, the change
            // under way below, as it would be had a buffer come between.
            const float startShift =
                static_cast<float>(mixDisparityShift(context.outputRate, p.startDisparity));
            const float start[4] = {p.startVolumeLeft, p.startVolumeRight, startShift,
                                    p.startPitch};
            r.rampSerial = p.startRampSerial;
            for (int j = 0; j < 4; ++j)
                r.from[j] = r.to[j] = start[j];
        }
        r.envelopeSerial = p.envelopeSerial - 1; // its first request is new
        r.envelopeFrom = r.envelopeTo = p.startSilent ? 0.0f : 1.0f;
        r.envelopeFrames = 0;
        r.envelopeDone = 0;
        r.envelopeAim = kEnvelopePlay;
    }
    if (p.rampSerial != r.rampSerial) {
        // A change replaces any glide under way, from the values reached.
        r.rampSerial = p.rampSerial;
        for (int j = 0; j < 4; ++j)
            r.from[j] = reached(r.from[j], r.to[j], r.done, r.frames);
        for (int j = 0; j < 4; ++j)
            r.to[j] = target[j];
        r.frames = p.rampFrames;
        r.done = 0;
    }
    if (p.envelopeSerial != r.envelopeSerial) {
        const float now = reached(r.envelopeFrom, r.envelopeTo, r.envelopeDone, r.envelopeFrames);
        r.envelopeSerial = p.envelopeSerial;
        r.envelopeAim = p.envelope;
        r.envelopeTo = p.envelope == kEnvelopePlay ? 1.0f : 0.0f;
        r.envelopeFrom = now;
        r.envelopeFrames = now == r.envelopeTo ? 0 : p.envelopeFrames;
        r.envelopeDone = 0;
        if (r.envelopeFrames == 0) r.envelopeFrom = r.envelopeTo;
    }
    if (r.envelopeFrames == 0 && r.envelopeTo == 0.0f) {
        // Silent for good: a paused sound keeps its place and is not mixed;
        // one that faded out to end ends now.
        if (r.envelopeAim == kEnvelopeStop) endSound(index, state);
        return false;
    }
    return true;
}

void Mixer::rampVoice(uint32_t index, MixVoice& v, const MixContext& context) noexcept {
    const TrackRamp& r = perTrack[index].ramp;
    if (r.frames == 0 && r.envelopeFrames == 0) return; // steady: as it always was
    MixRamp& view = perTrack[index].view;
    if (r.frames) {
        view.left = rampLine(r.from[0], r.to[0], r.done, r.frames);
        view.right = rampLine(r.from[1], r.to[1], r.done, r.frames);
    } else {
        view.left = mixSteadyLine(v.volumeLeft);
        view.right = mixSteadyLine(v.volumeRight);
    }
    view.envelope = r.envelopeFrames
                        ? rampLine(r.envelopeFrom, r.envelopeTo, r.envelopeDone, r.envelopeFrames)
                        : mixSteadyLine(r.envelopeTo);
    view.glide = r.frames && (r.from[2] != r.to[2] || r.from[3] != r.to[3]);
    if (view.glide) {
        view.shift = rampLine(r.from[2], r.to[2], r.done, r.frames);
        view.pitch = rampLine(r.from[3], r.to[3], r.done, r.frames);
        view.offsets = mixGlidePlan(v.fraction, view.pitch, r.to[3]);
        // What the stream's window and the end of the sound are judged by:
        // the faster pitch and the longer delay of the two.
        v.pitch = r.from[3] > r.to[3] ? r.from[3] : r.to[3];
        if (std::fabs(r.from[2]) > std::fabs(r.to[2]))
            v.disparity = r.from[2] / static_cast<float>(context.outputRate);
    }
    v.volumeLeft = 1.0f;
    v.volumeRight = 1.0f;
    v.ramp = &view;
}

bool Mixer::countRamps(uint32_t index, unsigned frames) noexcept {
    TrackRamp& r = perTrack[index].ramp;
    if (r.frames) {
        r.done = frames >= r.frames - r.done ? r.frames : r.done + frames;
        if (r.done == r.frames) {
            r.frames = 0;
            for (int j = 0; j < 4; ++j)
                r.from[j] = r.to[j];
        }
    }
    if (r.envelopeFrames) {
        r.envelopeDone = frames >= r.envelopeFrames - r.envelopeDone ? r.envelopeFrames
                                                                     : r.envelopeDone + frames;
        if (r.envelopeDone == r.envelopeFrames) {
            r.envelopeFrames = 0;
            r.envelopeFrom = r.envelopeTo;
            return r.envelopeAim == kEnvelopeStop;
        }
    }
    return false;
}

void Mixer::endSound(uint32_t index, uint32_t state) noexcept {
    // Only the sound we mixed ends: a stop and a new start since our copy
    // changed the state, and the exchange then fails.
    uint32_t expected = state;
    if (tracks.track(index).state.compare_exchange_strong(expected, expected & ~kTrackPlaying,
                                                          std::memory_order_seq_cst))
        tracks.retire(index);
}

bool Mixer::advance(const MixVoice& v, uint32_t index, uint32_t state, const MixContext& context,
                    unsigned frames) noexcept {
    Track& track = tracks.track(index);
    // A pause's fade-out that ends inside the buffer holds the sound at the
    // frame after its last one (the rest of the buffer is silent): it
    // resumes from there.
    unsigned played = frames;
    if (v.ramp) {
        const TrackRamp& r = perTrack[index].ramp;
        if (r.envelopeFrames && r.envelopeAim == kEnvelopePause &&
            r.envelopeFrames - r.envelopeDone < played)
            played = r.envelopeFrames - r.envelopeDone;
    }
    const MixPlace place =
        v.ramp && v.ramp->glide ? mixGlideAdvance(v, *v.ramp, played) : mixAdvance(v, played);
    const bool fadedOut = v.ramp && countRamps(index, played);
    const bool ended = mixEnded(v, context, place.position) || fadedOut;
    // A sound ends before the place that ends it (past its last frame) is
    // published, with release: a reader that sees that place sees the
    // sound ended as well (TrackTable::place), and never reports it.
    if (ended) endSound(index, state);
    track.position.store(place.position, std::memory_order_release);
    track.fraction.store(place.fraction, std::memory_order_release);
    return ended;
}

void Mixer::noteMixed(const MixVoice& v, const VoiceSource& from) noexcept {
    LastVoice& last = perTrack[from.track].last;
    const uint32_t generation = trackStateGeneration(from.state);
    perTrack[from.track].heard = generation;
    if (!last.valid || last.generation != generation || last.voice.data != v.data) {
        // A sound not noted in the buffer before (or a stream sought to a
        // new buffer). A tail takes its gains, pitch and disparity from
        // the track's ramps, its place from the track (which the mixer
        // moves on to a new sound only after it has started the old one's
        // tail) and a stream's end from the stream, so a sound noted
        // already needs nothing more: a steady voice costs a check.
        last.valid = true;
        last.generation = generation;
        last.stream = from.stream;
        last.voice = v;
        last.voice.ramp = nullptr;
        // Named before this buffer ends: a destroyed sample or a retired
        // stream whose buffer has ended is kept while its tail may start.
        std::atomic<const unsigned char*>& word = reading[from.track];
        if (word.load(std::memory_order_relaxed) != v.data)
            word.store(v.data, std::memory_order_seq_cst);
    }
}

void Mixer::forget(uint32_t index) noexcept {
    perTrack[index].last.valid = false;
    std::atomic<const unsigned char*>& word = reading[index];
    if (word.load(std::memory_order_relaxed)) word.store(nullptr, std::memory_order_seq_cst);
}

void Mixer::startTail(uint32_t index, const MixContext& context) noexcept {
    const LastVoice& last = perTrack[index].last;
    const TrackRamp& r = perTrack[index].ramp;
    // The gains the sound had reached at its last frame, its ramps and
    // its envelope (a fade-in, or a fade-out that the cut cuts short)
    // included; a glide of its pitch or disparity stops where it got.
    const float envelope = reached(r.envelopeFrom, r.envelopeTo, r.envelopeDone, r.envelopeFrames);
    const float gainLeft = reached(r.from[0], r.to[0], r.done, r.frames) * envelope;
    const float gainRight = reached(r.from[1], r.to[1], r.done, r.frames) * envelope;
    const bool glide = r.frames && (r.from[2] != r.to[2] || r.from[3] != r.to[3]);
    MixVoice v = last.voice;
    const Track& track = tracks.track(index);
    v.position = track.position.load(std::memory_order_relaxed);
    v.fraction = track.fraction.load(std::memory_order_relaxed);
    float pitch = r.to[3], shift = r.to[2];
    if (glide) {
        pitch = reached(r.from[3], r.to[3], r.done, r.frames);
        shift = reached(r.from[2], r.to[2], r.done, r.frames);
        // What the end and the stream's window are judged by.
        v.disparity = shift / static_cast<float>(context.outputRate);
    } else {
        v.disparity = r.disparity;
    }
    if (!placeTail(v, last.stream, gainLeft, gainRight, glide, pitch, shift, context)) {
        forget(index);
        return;
    }
    // The slot names the frames before the track lets go of them.
    perTrack[index].last.valid = false;
    reading[index].store(nullptr, std::memory_order_seq_cst);
}

bool Mixer::placeTail(MixVoice v, StreamBuffer* stream, float gainLeft, float gainRight, bool glide,
                      float pitch, float shift, const MixContext& context) noexcept {
    const uint32_t n = tailFrames(context.outputRate);
    v.pitch = pitch;
    // A stream's tail reads frames already decoded, or there is none.
    const bool audible = n != 0 && (gainLeft != 0.0f || gainRight != 0.0f);
    if (!audible || (stream && streamVoiceView(*stream, v, context, n) != StreamRead::Play))
        return false;
    if (stream) streamVoiceBound(v, n);
    uint32_t slot;
    if (freeCount) {
        slot = tailFree[--freeCount];
    } else {
        // Every slot plays: the oldest tail, the quietest, ends here.
        slot = tailOrder[0];
        for (unsigned i = 1; i < tailCount; ++i)
            tailOrder[i - 1] = tailOrder[i];
        --tailCount;
    }
    Tail& t = tails[slot];
    t.voice = v;
    t.voice.volumeLeft = 1.0f;
    t.voice.volumeRight = 1.0f;
    t.view.left = mixSteadyLine(gainLeft);
    t.view.right = mixSteadyLine(gainRight);
    // The k-th frame of the tail at (1 - k / n) of the gains.
    t.view.envelope = rampLine(1.0f, 0.0f, 0, n);
    t.view.glide = glide;
    if (glide) {
        t.view.pitch = mixSteadyLine(pitch);
        t.view.shift = mixSteadyLine(shift);
    }
    t.voice.ramp = &t.view;
    t.left = n;
    tailOrder[tailCount++] = slot;
    reading[2 * size_t{capacity} + slot].store(v.data, std::memory_order_seq_cst);
    return true;
}

void Mixer::keepOutgoing(uint32_t index) noexcept {
    TrackScratch& scratch = perTrack[index];
    const TrackRamp& r = scratch.ramp;
    const Track& track = tracks.track(index);
    // Its frames, its place (which the track still holds: the mixer moves
    // it to the new sound after this), the gains it had reached (its
    // volumes' glide and its envelope rising, if under way, stopped
    // there), its steady pitch and disparity. One still kept is replaced,
    // its frames dropped.
    Outgoing& o = scratch.outgoing;
    o.voice = scratch.last.voice;
    o.voice.position = track.position.load(std::memory_order_relaxed);
    o.voice.fraction = track.fraction.load(std::memory_order_relaxed);
    const float envelope = reached(r.envelopeFrom, r.envelopeTo, r.envelopeDone, r.envelopeFrames);
    o.voice.volumeLeft = reached(r.from[0], r.to[0], r.done, r.frames) * envelope;
    o.voice.volumeRight = reached(r.from[1], r.to[1], r.done, r.frames) * envelope;
    o.voice.pitch = r.to[3];
    o.voice.disparity = r.disparity;
    o.voice.ramp = nullptr;
    o.stream = scratch.last.stream;
    o.generation = scratch.last.generation;
    o.frames = 0;
    o.valid = true;
    // Named here before the track lets go of them.
    reading[capacity + index].store(o.voice.data, std::memory_order_seq_cst);
    scratch.last.valid = false;
    reading[index].store(nullptr, std::memory_order_seq_cst);
}

unsigned Mixer::holdOutgoing(const MixContext& context, unsigned frames, unsigned n) noexcept {
    if (nCuts == 0) return n;
    // Kept while the script is between the cut and the next sound's start,
    // and while an armed next sound waits for its stream; ended once an
    // armed sound is heard, so that the two meet in this buffer.
    const bool keep = armedWaits || (switchOpen && !armedStarts);
    const double limit = kOutgoingSeconds * context.outputRate;
    for (unsigned c = 0; c < nCuts; ++c) {
        const uint32_t index = cuts[c];
        Outgoing& o = perTrack[index].outgoing;
        MixVoice v = o.voice;
        if (!keep || o.frames >= limit ||
            (o.stream && streamVoiceView(*o.stream, v, context, frames) != StreamRead::Play)) {
            endOutgoing(index, context, true);
            continue;
        }
        voices[n] = v;
        sources[n] = VoiceSource{index, 0, o.stream, true};
        ++n;
    }
    return n;
}

void Mixer::advanceOutgoing(uint32_t index, const MixVoice& v, const MixContext& context,
                            unsigned frames) noexcept {
    Outgoing& o = perTrack[index].outgoing;
    const MixPlace place = mixAdvance(v, frames);
    if (o.stream) streamVoiceAdvance(*o.stream, StreamRead::Play, place.position, frames);
    o.voice.position = place.position;
    o.voice.fraction = place.fraction;
    o.frames += frames;
    // Ended by itself: no tail.
    if (mixEnded(v, context, place.position)) endOutgoing(index, context, false);
}

void Mixer::endOutgoing(uint32_t index, const MixContext& context, bool tail) noexcept {
    Outgoing& o = perTrack[index].outgoing;
    if (tail)
        placeTail(o.voice, o.stream, o.voice.volumeLeft, o.voice.volumeRight, false, o.voice.pitch,
                  0.0f, context);
    o.valid = false;
    reading[capacity + index].store(nullptr, std::memory_order_seq_cst);
}

unsigned Mixer::collectTails(unsigned n) noexcept {
    for (unsigned i = 0; i < tailCount; ++i) {
        Tail& t = tails[tailOrder[i]];
        // A tail that glided reads on at the pitch it reached, from its
        // fraction of this buffer.
        if (t.view.glide)
            t.view.offsets = mixGlidePlan(t.voice.fraction, t.view.pitch, t.view.pitch.from);
        voices[n++] = t.voice;
    }
    return n;
}

void Mixer::advanceTails(const MixContext& context, unsigned frames) noexcept {
    unsigned kept = 0;
    for (unsigned i = 0; i < tailCount; ++i) {
        const uint32_t slot = tailOrder[i];
        Tail& t = tails[slot];
        const uint32_t played = frames < t.left ? frames : t.left;
        const MixPlace place =
            t.view.glide ? mixGlideAdvance(t.voice, t.view, played) : mixAdvance(t.voice, played);
        t.voice.position = place.position;
        t.voice.fraction = place.fraction;
        t.left -= played;
        t.view.envelope.done += played;
        // Over, or its sound would have ended by itself within it.
        if (t.left == 0 || mixEnded(t.voice, context, place.position)) {
            reading[2 * size_t{capacity} + slot].store(nullptr, std::memory_order_seq_cst);
            tailFree[freeCount++] = slot;
            continue;
        }
        tailOrder[kept++] = slot;
    }
    tailCount = kept;
}

void Mixer::followDrops() noexcept {
    const uint32_t asked = drops.load(std::memory_order_seq_cst);
    if (asked == dropsSeen) return;
    dropsSeen = asked;
    for (unsigned i = 0; i < tailCount; ++i) {
        reading[2 * size_t{capacity} + tailOrder[i]].store(nullptr, std::memory_order_seq_cst);
        tailFree[freeCount++] = tailOrder[i];
    }
    tailCount = 0;
    for (unsigned t = 0; t < capacity; ++t) {
        forget(t);
        perTrack[t].outgoing.valid = false;
        reading[capacity + t].store(nullptr, std::memory_order_seq_cst);
    }
}

bool Mixer::dropTails() noexcept {
    // Store then load, both seq_cst, against the mixer's bump then load: a
    // buffer that starts after an even count here sees the request before
    // it reads any tail.
    drops.fetch_add(1, std::memory_order_seq_cst);
    return (buffers.load(std::memory_order_seq_cst) & 1) == 0;
}

bool Mixer::mayRead(const unsigned char* data) const noexcept {
    if (!data) return false;
    // The tracks' words before the slots' (see startTail).
    // (The outgoing sounds' words sit between the two, and are read so.)
    for (size_t i = 0; i < 3 * size_t{capacity}; ++i)
        if (reading[i].load(std::memory_order_seq_cst) == data) return true;
    return false;
}

const MixLine* Mixer::masterRamp(const MixContext& context) noexcept {
    const float target[2] = {context.masterLeft, context.masterRight};
    if (!masterKnown) {
        masterKnown = true;
        masterSerial = context.masterSerial;
    }
    if (context.masterSerial != masterSerial) {
        masterSerial = context.masterSerial;
        for (int s = 0; s < 2; ++s)
            masterFrom[s] = masterNow[s];
        masterFrames = context.masterRampFrames;
        masterDone = 0;
    }
    if (masterFrames == 0) return nullptr;
    for (int s = 0; s < 2; ++s)
        masterLines[s] = rampLine(masterFrom[s], target[s], masterDone, masterFrames);
    return masterLines;
}

void Mixer::mix(const MixContext& outer, short* out, unsigned frames) noexcept {
    buffers.fetch_add(1, std::memory_order_seq_cst); // odd: mixing
    followDrops();
    MixContext context = outer;
    const MixLine* lines = masterRamp(outer);
    if (lines) {
        // The voices are mixed at masters of 1 and each frame is weighed.
        context.masterLeft = 1.0f;
        context.masterRight = 1.0f;
        context.masterLines = lines;
    }
    unsigned n = 0, q = 0;
    collectVoices(context, frames, n, q);
    const unsigned mixed = holdOutgoing(context, frames, n);
    const unsigned heard = collectTails(mixed);
    mixRender(renderer, voices.get(), heard, context, out, frames);
    if (lines) {
        masterDone = frames >= masterFrames - masterDone ? masterFrames : masterDone + frames;
        for (int s = 0; s < 2; ++s)
            masterNow[s] = reached(masterFrom[s], s ? outer.masterRight : outer.masterLeft,
                                   masterDone, masterFrames);
        if (masterDone == masterFrames) masterFrames = 0;
    } else {
        masterNow[0] = outer.masterLeft;
        masterNow[1] = outer.masterRight;
    }

    advanceTails(context, frames);
    for (unsigned t = n; t < mixed; ++t)
        advanceOutgoing(sources[t].track, voices[t], context, frames);
    for (unsigned t = 0; t < n; ++t) {
        const VoiceSource& from = sources[t];
        // A sound that ended by itself leaves no tail.
        if (advance(voices[t], from.track, from.state, context, frames))
            forget(from.track);
        else
            noteMixed(voices[t], from);
        if (from.stream)
            streamVoiceAdvance(*from.stream, StreamRead::Play,
                               tracks.track(from.track).position.load(std::memory_order_relaxed),
                               frames);
    }
    for (unsigned t = 0; t < q; ++t) {
        const HeldVoice& h = held[t];
        // Silent in this buffer: a cut of it leaves nothing to fade.
        forget(h.source.track);
        // Waiting for its decoder: it stays where it is.
        if (h.read != StreamRead::Wait)
            advance(h.voice, h.source.track, h.source.state, context, frames);
        streamVoiceAdvance(*h.source.stream, h.read,
                           tracks.track(h.source.track).position.load(std::memory_order_relaxed),
                           frames);
    }
    liveTails.store(tailCount, std::memory_order_relaxed);
    heardVoices.store(heard, std::memory_order_relaxed);
    buffers.fetch_add(1, std::memory_order_seq_cst); // even: done
}

bool Mixer::streamWaits(const MixContext& context, unsigned frames) noexcept {
    followDrops();
    unsigned n = 0, q = 0;
    collectVoices(context, frames, n, q);
    for (unsigned t = 0; t < q; ++t)
        if (held[t].read == StreamRead::Wait) return true;
    return false;
}
