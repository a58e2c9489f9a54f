// LoopingThread: a second thread for the race tests, running its body over
// and over (a mixer rendering buffer after buffer) until the test leaves
// its scope, however it leaves. A failed ASSERT returns from the test
// early; a std::thread still joinable then would end the whole program
// in std::terminate instead of reporting the failure.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

class LoopingThread {
  public:
    template <typename Body>
    explicit LoopingThread(Body body)
        : thread([this, body = std::move(body)]() mutable {
              while (!stop.load(std::memory_order_relaxed))
                  body();
          }) {}
    ~LoopingThread() {
        stop.store(true, std::memory_order_relaxed);
        thread.join();
    }
    LoopingThread(const LoopingThread&) = delete;
    LoopingThread& operator=(const LoopingThread&) = delete;

  private:
    std::atomic<bool> stop{false}; // before thread: set up before it starts
    std::thread thread;
};
