// StreamWatchdog: the reports of the error callback and the audio thread's
// judgement of them.

#include "device/stream_watchdog.h"

#include <atomic>
#include <cstdio>

namespace {

// A run of failing buffers this long, taking less than half the time it
// would take to play, means nothing plays the stream: well under a
// millisecond on a dead connection, never on a device that is only late.
constexpr unsigned kLostAfterBuffers = 32;

// Reports the library made, from any thread.
std::atomic<unsigned> g_reports{0};

// The text of the first report of the current run of failures, in storage
// that exists before any report, so that the audio thread copies without
// allocating. Whoever moves the state from Empty (or Full) to Busy owns
// the text until it stores the next state.
enum TextState : int { kTextEmpty, kTextBusy, kTextFull };
std::atomic<int> g_textState{kTextEmpty};
char g_text[512];

// Takes the kept text for good (later reports are not kept); false when
// there is none or it is taken.
bool takeText() noexcept {
    int expected = kTextFull;
    return g_textState.compare_exchange_strong(expected, kTextBusy, std::memory_order_acquire);
}

} // namespace

void StreamWatchdog::reset(unsigned streamRate) noexcept {
    g_reports.store(0);
    g_textState.store(kTextEmpty);
    g_text[0] = '\0';
    seenReports = 0;
    failedBuffers = 0;
    failedFrames = 0;
    rate = streamRate;
    lost = false;
}

void StreamWatchdog::reportError(RtAudioError::Type /*type*/, const std::string& text) {
    int expected = kTextEmpty;
    if (g_textState.compare_exchange_strong(expected, kTextBusy, std::memory_order_acquire)) {
        const std::size_t n = text.copy(g_text, sizeof g_text - 1);
        g_text[n] = '\0';
        g_textState.store(kTextFull, std::memory_order_release);
    }
    g_reports.fetch_add(1, std::memory_order_release);
}

bool StreamWatchdog::printPendingReport() noexcept {
    if (!takeText()) return false;
    std::fprintf(stderr, "%s\n", g_text);
    return true;
}

bool StreamWatchdog::streamLost(unsigned frames) noexcept {
    if (lost) return true;
    const unsigned reports = g_reports.load(std::memory_order_acquire);
    if (reports == seenReports) {
        // The last buffer went through: a later failure starts a new run
        // with its own text.
        failedBuffers = 0;
        int expected = kTextFull;
        g_textState.compare_exchange_strong(expected, kTextEmpty, std::memory_order_relaxed);
        return false;
    }
    seenReports = reports;
    const auto now = std::chrono::steady_clock::now();
    if (failedBuffers == 0) {
        failedSince = now;
        failedFrames = 0;
    }
    ++failedBuffers;
    failedFrames += frames;
    if (failedBuffers < kLostAfterBuffers) return false;
    const double took = std::chrono::duration<double>(now - failedSince).count();
    const double playing = rate ? static_cast<double>(failedFrames) / rate : 0.0;
    if (took >= playing / 2) {
        failedBuffers = 0; // late but played: keep going
        return false;
    }
    lost = true;
    // The one message about it, written here: the stream is being aborted,
    // so no buffer's deadline is left to miss, and a script that never
    // calls again would otherwise never see it.
    if (takeText()) std::fprintf(stderr, "DeviceAudioRt ERROR: %s\n", g_text);
    return true;
}
