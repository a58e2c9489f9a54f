// The tail of a cut sound, on every renderer: a sound that a stop, a stop
// that cuts a fade, a stop of everything or a destroyed sample ends plays
// its next n = round(0.004 * rate) frames on its own, the k-th at
// (1 - k / n) of its gains, without holding its track. Cut at every phase
// of a loud low sine, the output never steps by more than the sine's own
// largest step plus the tail's (amplitude / n); without the tail the cut
// stepped by up to the amplitude.

#include "mixing_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace mixing_run;

constexpr unsigned kTail = 192; // round(0.004 * 48000)
constexpr double kStep = 1.0;   // one 16-bit step
constexpr double kAmplitude = 0.9 * 32767;
// M_PI is POSIX's, not C++'s: mingw-w64 leaves it out in standard mode.
constexpr double kPi = 3.14159265358979323846;

// 100 Hz at 0.9 of full scale: one period is 480 frames, looped seamlessly.
std::vector<short> sine() {
    std::vector<short> w(480);
    for (unsigned i = 0; i < w.size(); ++i)
        w[i] = static_cast<short>(std::lround(kAmplitude * std::sin(2 * kPi * i / 480.0)));
    return w;
}

int largestStep(const std::vector<short>& out) {
    int step = 0;
    for (size_t i = 2; i < out.size(); ++i)
        step = std::max(step, std::abs(out[i] - out[i - 2])); // same side, next frame
    return step;
}

// The gain the tail's k-th frame (k from 1) is weighed by.
double fade(unsigned k) {
    return k >= kTail ? 0.0 : 1.0 - static_cast<double>(k) / kTail;
}

// A cut, made after the sound (id, of sample) has played: what each one
// does to the engine.
struct Cut {
    const char* name;
    std::function<void(Mixing&, unsigned sample, unsigned id)> cut;
};

const Cut kCuts[] = {
    {"soundStop", [](Mixing& m, unsigned, unsigned id) { m.engine.soundStop(id); }},
    {"soundStop of everything", [](Mixing& m, unsigned, unsigned) { m.engine.soundStop(); }},
    {"sampleDestroy", [](Mixing& m, unsigned s, unsigned) { m.engine.sampleDestroy(s); }},
};

TEST(MixerTail, TheKthFrameIsTheSoundsOwnAtOneMinusKOverN) {
    Mixing probe(MixIsa::Scalar);
    ASSERT_EQ(Mixer::tailFrames(kRate), kTail);
    EXPECT_EQ(Mixer::tailFrames(44100), 176u);
    EXPECT_EQ(Mixer::tailFrames(22050), 88u);
    // A counting sample (frame i holds i) shows which frame each side
    // reads; gains 1 and 0.5; the sound cut after frame 999.
    struct Shape {
        const char* name;
        float disparity;
        float pitch;
        // The sound's own value at output frame i on each side.
        std::function<double(double i)> left, right;
    };
    const Shape shapes[] = {
        {"pitch 1", 0.0f, 1.0f, [](double i) { return i; }, [](double i) { return 0.5 * i; }},
        {"pitch 0.5", 0.0f, 0.5f, [](double i) { return 0.5 * i; },
         [](double i) { return 0.25 * i; }},
        // The right side lags 48 frames (1 ms).
        {"a disparity", 0.001f, 1.0f, [](double i) { return i; },
         [](double i) { return 0.5 * (i - 48); }},
    };
    for (const Shape& shape : shapes)
        for (const Cut& c : kCuts)
            for (unsigned buffer : {64u, 192u, 1000u})
                for (MixIsa isa : availableRenderers()) {
                    SCOPED_TRACE(std::string(shape.name) + ", " + c.name + " on " +
                                 rendererName(isa) + ", buffers of " + std::to_string(buffer));
                    Mixing m(isa);
                    const unsigned s = m.store(counting(4000));
                    const unsigned id =
                        m.engine.soundPlay(s, 1, 0.5f, shape.disparity, shape.pitch);
                    m.render(1000, buffer);
                    c.cut(m, s, id);
                    EXPECT_EQ(m.engine.soundsPlaying(), 0u);
                    m.render(400, buffer);
                    for (unsigned k = 1; k <= kTail; ++k) {
                        const size_t i = 1000 + k - 1;
                        ASSERT_NEAR(m.left(i), shape.left(i) * fade(k), kStep) << "k " << k;
                        ASSERT_NEAR(m.right(i), shape.right(i) * fade(k), kStep) << "k " << k;
                    }
                    for (size_t i = 1000 + kTail; i < 1400; ++i)
                        ASSERT_EQ(m.left(i) | m.right(i), 0) << "frame " << i;
                    EXPECT_EQ(m.engine.mixer().tailsAlive(), 0u);
                }
}

