// DeviceAudioRt's output stream: construction, the factory, destruction and
// the RtAudio callback. The track table and the mixer's scratch are
// complete before the stream opens; the samples go once it has closed.

#include "device/device_audio_rt.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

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

// A buffer size of 0 asks the library to choose one. RtAudio's PulseAudio
// backend then keeps a buffer of 0 frames and calls back in a busy loop,
// burning a core and never playing a frame; so 0 gets the size a script
// gets when it names none.
constexpr unsigned kDefaultChunk = 1024;

// How many buffers of chunkSize frames the library keeps queued at the
// server. Without stream options it leaves the server's default buffering
// (about 150 ms whatever the buffer size), so the buffer size would do
// nothing for latency. With n buffers about n - 1/2 of them are in hand
// when the callback runs; measured on a headless server, the output breaks
// up when that is under 10 ms (one buffer of 256 frames at 48000 frames/s:
// some 50 gaps in 7 s; three: none). So n is the least count that keeps
// 10 ms in hand: one buffer from about 20 ms a buffer on, more below.
unsigned streamBuffers(unsigned frequency, unsigned chunkSize) {
    const unsigned long long frames = chunkSize;
    const unsigned long long twentyMs = (frequency + 49ULL) / 50;
    // (2n - 1) buffers must cover 20 ms.
    const unsigned long long halves = (twentyMs + frames - 1) / frames;
    return static_cast<unsigned>((halves + 2) / 2);
}

// ---- a stream whose audio server has gone ----
// When the server goes away under an open stream, the library's callback
// thread does not stop: on PulseAudio every later write fails at once, and
// the thread calls cbMix, fails its write and reports the failure in a
// tight loop (up to some 150,000 times a second, each a line on stderr
// unless an error callback takes the reports). Returning 2 from cbMix makes
// the library abort the stream; its thread then sleeps until the stream is
// closed. That abort (like a drain for 1) fails on the dead connection too,
// and with no error callback the library throws that failure out of its
// own thread, which ends the process: so openStream always gets
// reportError, and cbMix asks for the abort once the reports say that
// nothing plays the buffers any more.
//
// The error callback carries no user data. Only one stream is open at a
// time (create makes a device only when none exists, and a device's
// callback thread is joined when its stream closes), so this state is the
// open stream's; the constructor resets it before opening.

// Reports the library made, from any thread.
std::atomic<unsigned> g_reports{0};

// The text of the first report of the current run of failing buffers, in
// storage that exists before any report, so that the audio thread copies
// without allocating. Whoever moves the state from Empty (or Full) to Busy
// owns the text until it stores the next state.
enum TextState : int { kTextEmpty, kTextBusy, kTextFull };
std::atomic<int> g_textState{kTextEmpty};
char g_text[512];

// The audio thread's own view (only cbMix touches these once the stream is
// open): the reports seen at the previous buffer, how many buffers in a row
// followed a report, since when, and how many frames they held.
unsigned g_seenReports = 0;
unsigned g_failedBuffers = 0;
unsigned long long g_failedFrames = 0;
std::chrono::steady_clock::time_point g_failedSince;
unsigned g_rate = 0;
// Set once the stream is given up; from then on cbMix only asks for the abort.
bool g_lost = false;

// A device that cannot play its buffers (an underrun on a busy machine)
// reports a failure now and then but recovers; even when it fails every
// buffer it still takes about a buffer's duration for each. A stream
// nobody plays fails every buffer at once. So the stream is given up after
// this many failing buffers in a row that together took less than half the
// time they would take to play: well under a millisecond on a dead
// connection, never on a device that is only late.
constexpr unsigned kLostAfterBuffers = 32;

void resetStreamLoss(unsigned rate) noexcept {
    g_reports.store(0);
    g_textState.store(kTextEmpty);
    g_text[0] = '\0';
    g_seenReports = 0;
    g_failedBuffers = 0;
    g_failedFrames = 0;
    g_rate = rate;
    g_lost = false;
}

// RtAudio's error callback, on the audio thread for failures in its
// callback loop and on the script thread for calls the script thread makes.
// Only counts and, for the first report of a run, copies the text.
void reportError(RtAudioError::Type /*type*/, const std::string& text) {
    int expected = kTextEmpty;
    if (g_textState.compare_exchange_strong(expected, kTextBusy, std::memory_order_acquire)) {
        const std::size_t n = text.copy(g_text, sizeof g_text - 1);
        g_text[n] = '\0';
        g_textState.store(kTextFull, std::memory_order_release);
    }
    g_reports.fetch_add(1, std::memory_order_release);
}

// Writes the recorded text as the device's message, once; false when there
// was none.
bool printReportedError() noexcept {
    int expected = kTextFull;
    if (!g_textState.compare_exchange_strong(expected, kTextBusy, std::memory_order_acquire))
        return false;
    std::fprintf(stderr, "DeviceAudioRt ERROR: %s\n", g_text);
    // Busy for good: later reports (the failed abort) are not kept.
    return true;
}

