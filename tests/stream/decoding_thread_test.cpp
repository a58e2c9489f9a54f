// The decoding thread keeping streams filled while another thread mixes
// them as the mixer does: what is played is what a loaded sample gives at
// the same position, a slow file misses frames alone, and streams can be
// dropped while they are being filled. Meant to run under TSan as well.

#include "mix/stream_voice.h"
#include "stream/decoding_thread.h"
#include "support/fake_decoder.h"
#include "support/host_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;

struct Played {
    FakeDecoderPlan plan;
    bool loop;
    float pitch;
    float disparity;
    StreamBuffer::Window window;
    std::vector<int16_t> whole;
    std::shared_ptr<StreamBuffer> stream;
    MixVoice voice{};
    unsigned playedBuffers = 0;
    bool ended = false;
};

std::unique_ptr<Played> start(const FakeDecoderPlan& plan, bool loop, float pitch, float disparity,
                              StreamBuffer::Window window) {
    auto p = std::make_unique<Played>();
    p->plan = plan;
    p->loop = loop;
    p->pitch = pitch;
    p->disparity = disparity;
    p->window = window;
    p->whole = fakeWhole(plan);
    p->stream = StreamBuffer::create(std::make_unique<FakeDecoder>(plan),
                                     static_cast<uint32_t>(plan.frames), loop, window);
    // As a sound is started: its first window decoded before the mixer
    // sees it.
    p->stream->fill(SIZE_MAX);
    p->voice.length = static_cast<uint32_t>(plan.frames);
    p->voice.channels = plan.channels;
    p->voice.volumeLeft = 0.9f;
    p->voice.volumeRight = 0.8f;
    p->voice.pitch = pitch;
    p->voice.disparity = disparity;
    p->voice.looping = loop;
    return p;
}

// One buffer of the sound as the mixer plays it, checked against the
// loaded sample at the same position.
void mixOne(Played& p, unsigned frames) {
    const MixContext context{1.0f, 1.0f, kRate};
    MixVoice view = p.voice;
    const StreamRead read = streamVoiceView(*p.stream, view, context, frames);
    MixPlace next{p.voice.position, p.voice.fraction};
    if (read == StreamRead::Play) {
        MixVoice loaded = view;
        loaded.data = reinterpret_cast<const unsigned char*>(p.whole.data());
        std::vector<short> a(2 * frames), b(2 * frames);
        mixRenderScalar(&view, 1, context, a.data(), frames);
        mixRenderScalar(&loaded, 1, context, b.data(), frames);
        // On its first lap a streamed loop's lagging side has no end of
        // the sample to read yet (see stream_voice_test.cpp).
        const int32_t shift = mixDisparityShift(kRate, p.disparity);
        const bool firstLapTail = p.loop && !p.stream->resident() &&
                                  p.stream->consumed() < static_cast<uint64_t>(std::abs(shift));
        if (!firstLapTail) {
            ASSERT_EQ(a, b) << "at position " << p.voice.position;
        }
        ++p.playedBuffers;
    }
    if (read != StreamRead::Wait) {
        next = mixAdvance(view, frames);
        p.ended = mixEnded(view, context, next.position);
    }
    streamVoiceAdvance(*p.stream, read, next.position, frames);
    p.voice.position = next.position;
    p.voice.fraction = next.fraction;
}

TEST(DecodingThread, KeepsStreamsFilledWhileTheyAreMixed) {
    const StreamBuffer::Window window{8192, 2048};
    std::vector<std::unique_ptr<Played>> sounds;
    FakeDecoderPlan plan;
    plan.frames = 120000;
    sounds.push_back(start(plan, false, 1.0f, 0.0f, window));
    sounds.push_back(start(plan, false, 1.3f, -0.02f, window));
    plan.frames = 30000;
    plan.channels = 1;
    sounds.push_back(start(plan, true, 0.77f, 0.0f, window));
    sounds.push_back(start(plan, true, 1.0f, 0.01f, window));

    DecodingThread thread(DecodingThread::Pace{});
    for (auto& s : sounds)
        thread.add(s->stream);
    EXPECT_EQ(thread.streams(), sounds.size());
    // Faster than real time (a buffer of 512 frames each half
    // millisecond), so the thread is pressed; waits are allowed, wrong
    // frames are not. 400 buffers at least, and on until every sound has
    // played 100: on a busy machine the thread may get to run only now and
    // then, and the sounds then wait longer.
    const auto playedEnough = [&] {
        for (auto& s : sounds)
            if (s->playedBuffers <= 100u) return false;
        return true;
    };
    bool removed = false;
    for (unsigned b = 0; b < 400 || !playedEnough(); ++b) {
        ASSERT_LT(b, 100000u) << "the sounds never played 100 buffers each";
        for (auto& s : sounds) {
            if (s->ended) continue;
            mixOne(*s, 512);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_LE(s->stream->residentBytes(),
                      (window.ahead + window.behind) * 2 * s->plan.channels + 64 * 1024);
        }
        if (!removed && b >= 200 && sounds[3]->playedBuffers > 100u) {
            // Dropped while it may be being filled: the mixer's own share
            // keeps it alive here, and it is no longer filled.
            thread.remove(sounds[3]->stream.get());
            EXPECT_EQ(thread.streams(), sounds.size() - 1);
            removed = true;
        }
        host_system::pause(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(removed);
    EXPECT_TRUE(sounds[2]->stream->decoded() > 30000) << "the loop was decoded round again";
}

TEST(DecodingThread, SlowFileMissesFramesAloneAndGoesOnWhereTheDecoderIs) {
    // Mixed in real time: 512 frames each 23 ms. The slow file's reads
    // take 300 ms each, far slower than it plays; the other's window
    // lasts 0.74 s, longer than any read it waits behind.
    const StreamBuffer::Window window{16384, 2048};
    FakeDecoderPlan quick;
    quick.frames = 200000;
    FakeDecoderPlan slow = quick;
    slow.readTime = std::chrono::milliseconds(300);
    auto fine = start(quick, false, 1.0f, 0.0f, window);
    auto held = start(slow, true, 1.0f, 0.0f, window);
    held->stream = StreamBuffer::create(std::make_unique<FakeDecoder>(slow), 200000, true, window);
    {
        DecodingThread thread(DecodingThread::Pace{});
        thread.add(fine->stream);
        thread.add(held->stream);
        const auto period = std::chrono::microseconds(512 * 1000000ull / kRate);
        auto next = std::chrono::steady_clock::now();
        for (unsigned b = 0; b < 90; ++b) {
            mixOne(*fine, 512);
            mixOne(*held, 512);
            if (::testing::Test::HasFatalFailure()) return;
            next += period;
            std::this_thread::sleep_until(next);
        }
        // Destroyed while a slow read is under way: it waits for that
        // read, then the thread ends.
    }
    EXPECT_EQ(fine->stream->missedFrames(), 0u);
    EXPECT_GT(held->stream->missedFrames(), 0u);
    EXPECT_GT(held->playedBuffers, 0u);
    EXPECT_LE(held->voice.position, held->stream->decoded());
}

} // namespace