// A stop that cuts a fade-out, and one that cuts a glide of the volumes:
// the tail starts from the gains reached and falls from there.
TEST(MixerTail, ACutFadeOrGlideFallsFromTheGainReached) {
    constexpr short kLevel = 20000;
    struct Row {
        const char* name;
        std::function<void(Mixing&, unsigned id)> change;
        double left, right; // the gains reached after 100 frames of the change
    };
    const Row rows[] = {
        {"a fade-out of 10 ms", [](Mixing& m, unsigned id) { m.engine.soundStop(id, 0.01f); },
         1 - 100.0 / 480, 0.5 * (1 - 100.0 / 480)},
        {"a glide to 0.2 and 1 over 10 ms",
         [](Mixing& m, unsigned id) { m.engine.soundUpdate(id, 0.2f, 1.0f, 0, 1, 0.01f); },
         1 - 0.8 * 100 / 480, 0.5 + 0.5 * 100 / 480},
    };
    for (const Row& row : rows)
        for (MixIsa isa : availableRenderers()) {
            SCOPED_TRACE(std::string(row.name) + " on " + rendererName(isa));
            Mixing m(isa);
            const unsigned s = m.store(std::vector<short>(64, kLevel));
            const unsigned id = m.engine.soundLoop(s, 1, 0.5f, 0, 1);
            m.render(100, 100);
            row.change(m, id);
            m.render(100, 50);
            EXPECT_TRUE(m.engine.soundStop(id));
            m.render(300, 100);
            for (unsigned k = 1; k <= kTail; ++k) {
                ASSERT_NEAR(m.left(199 + k), kLevel * row.left * fade(k), kStep) << k;
                ASSERT_NEAR(m.right(199 + k), kLevel * row.right * fade(k), kStep) << k;
            }
            for (size_t i = 200 + kTail; i < 500; ++i)
                ASSERT_EQ(m.left(i) | m.right(i), 0) << "frame " << i;
        }
}

TEST(MixerTail, ACutAtAnyPhaseStepsNoMoreThanTheSineAndTheTail) {
    const std::vector<short> wave = sine();
    int own = 0;
    for (size_t i = 0; i < wave.size(); ++i)
        own = std::max(own, std::abs(wave[(i + 1) % wave.size()] - wave[i]));
    const double bound = own + kAmplitude / kTail + kStep;
    std::vector<Cut> cuts(std::begin(kCuts), std::end(kCuts));
    cuts.push_back({"soundStop cutting a fade-out", [](Mixing& m, unsigned, unsigned id) {
                        m.engine.soundStop(id, 0.05f);
                        m.render(37, 64);
                        m.engine.soundStop(id);
                    }});
    // What "destroy" does before it closes the stream.
    cuts.push_back(
        {"the masters fading out", [](Mixing& m, unsigned, unsigned) { m.master(0, 0, 0.004f); }});
    for (MixIsa isa : availableRenderers())
        for (const Cut& c : cuts)
            for (unsigned phase = 0; phase < 480; ++phase) {
                Mixing m(isa);
                const unsigned s = m.store(wave);
                const unsigned id = m.engine.soundLoop(s, 1, 1, 0, 1);
                m.render(480 + phase, 256);
                c.cut(m, s, id);
                m.render(300, 256);
                const int step = largestStep(m.out);
                ASSERT_LE(step, bound)
                    << c.name << " at phase " << phase << " on " << rendererName(isa);
                // Silent once the tail is over.
                for (size_t i = m.out.size() - 2 * 60; i < m.out.size(); ++i)
                    ASSERT_EQ(m.out[i], 0) << c.name << " at phase " << phase;
            }
}

// The track is free at once, as before: soundActive, the id and the next
// sound on the track are as without tails, and that sound plays beside the
// tail.
TEST(MixerTail, ATailHoldsNoTrack) {
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(rendererName(isa));
        Mixing m(isa);
        const unsigned s = m.store(std::vector<short>(64, 10000));
        const unsigned other = m.store(std::vector<short>(64, 1000));
        const unsigned id = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(100, 100);
        const uint64_t handle = m.engine.soundHandle(id);
        EXPECT_TRUE(m.engine.soundStop(id));
        EXPECT_FALSE(m.engine.soundStop(id));
        EXPECT_EQ(m.engine.soundsPlaying(), 0u);
        EXPECT_EQ(m.engine.soundLoop(other, 1, 1, 0, 1), id);
        EXPECT_EQ(m.engine.soundsPlaying(), 1u);
        EXPECT_NE(m.engine.soundHandle(id), handle);
        const SoundRef old(id, static_cast<uint32_t>(handle >> 32));
        EXPECT_FALSE(m.engine.soundUpdate(old, 1, 1, 0, 1));
        m.render(300, 100);
        for (unsigned k = 1; k <= kTail; ++k)
            ASSERT_NEAR(m.left(99 + k), 1000 + 10000 * fade(k), kStep) << k;
        EXPECT_EQ(m.left(299), 1000);
        EXPECT_EQ(m.engine.mixer().tailsAlive(), 0u);
        // Every track can play while the tails of four cut sounds fade.
        for (unsigned t = 0; t < 3; ++t)
            m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(10, 10);
        m.engine.soundStop();
        for (unsigned t = 1; t <= 4; ++t)
            EXPECT_EQ(m.engine.soundLoop(other, 0, 0, 0, 1), t);
        m.render(10, 10);
        EXPECT_EQ(m.engine.mixer().tailsAlive(), 4u);
        EXPECT_EQ(m.engine.soundsPlaying(), 4u);
    }
}

