// Mixer: the mixer's side of the hand-over. Once per buffer, on the audio
// thread, it copies the playing tracks of its table, renders them into the
// output buffer and advances them, ending the sounds that ran out. It
// takes no lock, allocates nothing and throws nothing while mixing; its
// cost follows the number of playing tracks, not the size of the table.
//
// A sound that is cut (stopped, or its sample destroyed) while it is heard
// does not jump to zero: the mixer plays its next few milliseconds itself,
// fading out, as a tail that holds no track. Tails live in slots of their
// own, as many as the table has tracks; when every slot plays, the oldest
// tail, the quietest, gives its slot to the new one.
//
// A cut the script may follow at once by the next sound (a switch) is kept
// playing instead, whole, from the mixer's own copy (the track's outgoing
// sound), until the next sound is heard or the switch closes; its tail
// then starts in the buffer in which the next sound starts.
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
        // The disparity asked for, which a tail keeps.
        float disparity;
    };
    // What a cut of the track's sound would leave: the voice as first
    // mixed (its frames; where it reads next is the track's position), and
    // its stream (null for a loaded sample); valid only while the sound was
    // heard in the last buffer.
    struct LastVoice {
        bool valid;
        uint32_t generation;
        StreamBuffer* stream;
        MixVoice voice;
    };
    // A steady sound cut in a switch, kept playing: where it reads next,
    // and the output frames mixed since the cut.
    struct Outgoing {
        MixVoice voice;
        StreamBuffer* stream;
        uint32_t generation;
        uint32_t frames;
        bool valid;
    };
    // A cut sound's tail: its voice, weighed by the fade, and the frames
    // of it still to play.
    struct Tail {
        MixVoice voice;
        MixRamp view;
        uint32_t left;
    };
    // Where a voice of this buffer comes from: the track and the state it
    // was copied in, and its stream (null for a loaded sample).
    // outgoing: the track's outgoing sound, mixed from the mixer's copy.
    struct VoiceSource {
        uint32_t track;
        uint32_t state;
        StreamBuffer* stream;
        bool outgoing = false;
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
        LastVoice last;
        MixRamp view;
        Outgoing outgoing;
        // The generation that has been heard: an armed sound waits for its
        // first frames until then.
        uint32_t heard;
    };
    // The scratch a track costs: a voice to mix and its source, or a held
    // one, and its own record; a tail slot with its voice to mix, its
    // places in the lists of slots, and the words that say what the track
    // and the slot may read.
    // An outgoing sound adds a voice and its source, its place in the list
    // of cuts and its word.
    static constexpr uint64_t kScratchBytesPerTrack =
        3 * sizeof(MixVoice) + 2 * sizeof(VoiceSource) + sizeof(HeldVoice) + sizeof(TrackScratch) +
        sizeof(Tail) + 3 * sizeof(uint32_t) + 3 * sizeof(std::atomic<const unsigned char*>);
    // An outgoing sound plays on for at most this long (seconds) while the
    // next sound's stream has no frames: well inside what its own stream
    // holds decoded ahead.
    static constexpr double kOutgoingSeconds = 0.5;
    // A tail lasts round(kTailSeconds * rate) output frames.
    static constexpr double kTailSeconds = 0.004;
    static uint32_t tailFrames(uint32_t outputRate) noexcept;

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

    // Script thread: whether the frames at data (a sample's or a stream's)
    // may still be read by a tail, playing or still to start from a sound
    // mixed in the last buffer. Together with the buffer count this says
    // when a destroyed sample or a retired stream can be freed: once the
    // buffer that may read it has ended and no tail may read it.
    bool mayRead(const unsigned char* data) const noexcept;
    // Script thread: asks the mixer to drop every tail, and those still to
    // start, before its next buffer reads any; true when no buffer is
    // being mixed now, so that no tail reads anything any more (false: ask
    // again once the running buffer has ended). For a Lua state that
    // closes and must free what tails would read at once, whether or not
    // buffers are still being mixed.
    bool dropTails() noexcept;
    // Tails playing after the last buffer (any thread).
    unsigned tailsAlive() const noexcept { return liveTails.load(std::memory_order_relaxed); }
    // Voices mixed into the last buffer: sounds, outgoing sounds and tails
    // (any thread). Not 0 while a cut sound's tail is still to start.
    unsigned voicesHeard() const noexcept { return heardVoices.load(std::memory_order_relaxed); }

  private:
    // Copies the playing tracks into voices (those to mix) and held (the
    // streamed ones that cannot be mixed this buffer); the number of each.
    void collectVoices(const MixContext& context, unsigned frames, unsigned& nVoices,
                       unsigned& nQuiet) noexcept;
    // Advances a voice after the buffer and ends its sound if it ran out
    // or its fade-out is over; true when it ended so.
    bool advance(const MixVoice& v, uint32_t index, uint32_t state, const MixContext& context,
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
    // Notes the voice just mixed on the track as what a cut would leave,
    // or that the track leaves nothing.
    void noteMixed(const MixVoice& v, const VoiceSource& from) noexcept;
    void forget(uint32_t index) noexcept;
    // The track's sound heard in the last buffer was cut: its tail starts
    // with this buffer.
    void startTail(uint32_t index, const MixContext& context) noexcept;
    // The tails' voices after the n voices of the buffer; the count of all.
    unsigned collectTails(unsigned n) noexcept;
    void advanceTails(const MixContext& context, unsigned frames) noexcept;
    // Drops every tail when dropTails asked for it since the last look.
    void followDrops() noexcept;
    // The tail of a cut sound at the gains and places given (no glide: a
    // pitch and shift); false when there is none (silent, or its stream
    // cannot give its frames). The slot names v's frames.
    bool placeTail(MixVoice v, StreamBuffer* stream, float gainLeft, float gainRight, bool glide,
                   float pitch, float shift, const MixContext& context) noexcept;
    // The track's last voice, cut in a switch, goes on as its outgoing
    // sound.
    void keepOutgoing(uint32_t index) noexcept;
    // Adds the outgoing sounds to keep this buffer to the voices after the
    // n given, and ends the others with their tails; the count of all.
    unsigned holdOutgoing(const MixContext& context, unsigned frames, unsigned n) noexcept;
    void advanceOutgoing(uint32_t index, const MixVoice& v, const MixContext& context,
                         unsigned frames) noexcept;
    void endOutgoing(uint32_t index, const MixContext& context, bool tail) noexcept;

    TrackTable& tracks;
    unsigned capacity = 0;
    // This buffer's voices to mix (the renderers read them in a row) and
    // where each came from; the held ones; and per track.
    std::unique_ptr<MixVoice[]> voices;
    std::unique_ptr<VoiceSource[]> sources;
    std::unique_ptr<HeldVoice[]> held;
    std::unique_ptr<TrackScratch[]> perTrack;
    // The tail slots; the live ones, oldest first; the free ones.
    std::unique_ptr<Tail[]> tails;
    std::unique_ptr<uint32_t[]> tailOrder;
    std::unique_ptr<uint32_t[]> tailFree;
    unsigned tailCount = 0;
    unsigned freeCount = 0;
    // What each track's last voice (capacity words) and then each tail
    // slot (capacity more) reads: the frames' address, or null. Written by
    // the mixer (seq_cst), read by mayRead: a tail's slot names the frames
    // before its track's word lets go of them, and mayRead reads the
    // tracks' words before the slots', so it always sees one of the two.
    // (The outgoing sounds' words, capacity more, sit between the tracks'
    // and the slots', in the order the frames move.)
    std::unique_ptr<std::atomic<const unsigned char*>[]> reading;
    // The tracks with an outgoing sound seen this buffer; whether an armed
    // sound waits for its first frames or is heard for the first time; and
    // whether the switch was open when the tracks were looked at.
    std::unique_ptr<uint32_t[]> cuts;
    unsigned nCuts = 0;
    bool armedWaits = false;
    bool armedStarts = false;
    bool switchOpen = false;
    std::atomic<uint32_t> drops{0};
    uint32_t dropsSeen = 0;
    std::atomic<unsigned> liveTails{0};
    std::atomic<unsigned> heardVoices{0};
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
