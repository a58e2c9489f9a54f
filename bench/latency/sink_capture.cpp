/*
 * Reads a PulseAudio source in small blocks on a background thread and notes when blocks with a
 * non-zero sample arrive. start() returns once the first block is in. From then on arm() opens a
 * new generation and waitSound() polls until the thread has marked it as heard, while waitQuiet()
 * polls the time of the last loud block. These times pass through atomics, the recorded samples
 * through a mutex.
 */
#include "sink_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace bench {

namespace {
int64_t ticks(Clock::time_point t) {
    return t.time_since_epoch().count();
}
} // namespace

SinkCapture::SinkCapture(std::string source, unsigned rate)
    : source_(std::move(source)), rate_(rate) {}

SinkCapture::~SinkCapture() {
    // The thread checks the flag between reads, so the join lasts until the current read returns.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

bool SinkCapture::start(std::string* error) {
    // Counting from now makes waitQuiet() see a full quiet period after the start, even if no
    // sound ever comes.
    lastLoud_.store(ticks(Clock::now()));
    thread_ = std::thread([this] { run(); });
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!ready_.load() && !failed_.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ready_.load()) {
        if (error) *error = failed_.load() ? error_ : "capture did not start";
        return false;
    }
    return true;
}

void SinkCapture::run() {
    pa_sample_spec spec{PA_SAMPLE_S16LE, rate_, 2};
    // Small fragments: each block of the sink reaches us as soon as it is
    // rendered.
    constexpr unsigned kFrames = 64;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // 64 frames of 4 bytes make 256 bytes, about 1.3 ms at 48000 frames/s, which is also how
    // finely arrival times are resolved.
    attr.fragsize = kFrames * 4;
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "ombrix-latency-capture", PA_STREAM_RECORD,
                                 source_.c_str(), "capture", &spec, nullptr, &attr, &err);
    if (!s) {
        // The text is written before failed_ is set, because start() reads it as soon as it sees
        // the flag.
        error_ = std::string("pa_simple_new: ") + pa_strerror(err);
        failed_.store(true);
        return;
    }
    std::vector<int16_t> buf(kFrames * 2);
    bool first = true;
    while (!stop_.load()) {
        if (pa_simple_read(s, buf.data(), buf.size() * 2, &err) < 0) {
            error_ = std::string("pa_simple_read: ") + pa_strerror(err);
            failed_.store(true);
            break;
        }
        const auto now = ticks(Clock::now());
        if (first) {
            ready_.store(true);
            first = false;
        }
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            if (recording_)
                for (unsigned i = 0; i < kFrames; ++i)
                    recorded_.push_back(buf[2 * i]);
        }
        bool loud = false;
        for (int16_t v : buf)
            loud |= v != 0;
        if (!loud) continue;
        lastLoud_.store(now);
        // Only the first loud block of a generation sets the time. After arm() moves the count
        // from 0 to 1, that block stores its time and then 1; later ones find the counts equal and
        // leave the time alone.
        const uint64_t gen = armGeneration_.load();
        if (heardGeneration_.load() != gen) {
            // The time goes in before the generation, so waitSound() cannot match the new
            // generation with an old time.
            heardAt_.store(now);
            heardGeneration_.store(gen);
        }
    }
    pa_simple_free(s);
}

void SinkCapture::startRecording() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    recorded_.clear();
    recording_ = true;
}

std::vector<int16_t> SinkCapture::takeRecording() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    recording_ = false;
    return std::move(recorded_);
}

void SinkCapture::arm() {
    armGeneration_.fetch_add(1);
}

bool SinkCapture::waitSound(Clock::time_point* when, double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Call arm() first: before any arming both counts are 0 and match at once.
    const uint64_t gen = armGeneration_.load();
    while (Clock::now() < deadline) {
        if (heardGeneration_.load() == gen) {
            *when = Clock::time_point(Clock::duration(heardAt_.load()));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool SinkCapture::waitQuiet(double quietSeconds, double timeoutSeconds) {
    const auto quiet =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds));
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (Clock::now() < deadline) {
        if (Clock::now() - Clock::time_point(Clock::duration(lastLoud_.load())) >= quiet)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace bench
