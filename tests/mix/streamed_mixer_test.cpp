// Streamed samples through the device's own parts (track table, mixer,
// sample store, streamed sounds with their decoding thread), without an
// output stream: the same sound loaded and streamed under the same calls
// mixes to the same buffers on every renderer; a slow file leaves a
// reference loop on the other channel untouched; and sounds, samples and
// the whole set can go while streams play. The decoders are fakes named
// by their file names: "fake:FRAMES:CHANNELS:READ_MICROSECONDS".

#include "mix_parts.h"
#include "support/fake_decoder.h"
#include "support/renderers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;

FakeDecoderPlan planOf(const std::string& name) {
    FakeDecoderPlan plan;
    unsigned long long frames = 0, micros = 0;
    unsigned channels = 0;
    if (std::sscanf(name.c_str(), "fake:%llu:%u:%llu", &frames, &channels, &micros) == 3) {
        plan.frames = frames;
        plan.channels = channels;
        plan.rate = kRate;
        plan.readTime = std::chrono::microseconds(micros);
    }
    return plan;
}

std::unique_ptr<SampleDecoder> openFake(const std::string& name) {
    const FakeDecoderPlan plan = planOf(name);
    if (plan.frames == 0) return nullptr;
    return std::make_unique<FakeDecoder>(plan);
}

std::string fakeName(uint64_t frames, unsigned channels, unsigned readMicros = 0) {
    return "fake:" + std::to_string(frames) + ":" + std::to_string(channels) + ":" +
           std::to_string(readMicros);
}

// An engine whose streamed samples open the fake decoders.
struct StreamParts : MixParts {
    explicit StreamParts(unsigned nTracks, DecodingThread::Pace pace = {})
        : MixParts(nTracks, kRate, openFake, pace) {}
};

struct Update {
    unsigned atBuffer;
    float disparity;
    float pitch;
};

struct Row {
    const char* name;
    uint32_t frames;
    unsigned channels;
    bool loop;
    float disparity;
    float pitch;
    unsigned buffers;
    std::vector<Update> updates = {};
};

// Plays the row on two sets of parts, one with the sound loaded, one with
// it streamed, and compares every buffer. A buffer the stream could not
// give yet (the thread is slower than this loop, which mixes as fast as it
// can) is silent and holds the sound: the loaded side then skips it too.
void compare(const Row& row, MixIsa isa) {
    SCOPED_TRACE(row.name);
    FakeDecoderPlan plan;
    plan.frames = row.frames;
    plan.channels = row.channels;
    const std::vector<int16_t> whole = fakeWhole(plan);
    StreamParts loaded(4), streamed(4);
    loaded.mixer.setIsa(isa);
    streamed.mixer.setIsa(isa);
    const unsigned loadedId =
        storeWords(loaded.samples, std::vector<short>(whole.begin(), whole.end()),
                   static_cast<uint16_t>(row.channels), kRate);
    const unsigned streamedId = streamed.addStreamed(fakeName(row.frames, row.channels));
    ASSERT_EQ(loadedId, streamedId) << "ids come from the same counter";
    const unsigned a = loaded.start(loadedId, 0.8f, 0.6f, row.disparity, row.pitch, row.loop);
    const unsigned b = streamed.start(streamedId, 0.8f, 0.6f, row.disparity, row.pitch, row.loop);
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 1u);
    // On its first lap a streamed loop with a disparity has no end of the
    // sample for its lagging side yet: compare from the second lap there.
    const bool firstLapDiffers = row.loop && row.disparity != 0.0f;
    unsigned compared = 0;
    for (unsigned buffer = 0, played = 0; played < row.buffers; ++buffer) {
        ASSERT_LT(buffer, row.buffers * 50) << "the stream never caught up";
        for (const Update& u : row.updates)
            if (u.atBuffer == played) {
                loaded.tracks.update(a, 0.8f, 0.6f, u.disparity, u.pitch);
                streamed.tracks.update(b, 0.8f, 0.6f, u.disparity, u.pitch);
            }
        const uint64_t missedBefore = streamed.streams.missedFrames();
        const std::vector<short> s = streamed.mix(1024);
        if (streamed.streams.missedFrames() != missedBefore) {
            EXPECT_EQ(s, std::vector<short>(s.size(), 0)) << "a waiting sound is silent";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::vector<short> l = loaded.mix(1024);
        const bool skip = firstLapDiffers && played == 0;
        if (!skip) {
            ASSERT_EQ(s, l) << "buffer " << played;
            ++compared;
        }
        ASSERT_EQ(streamed.playing(0), loaded.playing(0)) << "buffer " << played;
        ASSERT_EQ(streamed.tracks.position(0), loaded.tracks.position(0));
        ++played;
        streamed.streams.sweep(streamed.tracks);
    }
    EXPECT_GT(compared, row.buffers / 3);
}

