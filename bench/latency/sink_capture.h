// Records the private sink's monitor on a thread of its own and tells when
// sound first arrives there after it was armed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class SinkCapture {
  public:
    // source: e.g. "ombrix.monitor"; rate: the sink's own rate.
    SinkCapture(std::string source, unsigned rate);
    ~SinkCapture();
    SinkCapture(const SinkCapture&) = delete;
    SinkCapture& operator=(const SinkCapture&) = delete;

    bool start(std::string* error);

    // Forgets any earlier sound; the next non-silent frame is reported.
    void arm();
    // Arrival time of the first non-silent frame since arm(), or false on
    // timeout.
    bool waitSound(Clock::time_point* when, double timeoutSeconds);
    // Waits until nothing but silence has arrived for quietSeconds.
    bool waitQuiet(double quietSeconds, double timeoutSeconds);

    unsigned rate() const { return rate_; }

    // Keeps every frame from now on (left values only) until takeRecording().
    void startRecording();
    std::vector<int16_t> takeRecording();

  private:
    void run();

    std::string source_;
    unsigned rate_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> armGeneration_{0};
    std::atomic<uint64_t> heardGeneration_{0};
    std::atomic<int64_t> heardAt_{0};  // Clock ticks
    std::atomic<int64_t> lastLoud_{0}; // Clock ticks
    std::string error_;
    std::mutex recordMutex_;
    bool recording_ = false;
    std::vector<int16_t> recorded_;
};

} // namespace bench
