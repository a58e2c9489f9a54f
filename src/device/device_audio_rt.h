// DeviceAudioRt: the concrete device. Its output stream on RtAudio, its
// sample store, its track table and the mixer that renders the tracks.
//
// SKELETON: the device-core work owns the data layout below the marked
// line (tracks, handover between the threads, deferred freeing); the
// output-stream work owns the constructor, destructor, create and cbMix in
// output_stream.cpp and uses only the members named in its section.
#pragma once

#include "device/device_audio.h"

#include <cstdint>
#include <map>
#include <memory>

class RtAudio;

class DeviceAudioRt : public DeviceAudio {
  public:
    // ---- output stream (output_stream.cpp) ----
    // Returns the live device, creating it when there is none; null when no
    // stream could be started. Script thread only.
    static DeviceAudio* create(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    DeviceAudioRt(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    ~DeviceAudioRt() override;
    // RtAudio's callback: forwards to mixOutputFloat of the device in userData.
    static int cbMix(void* output, void* input, unsigned frames, double streamTime,
                     unsigned status, void* userData) noexcept;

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
    // ---- device state (device-core work) ----
    // Allocates the zeroed track table of nTracks tracks and everything the
    // mixer needs per track; false (and nothing allocated) when it cannot.
    bool allocateTracks(unsigned nTracks) noexcept;
    // Frees the track table and every stored sample, deferred ones included.
    // Only once no callback can run any more.
    void releaseState() noexcept;
    // Whether the output stream runs (soundActive counts only then).
    bool streamRunning() const;

    std::map<uint32_t, AudioSample*> samples;
    uint32_t sampleCounter = 0;
    // Track table: see the device-core work.
    uint32_t trackCount = 0;
    std::unique_ptr<RtAudio> rtAudio;
};