// Audio thread, at the start of every buffer: whether the stream is to be
// given up. Allocates nothing and takes no lock.
bool streamLost(unsigned frames) noexcept {
    if (g_lost) return true;
    const unsigned reports = g_reports.load(std::memory_order_acquire);
    if (reports == g_seenReports) {
        // The last buffer went through: a later failure starts a new run
        // with its own text.
        g_failedBuffers = 0;
        int expected = kTextFull;
        g_textState.compare_exchange_strong(expected, kTextEmpty, std::memory_order_relaxed);
        return false;
    }
    g_seenReports = reports;
    const auto now = std::chrono::steady_clock::now();
    if (g_failedBuffers == 0) {
        g_failedSince = now;
        g_failedFrames = 0;
    }
    ++g_failedBuffers;
    g_failedFrames += frames;
    if (g_failedBuffers < kLostAfterBuffers) return false;
    const double took = std::chrono::duration<double>(now - g_failedSince).count();
    const double playing = g_rate ? static_cast<double>(g_failedFrames) / g_rate : 0.0;
    if (took >= playing / 2) {
        g_failedBuffers = 0; // late but played: keep going
        return false;
    }
    g_lost = true;
    // The one message about it, written here on the audio thread: the
    // stream is being aborted, so no buffer's deadline is left to miss,
    // and it happens once per stream. Waiting for a script-thread call
    // instead could hold it back until "destroy", or lose it if the script
    // never calls again.
    printReportedError();
    return true;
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

// A server joining a new stream may swallow its first few milliseconds
// (PulseAudio rewinds over the head of a fresh stream: 2 to 90 frames were
// seen lost, with any client). So the stream starts with a lead-in of
// silence: the constructor returns only once the buffers covering about
// 5 ms have been rendered, and a sound played right after "create" starts
// whole. That costs "create" about a millisecond and later sounds nothing.
// Bounded, for a stream that is slow to call back.
void waitForBuffers(const std::atomic<uint64_t>& mixCount, unsigned frequency, unsigned chunkSize) {
    const unsigned long long leadIn = frequency / 200ULL; // 5 ms of frames
    const unsigned long long buffers = (leadIn + chunkSize - 1) / chunkSize;
    // The mixer bumps the counter at the start and at the end of each buffer.
    const uint64_t target = 2 * std::max(1ULL, buffers);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (mixCount.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace

void DeviceAudioRt::waitForLeadIn(unsigned frequency, unsigned chunkSize) const {
    waitForBuffers(mixer.mixCount(), frequency, chunkSize);
}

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
    if (frequency < kMinRate || frequency > kMaxRate) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: sample rate %u outside %u to %u!\n", frequency,
                     kMinRate, kMaxRate);
        return;
    }
    if (chunkSize == 0) chunkSize = kDefaultChunk;
    if (chunkSize > kMaxChunk) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: buffer size %u above %u frames!\n", chunkSize,
                     kMaxChunk);
        return;
    }

    bool reported = false; // whether a failure below has been written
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
        if (!tracks.allocate(nTracks, frequency) || !mixer.reserve()) return;

        unsigned frames = chunkSize; // the library may write back its own count
        resetStreamLoss(frequency);
        // Failures of the open itself still arrive as exceptions; once the
        // stream is open, the library hands its reports to reportError
        // instead of throwing or printing them.
        rtAudio->openStream(&params, nullptr, RTAUDIO_SINT16, frequency, &frames, &cbMix, this,
                            &options, &reportError);
        rtAudio->startStream();
    } catch (const RtAudioError& e) {
        std::fprintf(stderr, "%s\n", e.getMessage().c_str());
        reported = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        reported = true;
    } catch (...) {
        std::fprintf(stderr, "DeviceAudioRt ERROR: unknown audio library failure!\n");
        reported = true;
    }

    if (rtAudio && rtAudio->isStreamRunning()) {
        waitForLeadIn(frequency, chunkSize);
        outputRate.store(frequency);
        return;
    }
    // A start that failed through the error callback rather than an
    // exception still gets its message.
    if (!reported && g_textState.load() == kTextFull) {
        std::fprintf(stderr, "%s\n", g_text);
        g_textState.store(kTextBusy);
    }
    closeIfOpen(rtAudio.get());
}

DeviceAudioRt::~DeviceAudioRt() {
    // Closing stops the stream: from here on no callback reads the tracks.
    closeIfOpen(rtAudio.get());
    samples.clear();
    rtAudio.reset();
}

int DeviceAudioRt::cbMix(void* output, void* /*input*/, unsigned frames, double /*streamTime*/,
                         unsigned /*status*/, void* userData) noexcept {
    // 2: abort. Only for a stream nobody plays; a healthy one always
    // continues with the mixer's 0.
    if (streamLost(frames)) return 2;
    return static_cast<DeviceAudioRt*>(userData)->mixOutputFloat(static_cast<short*>(output),
                                                                 frames);
}