TEST(StreamedMixer, SameCallsMixAsTheLoadedSampleOnEveryRenderer) {
    const Row rows[] = {
        {"fast path, played to its end", 60000, 2, false, 0.0f, 1.0f, 62},
        {"pitch 0.77", 60000, 2, false, 0.0f, 0.77f, 80},
        {"pitch 1.3, mono", 60000, 1, false, 0.0f, 1.3f, 48},
        {"disparity +", 50000, 2, false, 0.01f, 1.0f, 52},
        {"disparity -, pitch 1.3", 50000, 2, false, -0.01f, 1.3f, 40},
        {"looping across the wrap", 40000, 2, true, 0.0f, 1.0f, 120},
        {"looping across the wrap, pitch 0.77", 40000, 1, true, 0.0f, 0.77f, 120},
        {"looping with a disparity", 40000, 2, true, -0.01f, 1.3f, 120},
        {"soundUpdate midway",
         80000,
         2,
         false,
         0.0f,
         1.0f,
         75,
         {{10, 0.0f, 0.77f}, {25, 0.01f, 1.3f}, {40, -0.01f, 1.0f}, {55, 0.0f, 1.0f}}},
    };
    for (MixIsa isa : {MixIsa::Scalar, MixIsa::Sse2, MixIsa::Avx2, MixIsa::Neon}) {
        if (!mixIsaAvailable(isa)) continue;
        SCOPED_TRACE(static_cast<int>(isa));
        for (const Row& row : rows)
            compare(row, isa);
    }
}

// Cut while it is heard, a streamed sound fades out over its next 4 ms
// (88 frames at 22050) as the same sound loaded whole does, bit for bit,
// and its stream is kept until that tail is over, also when its sample is
// destroyed.
TEST(StreamedMixer, ACutStreamedSoundTailsAsTheLoadedOne) {
    for (bool destroy : {false, true})
        for (MixIsa isa : availableRenderers()) {
            SCOPED_TRACE(std::string(destroy ? "sampleDestroy" : "soundStop") + " on " +
                         rendererName(isa));
            FakeDecoderPlan plan;
            plan.frames = 60000;
            const std::vector<int16_t> whole = fakeWhole(plan);
            StreamParts loaded(4), streamed(4);
            loaded.mixer.setIsa(isa);
            streamed.mixer.setIsa(isa);
            const unsigned loadedId = storeWords(
                loaded.samples, std::vector<short>(whole.begin(), whole.end()), 2, kRate);
            const unsigned streamedId = streamed.addStreamed(fakeName(plan.frames, 2));
            const unsigned a = loaded.play(loadedId, 0.8f, 0.6f, 0, 0.9f);
            const unsigned b = streamed.play(streamedId, 0.8f, 0.6f, 0, 0.9f);
            // Both play three buffers (the stream is primed before it starts).
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(streamed.mix(32), loaded.mix(32));
            ASSERT_EQ(streamed.streams.missedFrames(), 0u);
            if (destroy) {
                loaded.engine.sampleDestroy(loadedId);
                streamed.engine.sampleDestroy(streamedId);
            } else {
                loaded.engine.soundStop(a);
                streamed.engine.soundStop(b);
            }
            EXPECT_EQ(streamed.streams.live(), 0u);
            EXPECT_EQ(streamed.streams.retired(), 1u) << "kept for its tail";
            // 88 frames: the tail is over in the third buffer.
            for (int i = 0; i < 3; ++i) {
                const std::vector<short> s = streamed.mix(32), l = loaded.mix(32);
                ASSERT_EQ(s, l) << "buffer " << i;
                EXPECT_NE(s, std::vector<short>(64, 0)) << i;
                streamed.streams.sweep(streamed.tracks);
                EXPECT_EQ(streamed.streams.retired(), i < 2 ? 1u : 0u) << i;
            }
            EXPECT_EQ(streamed.mix(32), std::vector<short>(64, 0));
        }
}

TEST(StreamedMixer, SlowFileIsSilentAloneAndTheReferenceLoopGoesOnUntouched) {
    // Mixed in real time, 512 frames a buffer. The reference loop plays on
    // the left only, the slow stream (300 ms a read) on the right only.
    StreamParts parts(4);
    std::vector<short> reference(100);
    for (unsigned i = 0; i < 100; ++i)
        reference[i] = static_cast<short>(1000 + 37 * i);
    const unsigned ref = storeWords(parts.samples, reference, 1, kRate);
    ASSERT_EQ(parts.start(ref, 1.0f, 0.0f, 0.0f, 1.0f, true), 1u);
    const unsigned slow = parts.addStreamed(fakeName(400000, 2, 300000));
    const unsigned quick = parts.addStreamed(fakeName(400000, 2));
    ASSERT_EQ(parts.start(slow, 0.0f, 1.0f, 0.0f, 1.0f, false), 2u);
    ASSERT_EQ(parts.start(quick, 0.0f, 0.5f, 0.0f, 1.0f, true), 3u);

    const auto period = std::chrono::microseconds(512 * 1000000ull / kRate);
    auto next = std::chrono::steady_clock::now();
    uint64_t at = 0; // frames of the reference heard so far
    for (unsigned b = 0; b < 100; ++b) {
        const std::vector<short> out = parts.mix(512);
        for (unsigned i = 0; i < 512; ++i, ++at)
            ASSERT_EQ(out[2 * i], reference[at % 100]) << "left glitched at frame " << at;
        next += period;
        std::this_thread::sleep_until(next);
    }
    EXPECT_GT(parts.streams.missedFrames(1), 0u) << "the slow file never fell behind";
    EXPECT_EQ(parts.streams.missedFrames(2), 0u) << "the quick loop waited for the slow file";
}

