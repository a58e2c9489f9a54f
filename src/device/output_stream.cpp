// DeviceAudioRt's output stream: construction, the factory, destruction and
// the RtAudio callback. The engine's tracks and the mixer's scratch are
// complete before the stream opens; the samples go once it has closed.

#include "device/device_audio_rt.h"

#include "device/before_process_exit.h"
#include "stream/precise_sleep.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace {

// The number of buffers of chunkSize frames the library keeps queued at
// the server: the least that keeps about 10 ms in hand when the callback
// runs (with n buffers about n - 1/2 are), below which a headless server's
// output breaks up. Without it the server's default (about 150 ms) would
// apply whatever the buffer size.
unsigned streamBuffers(unsigned frequency, unsigned chunkSize) {
    const unsigned long long frames = chunkSize;
    const unsigned long long twentyMs = (frequency + 49ULL) / 50;
    // (2n - 1) buffers must cover 20 ms.
    const unsigned long long halves = (twentyMs + frames - 1) / frames;
    return static_cast<unsigned>((halves + 2) / 2);
}

// The library's backend: by default the first of those built in that has a
// device; OMBRIX_AUDIO_API may name one by the library's short name
// ("wasapi", "ds", "pulse", "alsa", "jack", ...), for a system whose first
// one misbehaves and for tests that play through each. A name that is not
// built in leaves the default.
RtAudio::Api chosenApi() {
    const char* name = std::getenv("OMBRIX_AUDIO_API");
    if (!name || !*name) return RtAudio::UNSPECIFIED;
    return RtAudio::getCompiledApiByName(name);
}

// Closes the stream if it is open (which stops it); once this returns no
// callback runs. Lets no library error out: the destructor calls it.
void closeIfOpen(RtAudio* rtAudio) noexcept {
    if (!rtAudio) return;
    try {
        if (rtAudio->isStreamOpen()) rtAudio->closeStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
    } catch (...) {
    }
}

// Waits until the mixer has rendered the buffers that cover about 5 ms, at
// most 250 ms: a server joining a new stream may swallow its first few
// milliseconds, so these are silence and a sound played right after
// "create" starts whole. False when not one buffer was asked for within two
// seconds: a backend can report a running stream whose thread has already
// given up (RtAudio's WASAPI did so under Wine), and nothing would play.
bool waitForBuffers(const std::atomic<uint64_t>& mixCount, unsigned frequency, unsigned chunkSize) {
    const unsigned long long leadIn = frequency / 200ULL; // 5 ms of frames
    const unsigned long long buffers = (leadIn + chunkSize - 1) / chunkSize;
    // The mixer bumps the counter at the start and at the end of each buffer.
    const uint64_t target = 2 * std::max(1ULL, buffers);
    const auto start = std::chrono::steady_clock::now();
    while (mixCount.load() == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) return false;
        preciseSleep(std::chrono::microseconds(200));
    }
    const auto deadline = start + std::chrono::milliseconds(250);
    while (mixCount.load() < target && std::chrono::steady_clock::now() < deadline)
        preciseSleep(std::chrono::microseconds(200));
    return true;
}

// Why the last construction left the device without a running stream, for
// the script to read; the messages on standard error are written beside it
// as they always were. Script thread only.
char g_openFailure[512];

void noteOpenFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void noteOpenFailure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(g_openFailure, sizeof g_openFailure, format, arguments);
    va_end(arguments);
}

// The device whose stream the process's exit closes (before_process_exit.h),
// and the lock that keeps that close and the device's destruction apart
// when they come from two threads.
std::mutex g_liveMutex;
DeviceAudioRt* g_live = nullptr;

} // namespace

void DeviceAudioRt::closeBeforeExit() noexcept {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (g_live) closeIfOpen(g_live->rtAudio.get());
}

const char* DeviceAudioRt::openFailure() noexcept {
    return g_openFailure;
}

bool DeviceAudioRt::waitForLeadIn(unsigned frequency, unsigned chunkSize) const {
    return waitForBuffers(engine.mixCount(), frequency, chunkSize);
}

DeviceAudio* DeviceAudioRt::create(unsigned nTracks, unsigned frequency, unsigned chunkSize) {
    if (s_instance) return s_instance;
    DeviceAudioRt* device = new DeviceAudioRt(nTracks, frequency, chunkSize);
    if (device->outputRate.load() != 0) {
        s_instance = device;
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            g_live = device;
        }
        callBeforeProcessExit(&closeBeforeExit);
        return device;
    }
    delete device; // the base destructor leaves s_instance null
    return nullptr;
}

