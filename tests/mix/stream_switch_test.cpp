// Switching from one sound to a streamed one, stop then play: the next
// sound starts in the very buffer in which the stop takes effect, whatever
// falls between the two calls (buffers mixed, a decoder slow to give its
// first frames), and the stop keeps its meaning for the script (the track
// is free at once, the next play takes it). The outgoing sound plays on
// the left only, the incoming one on the right only, so that each buffer
// shows which of the two it holds. Decoders are fakes whose values are
// never 0: a side is "full" when every frame of the buffer is heard.

#include "mix_parts.h"
#include "support/fake_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;
constexpr unsigned kBuffer = 256;

// "slow:FRAMES:READ_MICROSECONDS": a fake of one channel that takes its time
// over every read.
std::unique_ptr<SampleDecoder> openSlow(const std::string& name) {
    unsigned long long frames = 0, micros = 0;
    if (std::sscanf(name.c_str(), "slow:%llu:%llu", &frames, &micros) != 2) return nullptr;
    FakeDecoderPlan plan;
    plan.frames = frames;
    plan.channels = 1;
    plan.rate = kRate;
    plan.readTime = std::chrono::microseconds(micros);
    return std::make_unique<FakeDecoder>(plan);
}

std::string slowName(uint64_t frames, unsigned readMicros) {
    return "slow:" + std::to_string(frames) + ":" + std::to_string(readMicros);
}

// What one side of a buffer holds: nothing, part of the buffer, or all of
// it.
enum class Side { Silent, Part, Full };

Side side(const std::vector<short>& out, unsigned channel) {
    unsigned heard = 0;
    for (size_t i = channel; i < out.size(); i += 2)
        if (out[i] != 0) ++heard;
    return heard == 0 ? Side::Silent : heard == out.size() / 2 ? Side::Full : Side::Part;
}

struct Row {
    const char* name;
    // Buffers mixed between the stop and the play.
    unsigned between;
    // The next sound: streamed (its decoder's time per read) or loaded.
    bool streamed;
    unsigned readMicros;
    // How the outgoing sound's volumes move when it is stopped: steady, or
    // gliding (a soundUpdate's ramp, a fade-in) still under way.
    enum { Steady, Gliding, FadingIn } outgoing = Steady;
};

class StreamSwitch : public ::testing::TestWithParam<Row> {};

