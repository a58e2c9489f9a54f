// MixEngine: everything that mixes, without any audio API: the track
// table, the mixer over it, the sample store and the streamed sounds, wired
// together once, and every sample and sound operation on them. A backend
// (the RtAudio output, a file, a test) owns one, calls the operations on
// the script thread and render on its audio thread; nothing else crosses.
//
// Threads: render runs on the backend's audio thread and keeps the
// real-time rules (no lock, no allocation, no exception); everything else
// runs on the script thread. How they share the tracks and samples is
// described in docs/DESIGN.md.
#pragma once

#include "mix/mixer.h"
#include "mix/sample_store.h"
#include "mix/streamed_sounds.h"
#include "mix/track_table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AudioSample;
class HeldBytes;

class MixEngine {
  public:
    // An engine with no track until allocate. opener and pace are the
    // streamed samples' (tests give their own decoders and decoding pace).
    explicit MixEngine(StreamedSounds::Opener opener = nullptr, DecodingThread::Pace pace = {});
    // Frees every sample and stream: only once render can no longer run.
    ~MixEngine();
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;

    // Gives the engine nTracks free tracks for an output of outputRate
    // frames per second and sizes the mixer's scratch for them; false, and
    // nothing ever starts, when that cannot be allocated. Once, before the
    // first render.
    bool allocate(unsigned nTracks, unsigned outputRate) noexcept;
    unsigned outputRate() const { return rate; }