DeviceAudioRt::DeviceAudioRt(unsigned nTracks, unsigned frequency, unsigned chunkSize) {
    g_openFailure[0] = '\0';
    if (!device_format::accepted("DeviceAudioRt", frequency, chunkSize, g_openFailure,
                                 sizeof g_openFailure))
        return;

    bool reported = false; // whether a failure below has been written
    try {
        rtAudio.reset(new RtAudio(chosenApi()));
        if (rtAudio->getDeviceCount() == 0) {
            std::fprintf(stderr, "DeviceAudioRt ERROR: No audio devices found!\n");
            noteOpenFailure("no audio devices found");
            return;
        }

        RtAudio::StreamParameters params;
        params.deviceId = rtAudio->getDefaultOutputDevice();
        params.nChannels = 2;
        params.firstChannel = 0;

        // Flags 0: the interleaved layout the mixer writes.
        RtAudio::StreamOptions options;
        options.flags = 0;
        options.numberOfBuffers = streamBuffers(frequency, chunkSize);
        queuedBuffers = options.numberOfBuffers;

        // Complete before the open, not just before the start: the library
        // creates its callback thread while opening, and only that thread's
        // creation orders these writes before its first callback.
        if (!engine.allocate(nTracks, frequency)) {
            noteOpenFailure("%u tracks cannot be allocated", nTracks);
            return;
        }

        unsigned frames = chunkSize; // the library may write back its own count
        watchdog.reset(frequency);
        // A failing open still throws; once the stream is open the library
        // hands its reports to the error callback instead.
        rtAudio->openStream(&params, nullptr, RTAUDIO_SINT16, frequency, &frames, &cbMix, this,
                            &options, &StreamWatchdog::reportError);
        chunkFrames = frames ? frames : chunkSize;
        rtAudio->startStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
        noteOpenFailure("%s", e.getMessage().c_str());
        reported = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        noteOpenFailure("%s", e.what());
        reported = true;
    } catch (...) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: unknown audio library failure!\n");
        noteOpenFailure("unknown audio library failure");
        reported = true;
    }

    if (rtAudio && rtAudio->isStreamRunning()) {
        if (waitForLeadIn(frequency, chunkSize)) {
            outputRate.store(frequency);
            return;
        }
        // The library's own report of why, when it made one.
        StreamWatchdog::printPendingReport();
        std::fprintf(stderr, "DeviceAudioRt ERROR: the audio stream started but never asked for "
                             "sound!\n");
        noteOpenFailure("the output stream started but never asked for sound");
        closeIfOpen(rtAudio.get());
        return;
    }
    // A start that failed through the error callback gets its message too.
    if (!reported) StreamWatchdog::printPendingReport();
    if (g_openFailure[0] == '\0') noteOpenFailure("the output stream did not start");
    closeIfOpen(rtAudio.get());
}

void DeviceAudioRt::fadeOut() noexcept {
    const uint32_t rate = outputRate.load();
    if (rate == 0 || chunkFrames == 0 || !streamRunning()) return;
    // Silent already when nothing plays and the last buffer mixed nothing:
    // a sound cut just before (its tail still to start, or kept for a
    // switch) was mixed in it.
    if (engine.soundsPlaying() == 0 && engine.mixer().voicesHeard() == 0) return;
    masterVolume(0.0f, 0.0f, static_cast<float>(Mixer::kTailSeconds));
    // The fade, and after it the buffers queued at the server (which
    // closing the stream would drop), mixed from the first buffer that
    // starts after the change: a buffer under way may have read the
    // volumes before it.
    const uint64_t frames = Mixer::tailFrames(rate) + (uint64_t{queuedBuffers} + 1) * chunkFrames;
    const uint64_t buffers = (frames + chunkFrames - 1) / chunkFrames;
    const uint64_t now = engine.mixCount().load();
    const uint64_t target = now + (now & 1) + 2 * buffers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (engine.mixCount().load() < target && std::chrono::steady_clock::now() < deadline &&
           streamRunning())
        preciseSleep(std::chrono::microseconds(500));
}

DeviceAudioRt::~DeviceAudioRt() {
    // "destroy" does not click: the output fades out first.
    fadeOut();
    // Closing stops the stream: from here on no callback reads the tracks.
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (g_live == this) g_live = nullptr;
        closeIfOpen(rtAudio.get());
    }
    engine.clear();
    rtAudio.reset();
}

int DeviceAudioRt::cbMix(void* output, void* /*input*/, unsigned frames, double /*streamTime*/,
                         unsigned /*status*/, void* userData) noexcept {
    DeviceAudioRt& device = *static_cast<DeviceAudioRt*>(userData);
    // 2 asks the library to abort a stream that nothing plays any more.
    if (device.watchdog.streamLost(frames)) return 2;
    return device.mixOutputFloat(static_cast<short*>(output), frames);
}
