// Mixer: copying the playing tracks once per buffer, rendering and
// advancing them.

#include "mix/mixer.h"

#include "sample/audio_sample.h"

#include <new>

namespace {

// Tries to copy a track's parameters for one buffer; a track whose
// parameters keep changing under the copy stays silent for this buffer.
constexpr int kCopyAttempts = 4;

struct Parameters {
    const AudioSample* sample;
    uint32_t length;
    float disparity;
    float volumeLeft;
    float volumeRight;
    float pitch;
    bool looping;
    StreamBuffer* stream;
    uint32_t generation;
};

bool copyParameters(const Track& track, Parameters& p) noexcept {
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
        p.generation = track.generation.load(acquire);
        if (track.seq.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

} // namespace

Mixer::Mixer(TrackTable& table) noexcept : tracks(table) {
    reserve();
}

bool Mixer::reserve() noexcept {
    const unsigned n = tracks.size();
    std::unique_ptr<MixVoice[]> newVoices(new (std::nothrow) MixVoice[n]);
    std::unique_ptr<uint32_t[]> newVoiceTracks(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<uint32_t[]> newVoiceStates(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<StreamBuffer*[]> newVoiceStreams(new (std::nothrow) StreamBuffer*[n]);
    std::unique_ptr<MixVoice[]> newQuiet(new (std::nothrow) MixVoice[n]);
    std::unique_ptr<uint32_t[]> newQuietTracks(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<uint32_t[]> newQuietStates(new (std::nothrow) uint32_t[n]);
    std::unique_ptr<StreamBuffer*[]> newQuietStreams(new (std::nothrow) StreamBuffer*[n]);
    std::unique_ptr<StreamRead[]> newQuietReads(new (std::nothrow) StreamRead[n]);
    if (!newVoices || !newVoiceTracks || !newVoiceStates || !newVoiceStreams || !newQuiet ||
        !newQuietTracks || !newQuietStates || !newQuietStreams || !newQuietReads)
        return false;
    voices = std::move(newVoices);
    voiceTracks = std::move(newVoiceTracks);
    voiceStates = std::move(newVoiceStates);
    voiceStreams = std::move(newVoiceStreams);
    quiet = std::move(newQuiet);
    quietTracks = std::move(newQuietTracks);
    quietStates = std::move(newQuietStates);
    quietStreams = std::move(newQuietStreams);
    quietReads = std::move(newQuietReads);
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
            Parameters p;
            if (!copyParameters(track, p)) continue;
            // Parameters of another start than the state we read (it was
            // stopped and started again meanwhile): next buffer.
            if (p.generation != trackStateGeneration(state)) continue;
            if (!p.sample) continue;
            if (track.positionGeneration.load(std::memory_order_relaxed) != p.generation) {
                track.position.store(0, std::memory_order_relaxed);
                track.fraction.store(0.0f, std::memory_order_relaxed);
                track.positionGeneration.store(p.generation, std::memory_order_release);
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
            if (p.stream) {
                // Read where the stream holds the sample's frames; a
                // buffer it cannot give is silent for this sound alone.
                const StreamRead read = streamVoiceView(*p.stream, v, context, frames);
                if (read != StreamRead::Play) {
                    quiet[q] = v;
                    quietTracks[q] = index;
                    quietStates[q] = state;
                    quietStreams[q] = p.stream;
                    quietReads[q] = read;
                    ++q;
                    continue;
                }
            }
            voices[n] = v;
            voiceTracks[n] = index;
            voiceStates[n] = state;
            voiceStreams[n] = p.stream;
            ++n;
        }
    }
    nVoices = n;
    nQuiet = q;
}

void Mixer::advance(const MixVoice& v, uint32_t index, uint32_t state, const MixContext& context,
                    unsigned frames) noexcept {
    Track& track = tracks.track(index);
    const MixPlace place = mixAdvance(v, frames);
    track.position.store(place.position, std::memory_order_relaxed);
    track.fraction.store(place.fraction, std::memory_order_relaxed);
    if (mixEnded(v, context, place.position)) {
        // Only the sound we mixed ends: a stop and a new start since
        // our copy changed the state, and the exchange then fails.
        uint32_t expected = state;
        if (track.state.compare_exchange_strong(expected, expected & ~kTrackPlaying,
                                                std::memory_order_seq_cst))
            tracks.retire(index);
    }
}

void Mixer::mix(const MixContext& context, short* out, unsigned frames) noexcept {
    buffers.fetch_add(1, std::memory_order_seq_cst); // odd: mixing
    unsigned n = 0, q = 0;
    collectVoices(context, frames, n, q);
    mixRender(renderer, voices.get(), n, context, out, frames);

    for (unsigned t = 0; t < n; ++t) {
        advance(voices[t], voiceTracks[t], voiceStates[t], context, frames);
        if (voiceStreams[t])
            streamVoiceAdvance(
                *voiceStreams[t], StreamRead::Play,
                tracks.track(voiceTracks[t]).position.load(std::memory_order_relaxed), frames);
    }
    for (unsigned t = 0; t < q; ++t) {
        // Waiting for its decoder: it stays where it is.
        if (quietReads[t] != StreamRead::Wait)
            advance(quiet[t], quietTracks[t], quietStates[t], context, frames);
        streamVoiceAdvance(*quietStreams[t], quietReads[t],
                           tracks.track(quietTracks[t]).position.load(std::memory_order_relaxed),
                           frames);
    }
    buffers.fetch_add(1, std::memory_order_seq_cst); // even: done
}
