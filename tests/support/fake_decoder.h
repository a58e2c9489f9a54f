// A SampleDecoder that makes its frames up: every value is a fixed
// function of its frame and channel, never 0, so a frame the mixer reads
// from the wrong place shows. It can end early, refuse to rewind, or take
// its time over each read.
#pragma once

#include "sample/sample_decoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

struct FakeDecoderPlan {
    unsigned channels = 2;
    unsigned rate = 22050;
    uint64_t frames = 10000;
    // Frame at which reads stop giving anything (an unreadable file).
    uint64_t failAt = ~uint64_t{0};
    bool rewindFails = false;
    // Time each read takes.
    std::chrono::microseconds readTime{0};
};

inline int16_t fakeValue(uint64_t frame, unsigned channel) {
    uint32_t x = static_cast<uint32_t>(frame * 2654435761u) ^ (channel * 0x9E3779B9u);
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    const int16_t v = static_cast<int16_t>(x & 0x7FFF) - 16384;
    return v == 0 ? 1 : v;
}

// The whole sound as a loaded sample holds it.
inline std::vector<int16_t> fakeWhole(const FakeDecoderPlan& plan) {
    std::vector<int16_t> w(plan.frames * plan.channels);
    for (uint64_t k = 0; k < plan.frames; ++k)
        for (unsigned c = 0; c < plan.channels; ++c)
            w[k * plan.channels + c] = fakeValue(k, c);
    return w;
}

class FakeDecoder : public SampleDecoder {
  public:
    explicit FakeDecoder(const FakeDecoderPlan& plan, std::atomic<int>* reads = nullptr)
        : plan(plan), reads(reads) {
        setFormat(plan.channels, plan.rate, plan.frames, 16);
    }

  protected:
    size_t decode(int16_t* out, size_t frames) noexcept override {
        if (reads) reads->fetch_add(1);
        if (plan.readTime.count() > 0) std::this_thread::sleep_for(plan.readTime);
        size_t n = 0;
        for (; n < frames && at < plan.frames && at < plan.failAt; ++n, ++at)
            for (unsigned c = 0; c < plan.channels; ++c)
                out[n * plan.channels + c] = fakeValue(at, c);
        return n;
    }
    bool restart() noexcept override {
        if (plan.rewindFails) return false;
        at = 0;
        return true;
    }

  private:
    FakeDecoderPlan plan;
    std::atomic<int>* reads;
    uint64_t at = 0;
};
