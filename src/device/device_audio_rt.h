// DeviceAudioRt: the device that plays through RtAudio. It holds what is
// RtAudio's, the output stream (output_stream.cpp) and its watchdog, and
// the mixing engine the stream's callback renders from; the sample and
// sound operations forward to the engine (device_audio_rt.cpp).
//
// Threads: every public operation except mixOutputFloat and cbMix runs on
// the script thread; mixOutputFloat runs on the audio thread. How they
// share the tracks and samples without a lock is described in
// docs/DESIGN.md.
#pragma once

#include "device/device_audio.h"
#include "device/stream_watchdog.h"
#include "mix/mix_engine.h"

#include <memory>

class RtAudio;

class DeviceAudioRt : public DeviceAudio {
  public:
    // ---- output stream (output_stream.cpp) ----
    // Returns the live device, creating it when there is none; null when no
    // stream could be started. Script thread only.
    static DeviceAudio* create(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    // Why the last construction started no stream, in a few words (the
    // library's own text when it refused); empty after one that did.
    // Script thread only.
    static const char* openFailure() noexcept;
    DeviceAudioRt(unsigned nTracks, unsigned frequency, unsigned chunkSize);
    ~DeviceAudioRt() override;
    // RtAudio's callback: forwards to the watchdog and to mixOutputFloat of
    // the device in userData. Returns 2 (abort) for a stream that nothing
    // plays any more (its audio server gone), which then counts as not
    // running; 0 otherwise.
    static int cbMix(void* output, void* input, unsigned frames, double streamTime, unsigned status,
                     void* userData) noexcept;

    // ---- sample store ----
    unsigned sampleFromMemory(const AudioSample& sample, float volume) override;
    unsigned sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) override;
    // Reads only the file's headers: its sounds open their own decoders.
    unsigned sampleFromFileStreamed(const std::string& fileName, float volume) override;
    bool sampleDestroy(unsigned sample) override;
    const AudioSample* sample(unsigned sample) const override;

    // ---- sound control ----
    unsigned soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn) override;
    unsigned soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn) override;
    bool soundUpdate(unsigned sound, float volumeLeft, float volumeRight, float disparity,
                     float pitch, float ramp) override;
    bool soundStop(unsigned sound, float fade) override;
    void soundStop() override;
    bool soundPause(unsigned sound, float fade) override;
    bool soundResume(unsigned sound, float fade) override;
    void soundPauseAll(float fade) override;
    void soundResumeAll(float fade) override;
    // Sounds playing; 0 unless the output stream runs.
    unsigned soundActive() const override;
    bool soundPosition(unsigned sound, double& seconds, bool& paused) const override;
    bool soundSeek(unsigned sound, double seconds) override;
    bool soundLength(unsigned sound, double& seconds) const override;

    // ---- why an operation failed ----
    unsigned trackCount() const override;
    unsigned tracksInUse() const override;
    const std::string* streamedFile(unsigned sample) const override;

    // ---- mixer ----
    // Audio thread. Fills out with frames interleaved stereo 16-bit frames
    // at the master volumes and advances the tracks; always returns 0.
    // Allocates nothing, takes no lock, never throws.
    int mixOutputFloat(short* out, unsigned frames) noexcept;

  private:
    // Blocks the constructor until the stream's first few milliseconds
    // (silence) are rendered; see output_stream.cpp.
    void waitForLeadIn(unsigned frequency, unsigned chunkSize) const;
    // Whether the output stream runs.
    bool streamRunning() const;

    // No track until the constructor has checked its arguments; allocated
    // before the stream is opened.
    MixEngine engine;
    std::unique_ptr<RtAudio> rtAudio;
    // Written by the constructor before the stream opens, then only by
    // cbMix on the audio thread.
    StreamWatchdog watchdog;
};
