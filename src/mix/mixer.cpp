// Mixer: copying the playing tracks once per buffer, rendering and
// advancing them.

#include "mix/mixer.h"

#include "sample/audio_sample.h"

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
};

namespace {

bool copyParameters(const Track& track, TrackCopy& p) noexcept {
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

} // namespace

Mixer::Mixer(TrackTable& table) noexcept : tracks(table) {
    reserve();
}

bool Mixer::reserve() noexcept {
    const unsigned n = tracks.size();
    std::unique_ptr<MixVoice[]> newVoices(new (std::nothrow) MixVoice[n]);
    std::unique_ptr<VoiceSource[]> newSources(new (std::nothrow) VoiceSource[n]);
    std::unique_ptr<HeldVoice[]> newHeld(new (std::nothrow) HeldVoice[n]);
    std::unique_ptr<TrackScratch[]> newPerTrack(new (std::nothrow) TrackScratch[n]());
    if (!newVoices || !newSources || !newHeld || !newPerTrack) return false;
    voices = std::move(newVoices);
    sources = std::move(newSources);
    held = std::move(newHeld);
    perTrack = std::move(newPerTrack);
    capacity = n;
    return true;
}

void Mixer::collectVoices(const MixContext& context, unsigned frames, unsigned& nVoices,
                          unsigned& nQuiet) noexcept {
    unsigned n = 0;
    unsigned q = 0;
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
            if (!trackStatePlaying(state)) {
                tracks.retire(index);
                continue;
            }
            TrackCopy p;
            if (!copyParameters(track, p)) continue;
            // Parameters of another start than the state we read (it was
            // stopped and started again meanwhile): next buffer.
            if (p.generation != trackStateGeneration(state)) continue;
            if (!p.sample) continue;
            // A new sound starts at its seek frame (0 unless sought before
            // its first buffer), and a seek moves it there, fraction 0.
            if (track.positionGeneration.load(std::memory_order_relaxed) != p.generation ||
                track.seekApplied.load(std::memory_order_relaxed) != p.seekCount) {
                if (!p.looping && p.seekFrame >= p.length) {
                    // Sought to its end: the sound ends without a buffer.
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
            if (!followRamps(index, state, p, context)) continue;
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
                if (read != StreamRead::Play) {
                    held[q] = HeldVoice{v, VoiceSource{index, state, p.stream}, read};
                    ++q;
                    continue;
                }
            }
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

void Mixer::advance(const MixVoice& v, uint32_t index, uint32_t state, const MixContext& context,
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
    track.position.store(place.position, std::memory_order_relaxed);
    track.fraction.store(place.fraction, std::memory_order_relaxed);
    const bool fadedOut = v.ramp && countRamps(index, played);
    if (mixEnded(v, context, place.position) || fadedOut) endSound(index, state);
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
    mixRender(renderer, voices.get(), n, context, out, frames);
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

    for (unsigned t = 0; t < n; ++t) {
        const VoiceSource& from = sources[t];
        advance(voices[t], from.track, from.state, context, frames);
        if (from.stream)
            streamVoiceAdvance(*from.stream, StreamRead::Play,
                               tracks.track(from.track).position.load(std::memory_order_relaxed),
                               frames);
    }
    for (unsigned t = 0; t < q; ++t) {
        const HeldVoice& h = held[t];
        // Waiting for its decoder: it stays where it is.
        if (h.read != StreamRead::Wait)
            advance(h.voice, h.source.track, h.source.state, context, frames);
        streamVoiceAdvance(*h.source.stream, h.read,
                           tracks.track(h.source.track).position.load(std::memory_order_relaxed),
                           frames);
    }
    buffers.fetch_add(1, std::memory_order_seq_cst); // even: done
}

bool Mixer::streamWaits(const MixContext& context, unsigned frames) noexcept {
    unsigned n = 0, q = 0;
    collectVoices(context, frames, n, q);
    for (unsigned t = 0; t < q; ++t)
        if (held[t].read == StreamRead::Wait) return true;
    return false;
}
