// DeviceAudioRt: the concrete device. Its output stream on RtAudio, its
// sample store, its track table and the mixer that renders the tracks.
//
// Threads: every public operation except mixOutputFloat and cbMix runs on
// the script thread; mixOutputFloat runs on the audio thread. They share
// the track table (see device/track.h for the hand-over), the samples the
// tracks point to and the master volumes, without any lock:
// - a sound is started by writing its parameters inside the track's
//   sequence lock and then publishing a new generation with playing set;
// - the mixer copies each playing track once per buffer, so a change from
//   the script takes effect at the next buffer;
// - the mixer bumps mixCount at the start and at the end of every buffer
//   (odd while mixing); sampleDestroy stops the tracks first and frees the
//   sample only once no buffer that could have seen it is still running,
//   deferring the free to a later script-thread call otherwise.
#pragma once

#include "device/device_audio.h"
#include "device/mix_kernels.h"
#include "device/track.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class RtAudio;

class DeviceAudioRt : public DeviceAudio {
  public:
    // ---- output stream (output_stream.cpp) ----
    // Returns the live device, creating it when there is none; null when no
    // stream could be started. Script thread only.
    static DeviceAudio* create(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    DeviceAudioRt(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    ~DeviceAudioRt() override;
    // RtAudio's callback: forwards to mixOutputFloat of the device in userData;
    // asks the library to abort a stream that nothing plays any more (its
    // audio server gone), which then counts as not running.
    static int cbMix(void* output, void* input, unsigned frames, double streamTime, unsigned status,
                     void* userData) noexcept;

  private:
    // Blocks the constructor until the stream's first few milliseconds
    // (silence) are rendered; see output_stream.cpp.
    void waitForLeadIn(unsigned frequency, unsigned chunkSize) const;

  public:
    // ---- sample store (sample_store.cpp) ----
    unsigned sampleFromMemory(const AudioSample& sample, float volume) override;
    bool sampleDestroy(unsigned sample) override;
    const AudioSample* sample(unsigned sample) const override;

    // ---- sound control (sound_control.cpp) ----
    unsigned soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch) override;
    unsigned soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch) override;
    bool soundUpdate(unsigned sound, float volumeLeft, float volumeRight, float disparity,
                     float pitch) override;
    bool soundStop(unsigned sound) override;
    void soundStop() override;
    unsigned soundActive() const override;

    // ---- mixer (mixer.cpp) ----
    // Audio thread. Fills out with frames interleaved stereo 16-bit frames
    // and advances the tracks; always returns 0. Allocates nothing, takes
    // no lock, never throws.
    int mixOutputFloat(short* out, unsigned frames) noexcept;

  protected:
    // ---- device state (device_state.cpp) ----
    // Builds the device's state without any output stream: the base, an
    // allocated track table of nTracks tracks and outputRate = rate. A
    // stream is never opened, so the mixer only runs when called directly.
    // For tests and benchmarks; failed allocation leaves trackCount 0.
    struct StateOnly {};
    DeviceAudioRt(StateOnly, unsigned nTracks, unsigned rate);

    // Allocates the zeroed track table of nTracks tracks and everything the
    // mixer needs per track; false (and nothing allocated) when it cannot.
    bool allocateTracks(unsigned nTracks) noexcept;
    // Frees the track table and every stored sample, deferred ones included.
    // Only once no callback can run any more.
    void releaseState() noexcept;
    // Whether the output stream runs (soundActive counts only then).
    bool streamRunning() const;
    // Number of tracks marked playing, whether or not a stream runs.
    unsigned playingTracks() const;
    // The read position the track's current sound will be mixed from next
    // (0 for a sound the mixer has not seen yet). Script thread.
    uint32_t trackPosition(unsigned index) const;
    // Frees the deferred samples that no running buffer can see any more.
    // Script thread.
    void freeDeferredSamples() noexcept;
    // Frees one sample record (and its data); the only place that does.
    void freeSample(AudioSample* sample) noexcept;

    std::map<uint32_t, AudioSample*> samples;
    uint32_t sampleCounter = 0;
    std::unique_ptr<Track[]> tracks;
    uint32_t trackCount = 0;
    std::unique_ptr<RtAudio> rtAudio;

    // ---- hand-over between the threads ----
    // Bit t of word t / 64 is set while track t may be playing: the script
    // side sets it when it starts a sound, only the mixer clears it (and
    // sets it again if the track turned out to be playing after all), so
    // the set bits always cover every playing track.
    std::unique_ptr<std::atomic<uint64_t>[]> activeWords;
    uint32_t activeWordCount = 0;
    // Mixer's scratch, one entry per track: the voices of the current
    // buffer and the tracks (and generations) they were copied from.
    std::unique_ptr<MixVoice[]> mixVoices;
    std::unique_ptr<uint32_t[]> mixVoiceTracks;
    std::unique_ptr<uint32_t[]> mixVoiceStates;
    // Bumped by the mixer at the start and at the end of every buffer.
    std::atomic<uint64_t> mixCount{0};
    // Destroyed samples waiting for the buffer that may read them to end,
    // with the value of mixCount seen right after they were unpublished.
    // Script thread only.
    std::vector<std::pair<AudioSample*, uint64_t>> deferredSamples;
    // The renderer the mixer uses; the fastest this processor can run.
    MixIsa mixIsa = MixIsa::Scalar;
    // Called with every sample record just before it is freed (tests count
    // the frees through it). Script thread.
    void (*sampleFreeHook)(const AudioSample* sample, void* context) = nullptr;
    void* sampleFreeHookContext = nullptr;

  private:
    // Starts the stored sample on the lowest free track, looping or not;
    // the sound id or 0. soundPlay and soundLoop both start through it, so
    // that looping is published together with playing.
    unsigned soundStart(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                        float pitch, bool looping);
    // The pitch as stored: scaled by the sample's rate over the output rate
    // and made non-negative.
    float scaledPitch(const AudioSample& sample, float pitch) const;
    void markActive(unsigned index) noexcept;
    // Mixer: clears the track's active bit unless it is playing again.
    void retireActive(unsigned index) noexcept;
    // Mixer: copies the playing tracks into mixVoices; their number.
    unsigned collectVoices() noexcept;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "mix counter must be lock-free");
