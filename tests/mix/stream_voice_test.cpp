// A streamed sound mixes bit for bit as the same sound loaded whole: each
// row plays one sound both ways, buffer after buffer, with the renderers
// this processor has, and compares every output frame and the positions.
// The stream is filled in the test between buffers, as the decoding
// thread would, so rows are exact; tests/stream/decoding_thread_test.cpp
// runs the same with the real thread.

#include "mix/stream_voice.h"
#include "support/fake_decoder.h"

#include "support/renderers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Change {
    unsigned atBuffer; // before this buffer
    float pitch;
    float disparity;
};

struct StreamCase {
    const char* name;
    unsigned channels;
    uint32_t length;
    bool loop;
    float pitch;
    float disparity;
    unsigned buffers;
    unsigned frames;
    StreamBuffer::Window window;
    std::vector<Change> changes = {};
    // A looping stream does not have the end of its sample on its first
    // lap: its lagging side is silent there, unlike a loaded loop's. The
    // buffers before this one are not compared.
    unsigned compareFrom = 0;
};

constexpr uint32_t kRate = 22050;
constexpr StreamBuffer::Window kWindow{8192, 2048};

MixVoice voiceOf(const StreamCase& c, const unsigned char* data) {
    MixVoice v{};
    v.data = data;
    v.length = c.length;
    v.channels = c.channels;
    v.position = 0;
    v.volumeLeft = 0.75f;
    v.volumeRight = 1.0f;
    v.pitch = c.pitch;
    v.disparity = c.disparity;
    v.looping = c.loop;
    return v;
}

// Plays the case both ways; the number of buffers the stream could not
// play in full.
void playBothWays(const StreamCase& c, MixIsa isa) {
    SCOPED_TRACE(std::string(c.name) + " on " + rendererName(isa));
    FakeDecoderPlan plan;
    plan.channels = c.channels;
    plan.frames = c.length;
    const std::vector<int16_t> whole = fakeWhole(plan);
    auto stream =
        StreamBuffer::create(std::make_unique<FakeDecoder>(plan), c.length, c.loop, c.window);
    ASSERT_TRUE(stream);
    const MixContext context{0.5f, 1.0f, kRate};
    const size_t stride = 2 * static_cast<size_t>(c.channels);
    const size_t windowBytes =
        (static_cast<size_t>(c.window.ahead) + c.window.behind) * stride + 64 * 1024;

    MixVoice loaded = voiceOf(c, reinterpret_cast<const unsigned char*>(whole.data()));
    MixVoice streamed = voiceOf(c, nullptr);
    std::vector<short> outLoaded(2 * c.frames), outStreamed(2 * c.frames);
    bool ended = false;
    for (unsigned b = 0; b < c.buffers && !ended; ++b) {
        for (const Change& ch : c.changes)
            if (ch.atBuffer == b) {
                loaded.pitch = streamed.pitch = ch.pitch;
                loaded.disparity = streamed.disparity = ch.disparity;
            }
        stream->fill(SIZE_MAX);
        MixVoice view = streamed;
        ASSERT_EQ(streamVoiceView(*stream, view, context, c.frames), StreamRead::Play)
            << "buffer " << b;
        mixRender(isa, &loaded, 1, context, outLoaded.data(), c.frames);
        mixRender(isa, &view, 1, context, outStreamed.data(), c.frames);
        if (b >= c.compareFrom) {
            for (unsigned i = 0; i < c.frames; ++i) {
                ASSERT_EQ(outStreamed[2 * i], outLoaded[2 * i]) << "buffer " << b << " frame " << i;
                ASSERT_EQ(outStreamed[2 * i + 1], outLoaded[2 * i + 1])
                    << "buffer " << b << " frame " << i;
            }
        }
        const MixPlace next = mixAdvance(loaded, c.frames);
        ASSERT_EQ(mixAdvance(view, c.frames).position, next.position);
        ended = mixEnded(loaded, context, next.position);
        ASSERT_EQ(mixEnded(view, context, next.position), ended);
        loaded.position = streamed.position = next.position;
        loaded.fraction = streamed.fraction = next.fraction;
        streamVoiceAdvance(*stream, StreamRead::Play, next.position, c.frames);
        ASSERT_LE(stream->residentBytes(), stream->resident() ? SIZE_MAX : windowBytes);
    }
    EXPECT_EQ(stream->missedFrames(), 0u);
}

