// DeviceAudioFile: the device that renders into a WAV file (16-bit stereo
// PCM at the device's rate) instead of playing. It runs the same engine as
// the RtAudio device under the same calls, so the file holds what the
// speaker would have been sent; only time differs: none passes except in
// sleep, which renders that many seconds' frames at once, as fast as the
// machine can, and the frames of a streamed sound wait for its decoder
// rather than being missed.
//
// Threads: everything runs on the script thread, rendering included; the
// streamed sounds' decoding thread is the only other one.
#pragma once

#include "device/device_audio_engine.h"
#include "device/wav_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceAudioFile : public DeviceAudioEngine {
  public:
    // Returns the live device, whatever its kind, creating a file device
    // when there is none; null, with the reason on standard error, when
    // the arguments are refused as the RtAudio device refuses them or
    // fileName cannot be written.
    static DeviceAudio* create(unsigned nTracks, unsigned frequency, unsigned chunkSize,
                               const std::string& fileName);
    // Why the last construction opened no file device, in a few words;
    // empty after one that did. Script thread only.
    static const char* openFailure() noexcept;
    DeviceAudioFile(unsigned nTracks, unsigned frequency, unsigned chunkSize,
                    const std::string& fileName);
    // Finishes the file (its header's sizes) with the frames the sleeps
    // rendered; adds none.
    ~DeviceAudioFile() override;

    // Renders the frames of seconds (the remainder of a frame carried to
    // the next call) in passes of at most the buffer size.
    bool sleepRendered(double seconds) override;

    // Frames rendered into the file so far (the last of them perhaps still
    // gathered for the writer's next write).
    uint64_t frames() const { return writer ? writer->frames() : 0; }

  private:
    std::unique_ptr<WavWriter> writer;
    std::vector<short> buffer;
    unsigned chunk = 0;
    // The part of a frame the sleeps so far held beyond the frames
    // rendered: in [0, 1) between calls, give or take the allowance.
    double pending = 0.0;
    bool reported = false;
};
