// Mixer: the mixer's side of the hand-over. Once per buffer, on the audio
// thread, it copies the playing tracks of its table, renders them into the
// output buffer and advances them, ending the sounds that ran out. It
// takes no lock, allocates nothing and throws nothing while mixing; its
// cost follows the number of playing tracks, not the size of the table.
#pragma once

#include "mix/mix_kernels.h"
#include "mix/stream_voice.h"
#include "mix/track_table.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A track's parameters as copied for one buffer (mixer.cpp).
struct TrackCopy;

class Mixer {
  public:
    // A track's ramps: where they are.
    struct TrackRamp {
        bool known;
        uint32_t generation;
        uint32_t rampSerial;
        uint32_t envelopeSerial;
        // The glide of the left and right volumes, the disparity shift (in
        // frames) and the pitch: frames 0 is steady at to.
        float from[4];
        float to[4];
        uint32_t done;
        uint32_t frames;
        // The envelope: 1 heard, 0 silent; frames 0 is steady at to.
        float envelopeFrom;
        float envelopeTo;
        uint32_t envelopeDone;
        uint32_t envelopeFrames;
        uint32_t envelopeAim;
    };
    // Where a voice of this buffer comes from: the track and the state it
    // was copied in, and its stream (null for a loaded sample).
    struct VoiceSource {
        uint32_t track;
        uint32_t state;
        StreamBuffer* stream;
    };
    // A streamed voice held back this buffer, and how its stream is read.
    struct HeldVoice {
        MixVoice voice;
        VoiceSource source;
        StreamRead read;
    };
    // Per track of the table: its ramps, and the view of them the
    // renderers read.
    struct TrackScratch {
        TrackRamp ramp;
        MixRamp view;
    };
    // The scratch a track costs: a voice to mix and its source, or a held
    // one, and its own record.
    static constexpr uint64_t kScratchBytesPerTrack =
        sizeof(MixVoice) + sizeof(VoiceSource) + sizeof(HeldVoice) + sizeof(TrackScratch);

    // A mixer over tracks, with scratch for every track it has now.
    explicit Mixer(TrackTable& tracks) noexcept;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Sizes the scratch for every track of the table (after the table was
    // allocated); false when it cannot. Before the first buffer.
    bool reserve() noexcept;
    // The renderer; the fastest this processor can run unless set.
    MixIsa isa() const { return renderer; }
    void setIsa(MixIsa isa) { renderer = isa; }

    // Audio thread. Fills out with frames interleaved stereo 16-bit frames
    // and advances the tracks.
    void mix(const MixContext& context, short* out, unsigned frames) noexcept;
    // On the thread that mixes, between buffers: whether a streamed sound
    // would wait for its decoder in the next buffer of frames frames, by
    // the same reckoning mix makes (it may retire finished tracks, as mix
    // would).
    bool streamWaits(const MixContext& context, unsigned frames) noexcept;

    // Bumped at the start and at the end of every buffer, so odd while a
    // buffer is being mixed: the sample store reads it to know when a
    // destroyed sample can no longer be seen.
    const std::atomic<uint64_t>& mixCount() const { return buffers; }

  private:
    // Copies the playing tracks into voices (those to mix) and held (the
    // streamed ones that cannot be mixed this buffer); the number of each.
    void collectVoices(const MixContext& context, unsigned frames, unsigned& nVoices,
                       unsigned& nQuiet) noexcept;
    // Advances a voice after the buffer and ends its sound if it ran out
    // or its fade-out is over.
    void advance(const MixVoice& v, uint32_t index, uint32_t state, const MixContext& context,
                 unsigned frames) noexcept;
    // Brings the track's ramps up to date with the parameters copied for
    // this buffer; false when the sound is not to be mixed (held paused, or
    // ended because its fade-out is over).
    bool followRamps(uint32_t index, uint32_t state, const TrackCopy& p,
                     const MixContext& context) noexcept;
    // Fills the voice's ramp view when it has ramps running.
    void rampVoice(uint32_t index, MixVoice& v, const MixContext& context) noexcept;
    // Counts a buffer of frames on the track's ramps; true when that ended
    // a fade-out.
    bool countRamps(uint32_t index, unsigned frames) noexcept;
    // The masters' ramp for this buffer: null when they are steady.
    const MixLine* masterRamp(const MixContext& context) noexcept;
    void endSound(uint32_t index, uint32_t state) noexcept;

    TrackTable& tracks;
    unsigned capacity = 0;
    // This buffer's voices to mix (the renderers read them in a row) and
    // where each came from; the held ones; and per track.
    std::unique_ptr<MixVoice[]> voices;
    std::unique_ptr<VoiceSource[]> sources;
    std::unique_ptr<HeldVoice[]> held;
    std::unique_ptr<TrackScratch[]> perTrack;
    // The masters: the values of the last frame mixed, and their ramp.
    bool masterKnown = false;
    uint32_t masterSerial = 0;
    float masterNow[2] = {1.0f, 1.0f};
    float masterFrom[2] = {1.0f, 1.0f};
    uint32_t masterDone = 0;
    uint32_t masterFrames = 0;
    MixLine masterLines[2];
    std::atomic<uint64_t> buffers{0};
    MixIsa renderer = mixIsaBest();
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "mix counter must be lock-free");