const std::vector<StreamCase>& cases() {
    static const std::vector<StreamCase> rows = {
        {"fast path, stereo, to the end", 2, 100000, false, 1.0f, 0.0f, 110, 1024, kWindow},
        {"fast path, mono", 1, 60000, false, 1.0f, 0.0f, 70, 1000, kWindow},
        {"pitch 0.77", 2, 90000, false, 0.77f, 0.0f, 130, 1024, kWindow},
        {"pitch 1.3", 2, 90000, false, 1.3f, 0.0f, 80, 1024, kWindow},
        {"disparity +, pitch 1", 2, 70000, false, 1.0f, 0.05f, 80, 1024, kWindow},
        {"disparity -, pitch 0.77", 2, 70000, false, 0.77f, -0.08f, 110, 512, kWindow},
        {"loop across the wrap, fast path", 2, 30000, true, 1.0f, 0.0f, 100, 1024, kWindow},
        {"loop across the wrap, pitch 1.3", 1, 25000, true, 1.3f, 0.0f, 100, 1024, kWindow},
        // Its lagging side reads the end of the sample before the wrap.
        {"loop with disparity +, pitch 0.77",
         2,
         30000,
         true,
         0.77f,
         0.04f,
         120,
         1024,
         kWindow,
         {},
         2},
        {"loop with disparity -", 2, 30000, true, 1.0f, -0.04f, 120, 1024, kWindow, {}, 1},
        {"changes midway: pitch and disparity",
         2,
         80000,
         false,
         1.0f,
         0.0f,
         120,
         1024,
         kWindow,
         {{20, 0.77f, 0.0f}, {40, 1.3f, -0.05f}, {60, 1.0f, 0.03f}, {80, 1.0f, 0.0f}}},
        {"looping with changes midway",
         2,
         40000,
         true,
         1.3f,
         0.0f,
         150,
         1024,
         kWindow,
         {{30, 0.77f, 0.02f}, {70, 1.0f, 0.0f}}},
        // Short enough to be decoded whole before it starts: even its
        // first lap's lagging side reads the end.
        {"resident loop with disparity", 2, 9000, true, 0.77f, -0.03f, 60, 1024, kWindow},
        {"resident, played once", 1, 5000, false, 1.3f, 0.01f, 10, 1024, kWindow},
    };
    return rows;
}

TEST(StreamVoice, MixesAsTheLoadedSampleOnEveryRenderer) {
    for (MixIsa isa : availableRenderers())
        for (const StreamCase& c : cases())
            playBothWays(c, isa);
}

TEST(StreamVoice, LongSoundKeepsOnlyItsWindowInMemory) {
    // 200000 frames of stereo (800 KB) through a window of 10240 frames.
    StreamCase c{"long", 2, 200000, true, 1.0f, 0.0f, 400, 1024, kWindow};
    playBothWays(c, MixIsa::Scalar);
}

// Steps a streamed voice through buffers as the mixer would; the reads.
std::vector<StreamRead> stepStream(StreamBuffer& stream, MixVoice& v, unsigned frames,
                                   unsigned buffers, bool fillEach, bool* ended = nullptr) {
    const MixContext context{1.0f, 1.0f, kRate};
    std::vector<StreamRead> reads;
    for (unsigned b = 0; b < buffers; ++b) {
        if (fillEach) stream.fill(SIZE_MAX);
        MixVoice view = v;
        const StreamRead read = streamVoiceView(stream, view, context, frames);
        reads.push_back(read);
        MixPlace next{v.position, v.fraction};
        if (read != StreamRead::Wait) next = mixAdvance(view, frames);
        streamVoiceAdvance(stream, read, next.position, frames);
        v.position = next.position;
        v.fraction = next.fraction;
        if (read != StreamRead::Wait && mixEnded(view, context, next.position)) {
            if (ended) *ended = true;
            break;
        }
    }
    return reads;
}