// What the last buffer mixed, which "destroy" asks before it fades the
// output: a sound cut since then still counts (its tail is to start), as
// its tail does while it plays; nothing once the tail is over.
TEST(MixerTail, TheLastBufferCountsTheCutSoundUntilItsTailIsOver) {
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(rendererName(isa));
        Mixing m(isa);
        const unsigned s = m.store(std::vector<short>(64, 10000));
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 0u);
        const unsigned a = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(100, 100);
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 2u);
        m.engine.soundStop(a);
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 2u);
        m.render(100, 100); // the other sound, and the tail
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 2u);
        m.render(200, 100); // the tail is over after 192 frames
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 1u);
        m.engine.soundStop();
        EXPECT_EQ(m.engine.soundsPlaying(), 0u);
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 1u);
        m.render(100, 100); // its tail alone
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 1u);
        m.render(300, 100);
        EXPECT_EQ(m.engine.mixer().voicesHeard(), 0u);
    }
}

// A sound cut within 4 ms of its end ends there, as it would have; one
// that ends by itself leaves no tail at all; a paused one has nothing to
// fade.
TEST(MixerTail, ASoundEndsWhereItWouldHaveEnded) {
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(rendererName(isa));
        Mixing m(isa);
        const unsigned s = m.store(std::vector<short>(1000, 10000));
        const unsigned cut = m.engine.soundPlay(s, 1, 1, 0, 1);
        m.render(950, 50);
        m.engine.soundStop(cut);
        m.render(200, 50);
        for (unsigned k = 1; k <= 50; ++k)
            ASSERT_NEAR(m.left(949 + k), 10000 * fade(k), kStep) << k;
        for (size_t i = 1000; i < 1150; ++i)
            ASSERT_EQ(m.left(i), 0) << i;
        EXPECT_EQ(m.engine.mixer().tailsAlive(), 0u);

        const unsigned ended = m.engine.soundPlay(s, 1, 1, 0, 1);
        m.render(1200, 50);
        EXPECT_FALSE(m.engine.soundStop(ended));
        m.render(200, 50);
        EXPECT_EQ(m.left(1150 + 999), 10000);
        for (size_t i = 1150 + 1000; i < m.out.size() / 2; ++i)
            ASSERT_EQ(m.left(i), 0) << i;

        const unsigned paused = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(100, 100);
        m.engine.soundPause(paused, 0);
        m.render(100, 100);
        m.engine.soundStop(paused);
        const size_t from = m.out.size() / 2;
        m.render(300, 100);
        for (size_t i = from - 100; i < m.out.size() / 2; ++i)
            ASSERT_EQ(m.left(i), 0) << i;
    }
}

// A sample destroyed while tails of it play stays readable until they are
// over (AddressSanitizer watches the reads), then it is freed.
TEST(MixerTail, ADestroyedSampleLivesUntilItsTailsEnd) {
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(rendererName(isa));
        Mixing m(isa);
        const unsigned s = m.store(std::vector<short>(64, 10000));
        const unsigned a = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.engine.soundLoop(s, 0.5f, 0.5f, 0, 1);
        m.render(100, 50);
        m.engine.soundStop(a); // a tail of it plays, another sound still holds it
        m.render(50, 50);
        EXPECT_TRUE(m.engine.sampleDestroy(s));
        EXPECT_EQ(m.engine.sample(s), nullptr);
        EXPECT_EQ(m.engine.samples().freed(), 0u);
        m.render(100, 50);
        m.engine.samples().freeDeferred();
        EXPECT_EQ(m.engine.samples().freed(), 0u);
        m.render(100, 50);
        m.engine.samples().freeDeferred();
        EXPECT_EQ(m.engine.samples().freed(), 1u);
        for (unsigned k = 1; k <= kTail; ++k) {
            // a's tail from frame 100, the other's from frame 150.
            const double a = k + 50 <= kTail ? 10000 * fade(k + 50) : 0.0;
            ASSERT_NEAR(m.left(149 + k), a + 5000 * fade(k), kStep) << k;
        }
    }
}

// With every slot taken, a new cut takes the oldest tail's slot: that one,
// the quietest, ends.
TEST(MixerTail, TheOldestTailGivesWayWhenEverySlotPlays) {
    Mixing m(MixIsa::Scalar); // four tracks, so four slots
    const unsigned s = m.store(std::vector<short>(64, 1000));
    for (unsigned cut = 1; cut <= 5; ++cut) {
        const unsigned id = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(10, 10);
        m.engine.soundStop(id);
        m.render(10, 10);
        EXPECT_EQ(m.engine.mixer().tailsAlive(), std::min(cut, 4u));
    }
    // The five tails started at frames 10, 30, 50, 70, 90: at frame 90
    // the first has given way.
    double sum = 0;
    for (unsigned first : {30u, 50u, 70u, 90u})
        sum += 1000 * fade(90 - first + 1);
    EXPECT_NEAR(m.left(90), sum, 2 * kStep);
}

} // namespace