    // ---- samples ----
    // Stores a copy of sample scaled by volume; its id, or 0. May throw.
    unsigned sampleFromMemory(const AudioSample& sample, float volume);
    // Stores the record itself, as sampleFromMemory stores a copy.
    unsigned sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume);
    // A sample whose sounds decode fileName piece by piece while they play:
    // its id, or 0 when it cannot be stored or its format's decoder
    // refuses it (the cause noted, sample/load_failure.h); nullopt when the
    // file has no piecewise decoder or holds no frames, which the caller
    // then loads whole. Reads only the file's headers. May throw.
    std::optional<unsigned> sampleFromFileStreamed(const std::string& fileName, float volume);
    // The same for a file's bytes held in memory, in the format of
    // extension: the sounds read them in place. bytes must stay readable
    // while the sample lives and, after it, until bytes.readers() is 0.
    std::optional<unsigned> sampleFromBytesStreamed(const HeldBytes& bytes,
                                                    const std::string& extension, float volume);
    // Destroys the samples streamed from bytes and frees the retired streams
    // no buffer can read any more, so that bytes.readers() falls to 0 once
    // the decoding thread has let go of them.
    void releaseBytes(const HeldBytes& bytes) noexcept;
    // Stops the sample's sounds and frees it once no buffer can read it;
    // false for an unknown id.
    bool sampleDestroy(unsigned sample);
    const AudioSample* sample(unsigned sample) const;

    // ---- sounds ----
    // Times (fadeIn, ramp, fade) are in seconds: each lasts
    // max(1, round(seconds * output rate)) frames from the next buffer, and
    // 0, a negative time or NaN means at once.
    //
    // A loaded sample's sound on the track table, a streamed one's with a
    // stream of its own; the sound id, or 0. The others take an id or a
    // handle (mix/sound_ref.h); a handle whose sound has ended or whose
    // track has started another since is refused.
    unsigned soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn = 0.0f);
    unsigned soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn = 0.0f);
    bool soundUpdate(SoundRef sound, float volumeLeft, float volumeRight, float disparity,
                     float pitch, float ramp = 0.0f);
    // A stop that cuts (no fade) with switching set may be followed at once
    // by the next sound: the mixer then goes on mixing the cut sound until
    // the next one starts (within kSwitchWindow of the cut, or once the
    // next one's stream has its first frames), so that they meet in one
    // buffer with no gap between. The track is free at once all the same,
    // and soundActive, ids and handles are as for any stop.
    bool soundStop(SoundRef sound, float fade = 0.0f, bool switching = false);
    void soundStop();
    // The script has moved on from a switching stop (it sleeps, or calls
    // any operation here but a play or a stop): the cut sound is no longer
    // kept for a next one.
    void endSwitch() noexcept { table.closeSwitch(); }
    // How long after a switching stop the next sound's start is waited for
    // when the script calls nothing meanwhile: long enough for a script
    // thread the system has set aside for a moment.
    static constexpr std::chrono::milliseconds kSwitchWindow{50};
    bool soundPause(SoundRef sound, float fade);
    bool soundResume(SoundRef sound, float fade);
    void soundPause(float fade);
    void soundResume(float fade);
    // The number of a handle of the sound now on sound's track, or 0 when
    // none is there (or sound is a handle of an earlier one).
    uint64_t soundHandle(SoundRef sound) const { return table.handle(sound); }
    // The frames a time of seconds lasts at the output rate.
    uint32_t rampFrames(float seconds) const;
    // Where a playing sound reads, in seconds of its sample's own time, as
    // of the last buffer mixed, and whether it is paused (or pausing);
    // false when the id names no playing sound.
    bool soundPosition(SoundRef sound, double& seconds, bool& paused) const;
    // A playing sound's sample length in seconds; false when the id names
    // no playing sound.
    bool soundLength(SoundRef sound, double& seconds) const;
    // What a playing streamed sound decodes from; null when the id names
    // no playing sound or a loaded sample's.
    const StreamSource* soundSource(SoundRef sound) const;
    // Moves a playing sound to seconds of its sample at the next buffer,
    // from the frame at (or just before) it with fraction 0; false, and
    // nothing changes, when the id names no playing sound or seconds lies
    // outside [0, length]. Seeking a sound that does not loop to its
    // length ends it.
    bool soundSeek(SoundRef sound, double seconds);
    // Sounds marked playing.
    unsigned soundsPlaying() const { return table.playing(); }

    // ---- the backend's audio thread ----
    // Fills out with frames interleaved stereo 16-bit frames at the
    // context's master volumes and advances the tracks. Allocates nothing,
    // takes no lock, never throws.
    void render(const MixContext& context, short* out, unsigned frames) noexcept {
        mix.mix(context, out, frames);
    }

    // For a backend whose time is its own (a file): renders as render
    // does, but first waits, however long it takes the decoding thread,
    // until every streamed sound can give its frames, so that no frame is
    // missed; at most timeout, after which the frames not decoded are
    // missed as render would miss them. Not for a real-time thread.
    void renderWhole(const MixContext& context, short* out, unsigned frames,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) noexcept;

    // Frees every sample at once: only once render can no longer run.
    void clear() noexcept;

    // Bumped at the start and at the end of every render (odd while one
    // runs).
    const std::atomic<uint64_t>& mixCount() const { return mix.mixCount(); }

    // The parts, for tests and benchmarks that look inside.
    TrackTable& tracks() { return table; }
    const TrackTable& tracks() const { return table; }
    Mixer& mixer() { return mix; }
    SampleStore& samples() { return store; }
    const SampleStore& samples() const { return store; }
    StreamedSounds& streams() { return streamed; }

  private:
    // A streamed sample of decoder's shape whose sounds open source; 0
    // when it does not fit a record, nullopt when it holds no frames.
    std::optional<unsigned> addStreamed(std::unique_ptr<SampleDecoder> decoder,
                                        StreamSource source);
    unsigned soundStart(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                        float pitch, bool looping, float fadeIn);

    // Declared in the order they are wired: each watches the one before.
    TrackTable table;
    Mixer mix{table};
    SampleStore store{mix.mixCount(), &mix};
    StreamedSounds streamed;
    // Reads a streamed sample's headers, as its sounds' streams open it.
    StreamedSounds::Opener open;
    unsigned rate = 0;
};