TEST(StreamVoice, NotDecodedYetWaitsInPlaceAndCountsTheFrames) {
    FakeDecoderPlan plan;
    plan.frames = 50000;
    auto stream = StreamBuffer::create(std::make_unique<FakeDecoder>(plan), 50000, false, kWindow);
    ASSERT_TRUE(stream);
    MixVoice v = voiceOf({"", 2, 50000, false, 1.3f, 0.0f, 0, 0, kWindow}, nullptr);
    const auto reads = stepStream(*stream, v, 1024, 3, false);
    EXPECT_EQ(reads,
              (std::vector<StreamRead>{StreamRead::Wait, StreamRead::Wait, StreamRead::Wait}));
    EXPECT_EQ(v.position, 0u);
    EXPECT_EQ(stream->missedFrames(), 3u * 1024);
    // Once decoded, it goes on from where it waited.
    const auto more = stepStream(*stream, v, 1024, 2, true);
    EXPECT_EQ(more, (std::vector<StreamRead>{StreamRead::Play, StreamRead::Play}));
    EXPECT_EQ(v.position, 2u * 1331);
    EXPECT_EQ(stream->missedFrames(), 3u * 1024);
}

TEST(StreamVoice, WhatTheStreamNeverHoldsIsSilentAndMovesOn) {
    struct Row {
        const char* name;
        float pitch;
        float disparity;
    };
    const Row rows[] = {
        {"disparity further back than the window keeps", 1.0f, 0.5f},
        {"one buffer reads further ahead than the window", 20.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDecoderPlan plan;
        plan.frames = 400000;
        auto stream =
            StreamBuffer::create(std::make_unique<FakeDecoder>(plan), 400000, false, kWindow);
        MixVoice v =
            voiceOf({"", 2, 400000, false, row.pitch, row.disparity, 0, 0, kWindow}, nullptr);
        const auto reads = stepStream(*stream, v, 1024, 4, true);
        EXPECT_EQ(reads.back(), StreamRead::Silent);
        EXPECT_GT(v.position, 0u);
        EXPECT_GT(stream->missedFrames(), 0u);
    }
}

TEST(StreamVoice, FileThatEndsEarlyEndsTheSoundThere) {
    struct Row {
        const char* name;
        bool loop;
        bool rewindFails;
        uint64_t failAt;
        uint64_t expectEnd; // unrolled frame the sound plays to
    };
    const Row rows[] = {
        {"unreadable midway, played once", false, false, 33333, 33333},
        {"unreadable midway, looping", true, false, 33333, 33333},
        {"loop that cannot rewind", true, true, ~uint64_t{0}, 50000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDecoderPlan plan;
        plan.frames = 50000;
        plan.failAt = row.failAt;
        plan.rewindFails = row.rewindFails;
        auto stream =
            StreamBuffer::create(std::make_unique<FakeDecoder>(plan), 50000, row.loop, kWindow);
        MixVoice v = voiceOf({"", 2, 50000, row.loop, 1.0f, 0.0f, 0, 0, kWindow}, nullptr);
        bool ended = false;
        const auto reads = stepStream(*stream, v, 1000, 200, true, &ended);
        EXPECT_TRUE(ended);
        for (StreamRead r : reads)
            EXPECT_EQ(r, StreamRead::Play);
        EXPECT_EQ(stream->end(), row.expectEnd);
        // It ends in the buffer after the one that reached its last frame,
        // as a loaded sample of that length does.
        EXPECT_EQ(reads.size(), row.expectEnd / 1000 + 1);
    }
}

} // namespace
