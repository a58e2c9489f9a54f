// Handles checked while the mixer ends sounds on the same tracks: one
// thread mixes buffer after buffer, the other starts short sounds, tries
// them through their handles while the mixer may be ending them, and once
// one has ended starts a looping sound on its track and tries the old
// handle again. Checked as it runs: a handle is refused from the moment
// its sound has ended, a stop through it never stops the sound after it,
// and a sound stopped through its handle is stopped whoever got there
// first. Meant for ThreadSanitizer as much as for the checks.

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "support/word_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kTracks = 4;

AudioSample constantRecord(unsigned frames) {
    return makeWords(std::vector<short>(frames, 1000), 1, kRate);
}

SoundRef refOf(uint64_t handle) {
    return SoundRef(static_cast<uint32_t>(handle), static_cast<uint32_t>(handle >> 32));
}

TEST(SoundRefStress, HandlesCheckedWhileTheMixerEndsSounds) {
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(kTracks, kRate));
    // Short enough that the mixer ends most of them within a buffer or two.
    const unsigned shortSample = engine.sampleFromMemory(constantRecord(40), 1.0f);
    const unsigned loopSample = engine.sampleFromMemory(constantRecord(300), 1.0f);
    const MixContext context{1.0f, 1.0f, kRate};

    std::atomic<bool> done{false};
    std::thread mixer([&] {
        std::mt19937 rng(7);
        std::vector<short> out(2 * 64);
        while (!done.load(std::memory_order_relaxed))
            engine.render(context, out.data(), 1 + rng() % 64);
    });
    // Joined however the checks below leave.
    struct Join {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Join() {
            done = true;
            thread.join();
        }
    } join{done, mixer};

    std::mt19937 rng(11);
    unsigned long raced = 0;   // sounds the mixer ended while we tried them
    unsigned long stopped = 0; // sounds our stop got to first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (unsigned round = 0; round < 200000; ++round) {
        if ((round & 63) == 0 && std::chrono::steady_clock::now() > deadline) break;
        const unsigned id = engine.soundPlay(shortSample, 1.0f, 1.0f, 0.0f, 1.0f);
        ASSERT_NE(id, 0u);
        const uint64_t h = engine.soundHandle(id);
        // 0 when the mixer ended it already.
        if (h == 0) continue;
        ASSERT_EQ(static_cast<uint32_t>(h), id);
        // Try it until it has ended, by the mixer or by a stop of ours.
        bool ended = false;
        while (!ended) {
            switch (rng() % 10) {
            case 0:
                if (engine.soundStop(refOf(h))) {
                    ++stopped;
                    ASSERT_EQ(engine.soundHandle(refOf(h)), 0u) << "stopped, yet current";
                    ended = true;
                }
                break;
            case 8:
                // A paused sound holds its track until it is resumed or
                // stopped; either way through the handle.
                engine.soundPause(refOf(h), 0.0f);
                break;
            case 9:
                engine.soundResume(refOf(h), 0.0f);
                break;
            case 1:
            case 2:
            case 3:
                if (!engine.soundUpdate(refOf(h), 0.5f, 0.5f, 0.0f, 1.0f)) ended = true;
                break;
            default: {
                const uint64_t now = engine.soundHandle(refOf(h));
                if (now == 0) {
                    ended = true;
                } else {
                    ASSERT_EQ(now, h);
                }
                break;
            }
            }
        }
        // Ended: refused from now on, whatever comes next on its track.
        ASSERT_EQ(engine.soundHandle(refOf(h)), 0u);
        ASSERT_FALSE(engine.soundUpdate(refOf(h), 0.5f, 0.5f, 0.0f, 1.0f));
        ++raced;
        const unsigned loop = engine.soundLoop(loopSample, 1.0f, 1.0f, 0.0f, 1.0f);
        ASSERT_NE(loop, 0u);
        const uint64_t loopHandle = engine.soundHandle(loop);
        ASSERT_NE(loopHandle, 0u) << "a loop never ends by itself";
        if (loop == id) {
            ASSERT_NE(loopHandle, h);
        }
        ASSERT_FALSE(engine.soundStop(refOf(h))) << "the stale handle stopped the loop";
        ASSERT_FALSE(engine.soundUpdate(refOf(h), 0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_EQ(engine.soundHandle(loop), loopHandle);
        ASSERT_EQ(engine.tracks().track(loop - 1).volumeLeft.load(), 1.0f);
        ASSERT_TRUE(engine.soundStop(refOf(loopHandle)));
        ASSERT_FALSE(engine.soundStop(refOf(loopHandle)));
    }
    raced -= stopped;
    RecordProperty("endedByMixer", static_cast<int>(raced));
    RecordProperty("stoppedFirst", static_cast<int>(stopped));
    EXPECT_GT(raced, 0u) << "the mixer never ended a sound while it was tried";
    EXPECT_GT(stopped, 0u);
}

} // namespace