TEST_P(StreamSwitch, NextSoundStartsInTheBufferTheStopTakesEffect) {
    const Row row = GetParam();
    MixParts parts(4, kRate, openSlow);
    // A gliding one is loaded, at a level that no gain on the way makes 0.
    const unsigned outgoing =
        row.outgoing == Row::Steady
            ? parts.addStreamed(slowName(kRate * 4, 0))
            : storeWords(parts.samples, std::vector<short>(kRate * 4, 10000), 1, kRate);
    const unsigned incoming =
        row.streamed ? parts.addStreamed(slowName(kRate * 4, row.readMicros))
                     : storeWords(parts.samples, std::vector<short>(kRate * 4, 1000), 1, kRate);
    ASSERT_NE(outgoing, 0u);
    ASSERT_NE(incoming, 0u);
    const unsigned a = parts.engine.soundLoop(outgoing, 1.0f, 0.0f, 0.0f, 1.0f,
                                              row.outgoing == Row::FadingIn ? 30.0f : 0.0f);
    ASSERT_EQ(a, 1u);
    if (row.outgoing == Row::Gliding) {
        ASSERT_TRUE(parts.engine.soundUpdate(SoundRef{a, 0}, 0.5f, 0.0f, 0.0f, 1.0f, 30.0f));
    }
    // Until the outgoing sound plays whole buffers.
    std::vector<short> before;
    for (int i = 0; side(before = parts.mix(kBuffer), 0) != Side::Full; ++i) {
        ASSERT_LT(i, 2000) << "the outgoing stream never started";
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    ASSERT_TRUE(parts.engine.soundStop(SoundRef{a, 0}, 0.0f, true));
    // The stop is the script's at once.
    EXPECT_EQ(parts.engine.soundsPlaying(), 0u);
    EXPECT_FALSE(parts.playing(0));
    std::vector<std::vector<short>> buffers;
    for (unsigned i = 0; i < row.between; ++i)
        buffers.push_back(parts.mix(kBuffer));
    const unsigned b = parts.engine.soundPlay(incoming, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(b, 1u) << "the next sound takes the freed track";
    EXPECT_EQ(parts.engine.soundsPlaying(), 1u);
    for (int i = 0; buffers.empty() || side(buffers.back(), 1) == Side::Silent; ++i) {
        ASSERT_LT(i, 400) << "the next sound never started";
        buffers.push_back(parts.mix(kBuffer));
        // Faster than real time (a buffer is 11.6 ms), well inside the
        // half second an outgoing sound is kept for.
        if (side(buffers.back(), 1) == Side::Silent)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Every buffer before the next sound's first is the outgoing sound's
    // whole; that first one is the next sound's from its frame 0, and the
    // outgoing sound no longer plays whole in it: its tail starts there.
    const size_t first = buffers.size() - 1;
    for (size_t i = 0; i < first; ++i) {
        EXPECT_EQ(side(buffers[i], 0), Side::Full) << "buffer " << i << " after the stop";
        EXPECT_EQ(side(buffers[i], 1), Side::Silent) << "buffer " << i << " after the stop";
    }
    // A gliding one (a level) is kept at the gains it had reached, without
    // a step.
    if (row.outgoing != Row::Steady && first > 0) {
        EXPECT_NEAR(buffers[0][0], before[before.size() - 2], 2);
    }
    EXPECT_EQ(side(buffers[first], 1), Side::Full);
    EXPECT_EQ(side(buffers[first], 0), Side::Part) << "the outgoing sound's tail, alone";
    const std::vector<short> after = parts.mix(kBuffer);
    EXPECT_EQ(side(after, 0), Side::Silent) << "the stop and the tail are over";
    EXPECT_EQ(side(after, 1), Side::Full);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StreamSwitch,
    ::testing::Values(Row{"no buffer between, decoder quick", 0, true, 0},
                      Row{"no buffer between, decoder slow", 0, true, 8000},
                      Row{"a buffer between, decoder slow", 1, true, 8000},
                      Row{"two buffers between, decoder quick", 2, true, 0},
                      Row{"a buffer between, loaded next sound", 1, false, 0},
                      // Kept at the gains reached: a cut sound gliding used to
                      // end at once, and a buffer of silence fell between.
                      Row{"a buffer between, the cut sound gliding", 1, true, 8000, Row::Gliding},
                      Row{"a buffer between, the cut sound fading in", 1, true, 8000,
                          Row::FadingIn},
                      Row{"no buffer between, the cut sound gliding", 0, false, 0, Row::Gliding}),
    [](const ::testing::TestParamInfo<Row>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// A stop the script follows with a sleep, not a play, takes effect at the
// next buffer, as any stop (the sound's tail in it).
TEST(StreamSwitchAlone, StopThenSleepCutsAtTheNextBuffer) {
    MixParts parts(4, kRate, openSlow);
    const unsigned outgoing = parts.addStreamed(slowName(kRate * 4, 0));
    const unsigned a = parts.engine.soundLoop(outgoing, 1.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; side(parts.mix(kBuffer), 0) != Side::Full; ++i) {
        ASSERT_LT(i, 2000);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(parts.engine.soundStop(SoundRef{a, 0}, 0.0f, true));
    parts.engine.endSwitch();
    // Its tail at most, then nothing.
    EXPECT_NE(side(parts.mix(kBuffer), 0), Side::Full);
    EXPECT_EQ(side(parts.mix(kBuffer), 0), Side::Silent);
    // And one the script follows with nothing ends once the window is over.
    const unsigned again = parts.engine.soundLoop(outgoing, 1.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; side(parts.mix(kBuffer), 0) != Side::Full; ++i) {
        ASSERT_LT(i, 2000);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(parts.engine.soundStop(SoundRef{again, 0}, 0.0f, true));
    std::this_thread::sleep_for(MixEngine::kSwitchWindow + std::chrono::milliseconds(5));
    EXPECT_NE(side(parts.mix(kBuffer), 0), Side::Full);
    EXPECT_EQ(side(parts.mix(kBuffer), 0), Side::Silent);
}

// The mixer on a thread of its own, buffer after buffer, while the script
// thread switches back and forth between two sounds at random moments:
// every buffer from the first switch on holds exactly one of the two whole
// (the other at most in part), never neither. The switches come between
// 0.7 and 1.5 buffers apart, so a few fall into one buffer. The right one
// is streamed; the left one streamed too, or loaded and destroyed (then
// stored again) right after each switch away from it, while the mixer
// still holds it.
class StreamSwitchRacing : public ::testing::TestWithParam<bool> {};

TEST_P(StreamSwitchRacing, EveryBufferHoldsOneSoundWhole) {
    const bool leftLoaded = GetParam();
    MixParts parts(4, kRate, openSlow);
    FakeDecoderPlan plan;
    plan.frames = kRate * 8;
    plan.channels = 1;
    const std::vector<int16_t> whole = fakeWhole(plan);
    const std::vector<short> words(whole.begin(), whole.end());
    auto newLeft = [&] {
        return leftLoaded ? storeWords(parts.samples, words, 1, kRate)
                          : parts.addStreamed(slowName(kRate * 8, 300));
    };
    unsigned left = newLeft();
    const unsigned right = parts.addStreamed(slowName(kRate * 8, 300));
    constexpr int kSwitches = 60;
    std::vector<std::vector<short>> buffers;
    buffers.reserve(20000);
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::thread mixer([&] {
        // In real time, a buffer every 11.6 ms.
        const auto period = std::chrono::microseconds(kBuffer * 1000000ull / kRate);
        auto next = std::chrono::steady_clock::now();
        while (!done.load() && buffers.size() < 20000) {
            buffers.push_back(parts.mix(kBuffer));
            if (!started.load() && side(buffers.back(), 0) == Side::Full) started.store(true);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    unsigned sound = parts.engine.soundPlay(left, 1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(sound, 1u);
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::mt19937 random(17);
    for (int s = 0; s < kSwitches; ++s) {
        std::this_thread::sleep_for(std::chrono::microseconds(8000 + random() % 9000));
        const bool toRight = s % 2 == 0;
        ASSERT_TRUE(parts.engine.soundStop(SoundRef{sound, 0}, 0.0f, true));
        sound = toRight ? parts.engine.soundPlay(right, 0.0f, 1.0f, 0.0f, 1.0f)
                        : parts.engine.soundPlay(left, 1.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(sound, 1u);
        if (toRight && leftLoaded) {
            ASSERT_TRUE(parts.engine.sampleDestroy(left));
            left = newLeft();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    done.store(true);
    mixer.join();
    size_t from = 0;
    while (from < buffers.size() && side(buffers[from], 0) != Side::Full)
        ++from;
    unsigned changes = 0;
    for (size_t i = from; i < buffers.size(); ++i) {
        const Side l = side(buffers[i], 0), r = side(buffers[i], 1);
        ASSERT_TRUE((l == Side::Full) != (r == Side::Full))
            << "buffer " << i << ": left " << static_cast<int>(l) << ", right "
            << static_cast<int>(r);
        if (i > from && (l == Side::Full) != (side(buffers[i - 1], 0) == Side::Full)) ++changes;
    }
    // Two switches within one buffer show as none: the sound between is
    // never heard.
    EXPECT_GE(changes, static_cast<unsigned>(kSwitches / 2));
    EXPECT_LE(changes, static_cast<unsigned>(kSwitches));
}

INSTANTIATE_TEST_SUITE_P(Outgoing, StreamSwitchRacing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "LoadedAndDestroyed" : "Streamed");
                         });

} // namespace
