// DeviceAudioRt's output stream: construction, the factory, destruction and
// the RtAudio callback. The data the mixer reads is built by allocateTracks
// and freed by releaseState (device-core work); this file only decides when.

#include "device/device_audio_rt.h"

#include <rtaudio/RtAudio.h>

#include <cstdio>
#include <exception>

namespace {

// Rates outside this range are refused before the library sees them: the
// common audio APIs cover it, and far below it the library's stream can take
// tens of seconds (at 1 frame per second forever) to close again.
constexpr unsigned kMinRate = 8000;
constexpr unsigned kMaxRate = 384000;

// Far above any useful buffer and far below the sizes (around 2^30 frames)
// at which the library's byte arithmetic overflows and the callback is
// handed a smaller buffer than the frame count it announces.
constexpr unsigned kMaxChunk = 65536;

// How many buffers of chunkSize frames the library keeps queued at the
// server. Without stream options it leaves the server's default buffering
// (about 150 ms whatever the buffer size), so the buffer size would do
// nothing for latency. With n buffers about n - 1/2 of them are in hand
// when the callback runs; measured on a headless server, the output breaks
// up when that is under 10 ms (one buffer of 256 frames at 48000 frames/s:
// some 50 gaps in 7 s; three: none). So n is the least count that keeps
// 10 ms in hand: one buffer from about 20 ms a buffer on, more below.
// 0 (a buffer size left to the library) keeps the library's default.
unsigned streamBuffers(unsigned frequency, unsigned chunkSize) {
    if (chunkSize == 0) return 0;
    const unsigned long long frames = chunkSize;
    const unsigned long long twentyMs = (frequency + 49ULL) / 50;
    // (2n - 1) buffers must cover 20 ms.
    const unsigned long long halves = (twentyMs + frames - 1) / frames;
    return static_cast<unsigned>((halves + 2) / 2);
}

// Closing also stops a running stream; once it returns no callback runs.
// Never lets a library error out: it runs in the destructor too.
void closeIfOpen(RtAudio* rtAudio) noexcept {
    if (!rtAudio) return;
    try {
        if (rtAudio->isStreamOpen()) rtAudio->closeStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
    } catch (...) {
    }
}

} // namespace

DeviceAudio* DeviceAudioRt::create(unsigned nTracks, unsigned frequency, unsigned chunkSize) {
    if (s_instance) return s_instance;
    DeviceAudioRt* device = new DeviceAudioRt(nTracks, frequency, chunkSize);
    if (device->outputRate.load() != 0) {
        s_instance = device;
        return device;
    }
    delete device; // the base destructor leaves s_instance null
    return nullptr;
}

DeviceAudioRt::DeviceAudioRt(unsigned nTracks, unsigned frequency, unsigned chunkSize)
    : DeviceAudio() {
    // samples, sampleCounter and trackCount start empty by their
    // initialisers; the track table is null until allocateTracks.
    if (frequency < kMinRate || frequency > kMaxRate) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: sample rate %u outside %u to %u!\n", frequency,
                     kMinRate, kMaxRate);
        return;
    }
    if (chunkSize > kMaxChunk) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: buffer size %u above %u frames!\n", chunkSize,
                     kMaxChunk);
        return;
    }

    try {
        rtAudio.reset(new RtAudio());
        if (rtAudio->getDeviceCount() == 0) {
            std::fprintf(stderr, "DeviceAudioRt ERROR: No audio devices found!\n");
            return;
        }

        RtAudio::StreamParameters params;
        params.deviceId = rtAudio->getDefaultOutputDevice();
        params.nChannels = 2;
        params.firstChannel = 0;

        // Flags stay 0: the default interleaved layout is what the mixer
        // writes.
        RtAudio::StreamOptions options;
        options.flags = 0;
        options.numberOfBuffers = streamBuffers(frequency, chunkSize);

        // The track table is complete before the stream is opened, not just
        // before it starts: the library creates its callback thread while
        // opening, and that thread may take the started state without the
        // lock that startStream holds, so only the thread's creation orders
        // our writes before its first callback.
        if (!allocateTracks(nTracks)) return;

        unsigned frames = chunkSize; // the library may write back its own count
        rtAudio->openStream(&params, nullptr, RTAUDIO_SINT16, frequency, &frames, &cbMix, this,
                            &options);
        rtAudio->startStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: unknown audio library failure!\n");
    }

    if (rtAudio && rtAudio->isStreamRunning()) {
        outputRate.store(frequency);
        return;
    }
    closeIfOpen(rtAudio.get());
}

DeviceAudioRt::~DeviceAudioRt() {
    // Closing stops the stream: from here on no callback reads the tracks.
    closeIfOpen(rtAudio.get());
    releaseState();
    rtAudio.reset();
}

int DeviceAudioRt::cbMix(void* output, void* /*input*/, unsigned frames, double /*streamTime*/,
                         unsigned /*status*/, void* userData) noexcept {
    return static_cast<DeviceAudioRt*>(userData)->mixOutputFloat(static_cast<short*>(output),
                                                                 frames);
}
