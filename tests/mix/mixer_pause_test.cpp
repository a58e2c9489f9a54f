// Pausing and resuming on the mixer, on every renderer: a counting sample
// (frame k holds k) shows that a resumed sound goes on from exactly the
// frame after the last one its fade-out played, none lost or repeated; the
// position holds while paused; a paused sound keeps its track and counts
// as playing; an update while paused waits for the resume.

#include "mixing_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace mixing_run;

constexpr double kStep = 1.0 + 1e-6;

// Checks frames [from, to) of both sides against want(i).
template <class Want>
void expectFrames(const Mixing& m, size_t from, size_t to, Want want, const std::string& what) {
    int bad = 0;
    for (size_t i = from; i < to && bad < 5; ++i) {
        const double w = want(i);
        if (std::fabs(m.left(i) - w) > kStep || std::fabs(m.right(i) - w) > kStep) {
            ADD_FAILURE() << what << ", frame " << i << ": " << m.left(i) << ", " << m.right(i)
                          << " against " << w;
            ++bad;
        }
    }
}

TEST(MixerPause, AResumedSoundGoesOnFromWhereItsFadeEnded) {
    // fade out and in, in frames (0: an immediate edge); pause after 100
    // frames, resume 300 frames later.
    for (unsigned fade : {0u, 1u, 48u, 240u})
        for (unsigned buffer : {50u, 100u, 1024u})
            for (MixIsa isa : availableRenderers()) {
                const std::string what = std::string(rendererName(isa)) + ", fade " +
                                         std::to_string(fade) + ", buffers of " +
                                         std::to_string(buffer);
                Mixing m(isa);
                const unsigned s = m.store(counting(20000));
                const unsigned id = m.engine.soundPlay(s, 1, 1, 0, 1);
                m.render(100, 100);
                const float seconds = static_cast<float>(fade) / kRate;
                ASSERT_TRUE(m.engine.soundPause(id, seconds)) << what;
                EXPECT_FALSE(m.engine.soundPause(id, seconds)) << what; // already pausing
                m.render(fade + 300, buffer);
                // Held where the fade-out ended, and still playing.
                const uint32_t held = m.engine.tracks().position(id - 1);
                EXPECT_EQ(held, 100 + fade) << what;
                EXPECT_EQ(m.engine.soundsPlaying(), 1u) << what;
                m.render(buffer, buffer);
                EXPECT_EQ(m.engine.tracks().position(id - 1), held) << what;
                ASSERT_TRUE(m.engine.soundResume(id, seconds)) << what;
                EXPECT_FALSE(m.engine.soundResume(id, seconds)) << what;
                const size_t resumed = m.out.size() / 2;
                m.render(fade + 300, buffer);
                const double n = fade ? fade : 1;
                expectFrames(
                    m, 0, 100, [](size_t i) { return double(i); }, what);
                expectFrames(
                    m, 100, 100 + fade,
                    [&](size_t i) { return double(i) * line(1, 0, double(i - 99), n); }, what);
                expectFrames(
                    m, 100 + fade, resumed, [](size_t) { return 0.0; }, what);
                expectFrames(
                    m, resumed, m.out.size() / 2,
                    [&](size_t i) {
                        const double j = double(i - resumed);
                        return (held + j) * (fade ? line(0, 1, j + 1, n) : 1.0);
                    },
                    what);
            }
}

TEST(MixerPause, AnImmediatePauseAndResumeLeaveTheSoundBitForBit) {
    for (MixIsa isa : availableRenderers()) {
        Mixing paused(isa), plain(isa);
        for (Mixing* m : {&paused, &plain}) {
            const unsigned s = m->store(counting(4000));
            const unsigned id = m->engine.soundLoop(s, 0.5f, 0.25f, 0.001f, 0.75f);
            m->render(300, 100);
            if (m == &paused) {
                m->engine.soundPause(id, 0);
                m->render(500, 100);
                m->engine.soundResume(id, 0);
            }
            m->render(600, 100);
        }
        std::vector<short> heard(paused.out.begin(), paused.out.begin() + 600);
        heard.insert(heard.end(), paused.out.begin() + 1600, paused.out.end());
        EXPECT_EQ(heard, plain.out) << rendererName(isa);
        for (size_t i = 300; i < 800; ++i)
            ASSERT_EQ(paused.left(i), 0) << i;
    }
}

TEST(MixerPause, AnUpdateWhilePausedGlidesOnceTheSoundPlays) {
    for (MixIsa isa : availableRenderers()) {
        Mixing m(isa);
        const unsigned s = m.store(std::vector<short>(64, 20000));
        const unsigned id = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(100, 100);
        m.engine.soundPause(id, 0);
        m.render(100, 100);
        EXPECT_TRUE(m.engine.soundUpdate(id, 0.5f, 0.5f, 0, 1, 0.01f)); // 480 frames
        m.render(1000, 100);
        m.engine.soundResume(id, 0);
        m.render(600, 100);
        expectFrames(
            m, 200, 1200, [](size_t) { return 0.0; }, rendererName(isa));
        expectFrames(
            m, 1200, 1800, [](size_t i) { return 20000 * line(1, 0.5, double(i - 1199), 480); },
            rendererName(isa));
    }
}

TEST(MixerPause, PausingAllAndResumingAllTakeEverySound) {
    Mixing m(MixIsa::Scalar);
    const unsigned s = m.store(std::vector<short>(64, 1000));
    const unsigned a = m.engine.soundLoop(s, 1, 1, 0, 1);
    const unsigned b = m.engine.soundLoop(s, 2, 2, 0, 1);
    m.render(64, 64);
    m.engine.soundPause(0.001f);
    m.render(100, 100);
    EXPECT_EQ(m.engine.soundsPlaying(), 2u);
    EXPECT_FALSE(m.engine.soundPause(a, 0)); // paused already
    EXPECT_TRUE(m.engine.soundResume(b, 0));
    m.render(10, 10);
    EXPECT_EQ(m.left(m.out.size() / 2 - 1), 2000);
    m.engine.soundResume(0.0f);
    m.render(10, 10);
    EXPECT_EQ(m.left(m.out.size() / 2 - 1), 3000);
}

// A paused sound ends at once with a stop, fade or not, and its track is
// free; a stop on a paused sound's fade-in cuts it too.
TEST(MixerPause, AStopEndsAPausedSoundAtOnce) {
    for (float fade : {0.0f, 0.01f}) {
        Mixing m(MixIsa::Scalar);
        const unsigned s = m.store(std::vector<short>(64, 1000));
        const unsigned id = m.engine.soundLoop(s, 1, 1, 0, 1);
        m.render(64, 64);
        m.engine.soundPause(id, 0.001f);
        m.render(100, 100);
        EXPECT_TRUE(m.engine.soundStop(id, fade));
        EXPECT_EQ(m.engine.soundsPlaying(), 0u);
        EXPECT_FALSE(m.engine.soundResume(id, 0));
    }
}

} // namespace
