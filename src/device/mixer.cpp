// DeviceAudioRt's mixer: once per buffer, on the audio thread, it copies
// the playing tracks, renders them into the output buffer and advances
// them, ending the sounds that ran out. It takes no lock, allocates
// nothing and throws nothing; its cost follows the number of playing
// tracks, not the size of the track table.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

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
        p.generation = track.generation.load(acquire);
        if (track.seq.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

} // namespace

unsigned DeviceAudioRt::collectVoices() noexcept {
    unsigned n = 0;
    for (uint32_t w = 0; w < activeWordCount; ++w) {
        uint64_t bits = activeWords[w].load(std::memory_order_seq_cst);
        while (bits) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const uint32_t index = w * 64 + bit;
            if (index >= trackCount) break;
            Track& track = tracks[index];
            // seq_cst: this load comes after the start-of-buffer bump in
            // the single order, which sampleDestroy relies on.
            const uint32_t state = track.state.load(std::memory_order_seq_cst);
            if (!trackStatePlaying(state)) {
                retireActive(index);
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
            MixVoice& v = mixVoices[n];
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
            mixVoiceTracks[n] = index;
            mixVoiceStates[n] = state;
            ++n;
        }
    }
    return n;
}

int DeviceAudioRt::mixOutputFloat(short* out, unsigned frames) noexcept {
    mixCount.fetch_add(1, std::memory_order_seq_cst); // odd: mixing
    const unsigned n = tracks ? collectVoices() : 0;
    MixContext context;
    context.masterLeft = masterVolumeLeft.load(std::memory_order_relaxed);
    context.masterRight = masterVolumeRight.load(std::memory_order_relaxed);
    context.outputRate = outputRate.load(std::memory_order_relaxed);
    mixRender(mixIsa, mixVoices.get(), n, context, out, frames);

    for (unsigned t = 0; t < n; ++t) {
        const MixVoice& v = mixVoices[t];
        Track& track = tracks[mixVoiceTracks[t]];
        const MixPlace place = mixAdvance(v, frames);
        track.position.store(place.position, std::memory_order_relaxed);
        track.fraction.store(place.fraction, std::memory_order_relaxed);
        if (mixEnded(v, context, place.position)) {
            // Only the sound we mixed ends: a stop and a new start since
            // our copy changed the state, and the exchange then fails.
            uint32_t expected = mixVoiceStates[t];
            if (track.state.compare_exchange_strong(expected, expected & ~kTrackPlaying,
                                                    std::memory_order_seq_cst))
                retireActive(mixVoiceTracks[t]);
        }
    }
    mixCount.fetch_add(1, std::memory_order_seq_cst); // even: done
    return 0;
}
