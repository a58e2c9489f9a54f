// DeviceAudioEngine: the part every backend that mixes shares. It owns the
// mixing engine, and each sample and sound operation of the device
// forwards to it, so the RtAudio output (device_audio_rt.h) and the WAV
// file (device_audio_file.h) run the same engine under the same calls and
// differ only in where the rendered frames go and when time passes.
//
// Threads: every operation runs on the script thread; the backend renders
// on whatever thread its output gives (see each backend).
#pragma once

#include "device/device_audio.h"
#include "mix/mix_engine.h"

#include <cstddef>
#include <memory>
#include <string>

class DeviceAudioEngine : public DeviceAudio {
  public:
    // ---- sample store ----
    unsigned sampleFromMemory(const AudioSample& sample, float volume) override;
    unsigned sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) override;
    // Reads only the file's headers: its sounds open their own decoders.
    unsigned sampleFromFileStreamed(const std::string& fileName, float volume) override;
    unsigned sampleFromBytesStreamed(const HeldBytes& bytes, const std::string& extension,
                                     float volume) override;
    void releaseBytes(const HeldBytes& bytes) noexcept override;
    bool sampleDestroy(unsigned sample) override;
    const AudioSample* sample(unsigned sample) const override;

    // ---- sound control ----
    unsigned soundPlay(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn) override;
    unsigned soundLoop(unsigned sample, float volumeLeft, float volumeRight, float disparity,
                       float pitch, float fadeIn) override;
    bool soundUpdate(SoundRef sound, float volumeLeft, float volumeRight, float disparity,
                     float pitch, float ramp) override;
    bool soundStop(SoundRef sound, float fade) override;
    void soundStop() override;
    bool soundPause(SoundRef sound, float fade) override;
    bool soundResume(SoundRef sound, float fade) override;
    void soundPauseAll(float fade) override;
    void soundResumeAll(float fade) override;
    // A script that sleeps starts no next sound of a switch now: the stop
    // before takes effect (and the caller sleeps).
    bool sleepRendered(double seconds) override;
    // Sounds playing.
    unsigned soundActive() const override;
    bool soundPosition(SoundRef sound, double& seconds, bool& paused) const override;
    bool soundSeek(SoundRef sound, double seconds) override;
    bool soundLength(SoundRef sound, double& seconds) const override;
    uint64_t soundHandle(SoundRef sound) const override;

    // ---- why an operation failed ----
    unsigned trackCount() const override;
    unsigned tracksInUse() const override;
    const std::string* streamedFile(unsigned sample) const override;
    const std::string* soundStreamedFile(SoundRef sound) const override;
    SoundCourse soundCourse(SoundRef sound) const override;

  protected:
    DeviceAudioEngine() = default;

    // What a buffer renders with now: the master volumes, their glide and
    // the rate.
    MixContext mixContext() const noexcept;

    // No track until the backend has checked its arguments and allocates.
    MixEngine engine;
};

// The formats every backend accepts. Rates outside kMinRate to kMaxRate
// are refused: far below them the audio library's stream can take tens of
// seconds to close, and a file holds what the speaker would be sent.
// Buffers above kMaxChunk frames are refused (far above any useful size,
// far below where the library's byte arithmetic overflows), and a buffer
// size of 0 becomes kDefaultChunk (left to choose, the library's
// PulseAudio backend keeps 0-frame buffers and spins).
namespace device_format {
constexpr unsigned kMinRate = 8000;
constexpr unsigned kMaxRate = 384000;
constexpr unsigned kMaxChunk = 65536;
constexpr unsigned kDefaultChunk = 1024;

// Checks frequency and chunkSize for the backend named name: when one is
// refused, writes its message to standard error and the reason, in a few
// words, into why (size bytes); 0 becomes kDefaultChunk.
bool accepted(const char* name, unsigned frequency, unsigned& chunkSize, char* why,
              std::size_t size);
} // namespace device_format
