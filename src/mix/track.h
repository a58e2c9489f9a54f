// Track: one mixing slot of the device's track table, shared between the
// script thread (which starts, changes and stops sounds) and the mixer on
// the audio thread (which renders them and ends the sounds that ran out).
// How the two hand a track over without a lock: docs/DESIGN.md, "The
// hand-over".
#pragma once

#include "mix/sound_ref.h"

#include <atomic>
#include <cstdint>

class AudioSample;
class StreamBuffer;

struct Track {
    // ---- written by the script thread, inside the sequence lock ----
    std::atomic<uint32_t> seq{0};
    std::atomic<const AudioSample*> sample{nullptr};
    // Frames of the sample: size / channels / (bitsPerSample / 8).
    std::atomic<uint32_t> length{0};
    // Seconds; below 0 the left output lags, above 0 the right one.
    std::atomic<float> disparity{0.0f};
    std::atomic<float> volumeLeft{0.0f};
    std::atomic<float> volumeRight{0.0f};
    // Sample frames per output frame, never negative, already scaled by the
    // sample's rate over the output rate.
    std::atomic<float> pitch{0.0f};
    std::atomic<bool> looping{false};
    // The sound's own stream when its sample is streamed (the sample then
    // holds no frames), else null.
    std::atomic<StreamBuffer*> stream{nullptr};
    // The frame a seek asked for, and the count of seeks of this track so
    // far: the mixer moves the sound to seekFrame (fraction 0) when it
    // sees a count other than the one it last applied. A start writes
    // frame 0, so a seek made before the mixer's first buffer of the sound
    // is where that sound begins.
    std::atomic<uint32_t> seekFrame{0};
    std::atomic<uint32_t> seekCount{0};
    // The generation these parameters were written for.
    std::atomic<uint32_t> generation{0};
    // Every start and every change of the gains, disparity or pitch bumps
    // rampSerial, so that the mixer sees each one; it then glides from the
    // values reached to the new ones over rampFrames output frames (0: at
    // once).
    std::atomic<uint32_t> rampSerial{0};
    std::atomic<uint32_t> rampFrames{0};
    // What the sound's envelope heads for (kEnvelopePlay, kEnvelopePause,
    // kEnvelopeStop) and over how many frames; envelopeSerial is bumped by
    // each request. A sound started with a fade-in starts silent.
    std::atomic<uint32_t> envelope{0};
    std::atomic<uint32_t> envelopeFrames{0};
    std::atomic<uint32_t> envelopeSerial{0};
    std::atomic<bool> startSilent{false};
    // The sound's parameters as it was started, and rampSerial as its start
    // left it: a change made before the mixer's first buffer of the sound
    // overwrites the parameters above, and glides from these.
    std::atomic<float> startVolumeLeft{0.0f};
    std::atomic<float> startVolumeRight{0.0f};
    std::atomic<float> startDisparity{0.0f};
    std::atomic<float> startPitch{0.0f};
    std::atomic<uint32_t> startRampSerial{0};
    // The sound was started right after a cut that may be held (see
    // holdable): the mixer keeps playing the cut sound until this one's
    // stream has its first frames, so that the two meet in one buffer.
    std::atomic<bool> armed{false};

    // ---- written by the script thread outside the sequence lock ----
    // The generation of the last sound the script cut in a way the mixer
    // must not hold (any stop but one that may be followed at once by the
    // next sound): a cut sound of a later generation the mixer may go on
    // mixing from its own copy for a moment, until the next sound starts,
    // however many sounds were started and cut on the track in between.
    // Stored before the cut (seq_cst).
    std::atomic<uint32_t> plainCut{0};

    // ---- shared state word: (generation << 1) | playing ----
    std::atomic<uint32_t> state{0};

    // ---- written by the mixer only ----
    // Read position at the start of the next buffer, and the fraction of a
    // frame beyond it in [0, 1), both valid for the sound of generation
    // positionGeneration.
    std::atomic<uint32_t> position{0};
    std::atomic<float> fraction{0.0f};
    std::atomic<uint32_t> positionGeneration{0};
    // The seekCount the position was last moved for.
    std::atomic<uint32_t> seekApplied{0};
};

constexpr uint32_t kTrackPlaying = 1u;

// The envelope's aims: heard (1), paused (0, then held where it is) and
// fading out to end (0, then the mixer ends the sound).
constexpr uint32_t kEnvelopePlay = 0;
constexpr uint32_t kEnvelopePause = 1;
constexpr uint32_t kEnvelopeStop = 2;
// Generations live in the 31 bits above the playing flag. They count the
// track's starts 1, 2, ..., kTrackGenerations, then 1 again (0 only before
// the first start): a whole number of handle counts (2048 times 2^20 - 1,
// just below 2^31), so that a handle's count follows the generation step
// for step, across this wrap as well.
constexpr uint32_t kTrackGenerations = 2048u * kHandleGenerations;
static_assert(kTrackGenerations < (1u << 31), "generations must fit beside the playing flag");

inline uint32_t nextTrackGeneration(uint32_t generation) {
    return generation >= kTrackGenerations ? 1u : generation + 1u;
}
// The count a handle of the sound of this generation carries: 1 ..
// kHandleGenerations; 0 for the generation 0 of a track never started.
inline uint32_t handleGeneration(uint32_t generation) {
    return generation == 0 ? 0u : (generation - 1u) % kHandleGenerations + 1u;
}

inline bool trackStatePlaying(uint32_t state) {
    return (state & kTrackPlaying) != 0;
}
inline uint32_t trackStateGeneration(uint32_t state) {
    return state >> 1;
}

static_assert(std::atomic<uint32_t>::is_always_lock_free, "track words must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "track gains must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "track flags must be lock-free");
static_assert(std::atomic<StreamBuffer*>::is_always_lock_free,
              "track stream pointer must be lock-free");
static_assert(std::atomic<const AudioSample*>::is_always_lock_free,
              "track sample pointer must be lock-free");