TEST(StreamedMixer, SoundsSamplesAndTheWholeSetGoWhileStreamsPlay) {
    // A thread mixes without pause while this one starts, stops and
    // destroys; then everything goes with streams still open.
    auto parts = std::make_unique<StreamParts>(
        8, DecodingThread::Pace{2048, std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    std::atomic<bool> done{false};
    std::thread mixing([&] {
        std::vector<short> out(2 * 256);
        while (!done.load())
            parts->mixer.mix(parts->context, out.data(), 256);
    });
    for (unsigned round = 0; round < 30; ++round) {
        const unsigned a = parts->addStreamed(fakeName(90000, 2, round % 3 ? 0 : 2000));
        const unsigned b = parts->addStreamed(fakeName(5000, 1));
        const unsigned s1 = parts->start(a, 1.0f, 1.0f, 0.01f, 1.3f, true);
        const unsigned s2 = parts->start(a, 1.0f, 1.0f, 0.0f, 1.0f, false); // the same music twice
        const unsigned s3 = parts->start(b, 1.0f, 1.0f, 0.0f, 0.77f, true);
        EXPECT_NE(s1, 0u);
        EXPECT_NE(s2, 0u);
        EXPECT_NE(s3, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        parts->tracks.update(s1, 0.5f, 0.5f, -0.01f, 0.77f);
        if (round % 2) parts->tracks.stop(s2);
        EXPECT_TRUE(parts->samples.remove(a, parts->tracks)); // while it plays
        parts->streams.sweep(parts->tracks);
        if (round % 4 == 0)
            parts->samples.remove(b, parts->tracks);
        else
            parts->tracks.stop(s3); // its sample stays

        parts->streams.sweep(parts->tracks);
    }
    EXPECT_LE(parts->streams.live(), 8u);
    done.store(true);
    mixing.join();
    parts.reset(); // streams of looping sounds still open
}

} // namespace

namespace {

// A backend whose time is its own (a file) renders through renderWhole:
// with a decoder held back on purpose (every read slow) and buffers mixed
// as fast as the machine can, no frame is missed and every buffer is the
// loaded sample's, on every renderer.
TEST(StreamedMixer, RenderWholeWaitsForAHeldBackDecoder) {
    const DecodingThread::Pace pace{2048, std::chrono::milliseconds(1),
                                    std::chrono::milliseconds(1)};
    for (MixIsa isa : {MixIsa::Scalar, MixIsa::Sse2, MixIsa::Avx2, MixIsa::Neon}) {
        if (!mixIsaAvailable(isa)) continue;
        SCOPED_TRACE(static_cast<int>(isa));
        FakeDecoderPlan plan;
        plan.frames = 60000;
        plan.channels = 2;
        const std::vector<int16_t> whole = fakeWhole(plan);
        StreamParts loaded(4, pace), streamed(4, pace);
        loaded.mixer.setIsa(isa);
        streamed.mixer.setIsa(isa);
        const unsigned loadedId =
            storeWords(loaded.samples, std::vector<short>(whole.begin(), whole.end()), 2, kRate);
        // 4 ms a read of at most 2048 frames: far slower than mixing.
        const unsigned streamedId = streamed.addStreamed(fakeName(60000, 2, 4000));
        ASSERT_EQ(loaded.play(loadedId, 0.8f, 0.6f, 0.002f, 1.3f), 1u);
        ASSERT_EQ(streamed.play(streamedId, 0.8f, 0.6f, 0.002f, 1.3f), 1u);
        std::vector<short> s(2 * 1024), l(2 * 1024);
        unsigned buffers = 0;
        while (loaded.playing(0)) {
            ASSERT_LT(buffers, 100u);
            streamed.engine.renderWhole(streamed.context, s.data(), 1024);
            loaded.engine.render(loaded.context, l.data(), 1024);
            ASSERT_EQ(s, l) << "buffer " << buffers;
            ++buffers;
        }
        EXPECT_FALSE(streamed.playing(0));
        EXPECT_EQ(streamed.streams.missedFrames(), 0u);
        EXPECT_GT(buffers, 30u);
    }
}

} // namespace
