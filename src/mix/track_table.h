// TrackTable: the device's mixing slots and the script thread's side of
// the hand-over: starting sounds on the lowest free track, changing,
// stopping and counting them. The mixer's side is in mix/mixer.h; the
// protocol between the two is described in docs/DESIGN.md.
//
// Every operation runs on the script thread except those marked as the
// mixer's, which run on the audio thread and take no lock.
#pragma once

#include "mix/track.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AudioSample;
class StreamBuffer;

class TrackTable {
  public:
    // What a track costs: its record and its bit in the active mask.
    static constexpr uint64_t kBytesPerTrack = sizeof(Track) + 1;
    // A table (with whatever else a track costs its owner) beyond this is
    // refused up front rather than attempted: the allocation could succeed
    // on an overcommitting system and then fault pages in by the gigabyte,
    // and sanitizer allocators abort on it instead of failing. Tens of
    // millions of tracks still fit.
    static constexpr uint64_t kMaxBytes = uint64_t{4} << 30;

    // An empty table: no track, nothing ever starts.
    TrackTable() = default;
    // A table of nTracks free tracks; see allocate.
    TrackTable(unsigned nTracks, unsigned outputRate) noexcept;
    TrackTable(const TrackTable&) = delete;
    TrackTable& operator=(const TrackTable&) = delete;

    // Replaces an empty table by one of nTracks free tracks for an output
    // of outputRate frames per second (pitches are scaled to it); false,
    // and the table stays empty, when it cannot be allocated. Before any
    // mixer reads the table.
    bool allocate(unsigned nTracks, unsigned outputRate) noexcept;
    unsigned size() const { return count; }

    // ---- script side ----
    // Starts sample on the lowest free track, looping or not; the sound id
    // (track index + 1) or 0 when sample is null, cannot be mixed (not
    // 16-bit, no channels) or every track plays. A streamed sample's sound
    // is started with its own stream, from which the mixer reads its
    // frames (the caller keeps it alive while the mixer can see it).
    // With fadeIn frames the sound rises from silence over that many
    // frames. An armed sound is the next one of a switch (see openSwitch):
    // the cuts held for it go on until its stream has its first frames.
    unsigned start(const AudioSample* sample, float volumeLeft, float volumeRight, float disparity,
                   float pitch, bool looping, StreamBuffer* stream = nullptr, uint32_t fadeIn = 0,
                   bool armed = false);
    // Changes a playing sound's gains, disparity and pitch, gliding to them
    // over ramp frames (0: at once); false when it does not play or is
    // fading out to end. A paused sound takes them for when it resumes.
    //
    // sound is an id or a handle; a handle is refused (false, nothing
    // changed) once its sound has ended or its track started another.
    bool update(SoundRef sound, float volumeLeft, float volumeRight, float disparity, float pitch,
                uint32_t ramp = 0);
    // Stops a sound; whether it was playing. With fade frames a sound that
    // is heard fades out over them and then ends (the mixer ends it); a
    // paused one, and any without a fade, ends at once: the playing flag is
    // cleared by a compare-and-swap from exactly the state of the sound
    // named. A holdable cut lets the mixer go on mixing the sound, from its
    // own copy, while a switch is open (see openSwitch); the track is free
    // at once all the same.
    bool stop(SoundRef sound, uint32_t fade = 0, bool holdable = false);
    // Moves a playing sound to frame of its sample at the next buffer,
    // with fraction 0 (frame length ends a sound that does not loop); false
    // when it does not play or frame lies beyond its length. A streamed
    // sound moves to stream, which holds its frames from there on (the
    // caller keeps the old one alive while the mixer can see it).
    bool seek(SoundRef sound, uint32_t frame, StreamBuffer* stream = nullptr);
    // The read position of a playing sound as of the last buffer mixed:
    // frames of its sample with the fraction beyond; false when the id
    // names no playing sound. 0 before the mixer has seen the sound.
    bool place(SoundRef sound, double& frames) const;
    void stopAll();
    // Pauses a sound that is heard (it fades out over fade frames, then
    // holds its place), or resumes a paused one (it fades in from where it
    // held); false when the sound is not in that state.
    bool pause(SoundRef sound, uint32_t fade);
    bool resume(SoundRef sound, uint32_t fade);
    void pauseAll(uint32_t fade);
    void resumeAll(uint32_t fade);
    // The number of a handle of the sound on sound's track (playing or
    // paused), or 0 when none is there (or sound is a handle of an earlier
    // one).
    uint64_t handle(SoundRef sound) const;
    // Stops every track that plays sample (before the sample is freed).
    void stopSample(const AudioSample* sample);
    // Number of tracks marked playing.
    unsigned playing() const;

    // A switch from one sound to the next: a holdable cut opens it until
    // the steady-clock time until (nanoseconds, kSwitchInPlay while the
    // next sound is being started); while it is open, and while an armed
    // sound waits for its first frames, the mixer goes on mixing the
    // sounds cut holdably, so that no buffer passes with neither.
    static constexpr int64_t kSwitchInPlay = INT64_MAX;
    void openSwitch(int64_t until) noexcept { switchEnd.store(until, std::memory_order_release); }
    void closeSwitch() noexcept { switchEnd.store(0, std::memory_order_release); }
    bool switchOpen(int64_t now) const noexcept {
        const int64_t until = switchEnd.load(std::memory_order_acquire);
        return until != 0 && now < until;
    }
    // The read position the track's current sound will be mixed from next
    // (0 for a sound the mixer has not seen yet).
    uint32_t position(unsigned index) const;
    const Track& track(unsigned index) const { return tracks[index]; }

    // ---- the mixer's side ----
    Track& track(unsigned index) { return tracks[index]; }
    // Word w of the active mask: bit t of word t / 64 is set while track t
    // may be playing. The script side sets a bit when it starts a sound;
    // only retire clears it, so the set bits cover every playing track.
    unsigned activeWordCount() const { return words; }
    uint64_t activeWord(unsigned w) const noexcept {
        return activeWords[w].load(std::memory_order_seq_cst);
    }
    // Clears the track's active bit, unless it turns out to be playing.
    void retire(unsigned index) noexcept;
    // When the switch closes (0: closed).
    int64_t switchUntil() const noexcept { return switchEnd.load(std::memory_order_acquire); }

  private:
    // The pitch as stored: scaled by the sample's rate over the output
    // rate and made non-negative.
    float scaledPitch(const AudioSample& sample, float pitch) const;
    void markActive(unsigned index) noexcept;
    // Ends the track's sound, if any, as a cut the mixer may not hold.
    void cutPlainly(Track& track);
    // Asks the mixer to take the track's envelope to aim over frames.
    void requestEnvelope(Track& track, uint32_t aim, uint32_t frames);
    // Whether the track plays, with its envelope's aim.
    bool playingWith(const Track& track, uint32_t aim) const;
    // The state of the track sound names while it plays the sound named
    // (any sound, for a plain id); 0 when it does not.
    uint32_t playingState(SoundRef sound) const;

    std::unique_ptr<Track[]> tracks;
    std::unique_ptr<std::atomic<uint64_t>[]> activeWords;
    uint32_t count = 0;
    uint32_t words = 0;
    uint32_t outputRate = 0;
    std::atomic<int64_t> switchEnd{0};
};

static_assert(std::atomic<int64_t>::is_always_lock_free, "the switch's end must be lock-free");
