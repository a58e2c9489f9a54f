// DeviceAudioRt: the device that plays through RtAudio. It holds what is
// RtAudio's, the output stream (output_stream.cpp) and its watchdog; the
// stream's callback renders from the mixing engine that every sample and
// sound operation forwards to (device_audio_engine.h).
//
// Threads: every public operation except mixOutputFloat and cbMix runs on
// the script thread; mixOutputFloat runs on the audio thread. How they
// share the tracks and samples without a lock is described in
// docs/DESIGN.md.
#pragma once

#include "device/device_audio_engine.h"
#include "device/stream_watchdog.h"

#include <memory>

class RtAudio;

class DeviceAudioRt : public DeviceAudioEngine {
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

    // Sounds playing; 0 unless the output stream runs.
    unsigned soundActive() const override;

    // ---- mixer ----
    // Audio thread. Fills out with frames interleaved stereo 16-bit frames
    // at the master volumes and advances the tracks; always returns 0.
    // Allocates nothing, takes no lock, never throws.
    int mixOutputFloat(short* out, unsigned frames) noexcept;

  private:
    // Closes the live device's output stream, if one is open; what the
    // process's exit calls first (before_process_exit.h). Any thread.
    static void closeBeforeExit() noexcept;
    // Blocks the constructor until the stream's first few milliseconds
    // (silence) are rendered; false when the stream never called back
    // (see output_stream.cpp).
    bool waitForLeadIn(unsigned frequency, unsigned chunkSize) const;
    // Whether the output stream runs.
    bool streamRunning() const;
    // Fades the whole output out as a cut sound's tail fades (4 ms from the
    // next buffer) and waits until that has played, at most 250 ms; at
    // once when nothing is heard or the stream does not run.
    void fadeOut() noexcept;

    std::unique_ptr<RtAudio> rtAudio;
    // Written by the constructor before the stream opens, then only by
    // cbMix on the audio thread.
    StreamWatchdog watchdog;
    // The stream's buffer size and the buffers it keeps queued, once open.
    unsigned chunkFrames = 0;
    unsigned queuedBuffers = 0;
};
