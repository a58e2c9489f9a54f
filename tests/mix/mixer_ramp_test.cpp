// Ramps and fades on the mixer: each shape (a glide of the volumes, pitch
// and disparity, a fade-in, a fade-out that ends the sound, the masters'
// glide, a ramp replaced midway) against its formula, frame by frame, on
// every renderer; and every renderer writes the same bits as the reference
// one. A constant level shows a gain's shape; a counting sample (frame k
// holds k) shows where a glide reads.

#include "mixing_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mixing_run;

// A case renders on a run (in buffers of the given size) and says what
// frame i of the output should be on each side; frames are checked from
// `from` on, within one 16-bit step.
struct RampCase {
    const char* name;
    std::function<void(Mixing&, unsigned buffer)> play;
    std::function<double(size_t i)> left;
    std::function<double(size_t i)> right;
    size_t from = 0;
};

constexpr short kLevel = 20000;
// 480 frames: 10 ms.
constexpr float kTen = 0.01f;
constexpr double kN = 480;

// The constant level stored as a sample; its id.
unsigned level(Mixing& r) {
    return r.store(std::vector<short>(64, kLevel));
}

// The level looped at these volumes and pitch and mixed 100 frames steady,
// in buffers of 100; its sound. Most ramps start from there.
unsigned steadyLoop(Mixing& r, float left, float right, float pitch = 1) {
    const unsigned id = r.engine.soundLoop(level(r), left, right, 0, pitch);
    r.render(100, 100);
    return id;
}

// The counting sample played at pitch 1 and mixed `frames` frames steady,
// in buffers of 100; its sound.
unsigned steadyCount(Mixing& r, unsigned frames) {
    const unsigned id = r.engine.soundPlay(r.store(counting(4000)), 1.0f, 1.0f, 0, 1);
    r.render(frames, 100);
    return id;
}

// What a side of the level at gain hears when its volume glides from
// `from` to `to` over 10 ms from frame 100 on.
std::function<double(size_t)> glideAt100(double gain, double from, double to) {
    return [=](size_t i) {
        return i < 100 ? kLevel * gain * from : kLevel * gain * line(from, to, i - 99, kN);
    };
}

std::vector<RampCase> cases() {
    std::vector<RampCase> c;
    // The ramps start at the first frame of the next buffer: each case
    // first renders 100 frames steady, so frame 100 + k - 1 is the k-th.
    c.push_back({"volumes glide 1 to 0.5 and 0.25 to 1",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyLoop(r, 1.0f, 0.25f);
                     r.engine.soundUpdate(id, 0.5f, 1.0f, 0, 1, kTen);
                     r.render(700, b);
                 },
                 glideAt100(1, 1, 0.5), glideAt100(1, 0.25, 1)});
    c.push_back({"a glide at pitch 0.5 (the interpolating routes)",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyLoop(r, 1.0f, 1.0f, 0.5f);
                     r.engine.soundUpdate(id, 0.0f, 0.5f, 0, 0.5f, kTen);
                     r.render(700, b);
                 },
                 glideAt100(1, 1, 0), glideAt100(1, 1, 0.5)});
    // Both sides fall 1 to 0 from frame 100; at frame 300 a second ramp
    // (240 frames) or an update without one takes over.
    const auto replaced = [](double to) {
        return [to](size_t i) {
            if (i < 100) return double(kLevel);
            if (i < 300) return kLevel * line(1, 0, i - 99, kN);
            return kLevel * line(line(1, 0, 200, kN), to, i - 299, 240);
        };
    };
    c.push_back({"a ramp replaced midway starts from the value reached",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyLoop(r, 1.0f, 1.0f);
                     r.engine.soundUpdate(id, 0.0f, 0.0f, 0, 1, kTen);
                     r.render(200, b);
                     r.engine.soundUpdate(id, 1.0f, 0.5f, 0, 1, 0.005f); // 240 frames
                     r.render(500, b);
                 },
                 replaced(1), replaced(0.5)});
    const auto cut = [](size_t i) {
        if (i < 100) return double(kLevel);
        if (i < 300) return kLevel * line(1, 0, i - 99, kN);
        return kLevel * 0.75;
    };
    c.push_back({"an update without a ramp ends a ramp under way at once",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyLoop(r, 1.0f, 1.0f);
                     r.engine.soundUpdate(id, 0.0f, 0.0f, 0, 1, kTen);
                     r.render(200, b);
                     r.engine.soundUpdate(id, 0.75f, 0.75f, 0, 1);
                     r.render(300, b);
                 },
                 cut, cut});
    c.push_back({"a fade-in rises from silence",
                 [](Mixing& r, unsigned b) {
                     r.engine.soundLoop(level(r), 1.0f, 0.5f, 0, 1, kTen);
                     r.render(700, b);
                 },
                 [](size_t i) { return kLevel * line(0, 1, i + 1, kN); },
                 [](size_t i) { return kLevel * 0.5 * line(0, 1, i + 1, kN); }});
    c.push_back({"a fade-out falls to silence, then the sound ends",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyLoop(r, 0.5f, 1.0f);
                     r.engine.soundStop(id, kTen);
                     r.render(700, b);
                 },
                 glideAt100(0.5, 1, 0), glideAt100(1, 1, 0)});
    const auto fadeInCut = [](size_t i) {
        return i < 240 ? kLevel * line(0, 1, i + 1, kN) : kLevel * line(0.5, 0, i - 239, 240);
    };
    c.push_back({"a stop fade during a fade-in falls from the level reached",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = r.engine.soundLoop(level(r), 1.0f, 1.0f, 0, 1, kTen);
                     r.render(240, b);
                     r.engine.soundStop(id, 0.005f);
                     r.render(500, b);
                 },
                 fadeInCut, fadeInCut});
    c.push_back({"the masters glide, and a second glide starts where the first got",
                 [](Mixing& r, unsigned b) {
                     steadyLoop(r, 1.0f, 0.5f);
                     r.master(0.0f, 2.0f, kTen);
                     r.render(240, b);
                     r.master(1.0f, 1.0f, kTen);
                     r.render(600, b);
                 },
                 [](size_t i) {
                     if (i < 100) return double(kLevel);
                     if (i < 340) return kLevel * line(1, 0, i - 99, kN);
                     return kLevel * line(0.5, 1, i - 339, kN);
                 },
                 [](size_t i) {
                     if (i < 100) return kLevel * 0.5;
                     if (i < 340) return kLevel * 0.5 * line(1, 2, i - 99, kN);
                     return kLevel * 0.5 * line(1.5, 1, i - 339, kN);
                 }});
    // Frame k holds k: the output is the read position. The pitch of the
    // k-th ramp frame moves the position to the next frame.
    const auto pitchSum = [](size_t i) {
        if (i <= 100) return double(i);
        double at = 100;
        for (size_t k = 1; k < i - 99; ++k)
            at += line(1, 2, k, kN);
        return at;
    };
    c.push_back({"the pitch glides 1 to 2: the position follows the sum of the pitches",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = steadyCount(r, 100);
                     r.engine.soundUpdate(id, 1.0f, 1.0f, 0, 2.0f, kTen);
                     r.render(700, b);
                 },
                 pitchSum, pitchSum});
    // A change made before the mixer's first buffer of the sound glides
    // from the values the sound was started with, from its first frame
    // (it used to take the new values at once).
    c.push_back({"an update right after the start glides from the start's volumes",
                 [](Mixing& r, unsigned b) {
                     const unsigned id = r.engine.soundLoop(level(r), 0.0f, 0.5f, 0, 1);
                     r.engine.soundUpdate(id, 1.0f, 0.0f, 0, 1, kTen);
                     r.render(700, b);
                 },
                 [](size_t i) { return kLevel * line(0, 1, i + 1, kN); },
                 [](size_t i) { return kLevel * line(0.5, 0, i + 1, kN); }});
    const auto pitchSumFromStart = [](size_t i) {
        double at = 0;
        for (size_t k = 1; k <= i; ++k)
            at += line(1, 2, k, kN);
        return at;
    };
    c.push_back({"a pitch glide asked right after the start starts at pitch 1",
                 [](Mixing& r, unsigned b) {
                     const unsigned id =
                         r.engine.soundPlay(r.store(counting(4000)), 1.0f, 1.0f, 0, 1);
                     r.engine.soundUpdate(id, 1.0f, 1.0f, 0, 2.0f, 0.001f);
                     r.engine.soundUpdate(id, 1.0f, 1.0f, 0, 2.0f, kTen);
                     r.render(700, b);
                 },
                 pitchSumFromStart, pitchSumFromStart});
    // 0.005 s at 48000 is a delay of 240 frames, reached by sliding.
    c.push_back(
        {"a disparity glide slides the right side's delay",
         [](Mixing& r, unsigned b) {
             const unsigned id = steadyCount(r, 1000);
             r.engine.soundUpdate(id, 1.0f, 1.0f, 0.005f, 1, kTen);
             r.render(700, b);
         },
         [](size_t i) { return double(i); },
         [](size_t i) { return i < 1000 ? double(i) : double(i) - line(0, 240, i - 999, kN); }});
    return c;
}

// One 16-bit step, and the rounding of the formula's own arithmetic.
constexpr double kStep = 1.0 + 1e-6;

TEST(MixerRamps, EachShapeFollowsItsFormula) {
    for (const RampCase& c : cases())
        for (unsigned buffer : {64u, 250u, 1024u})
            for (MixIsa isa : availableRenderers()) {
                SCOPED_TRACE(std::string(c.name) + " on " + rendererName(isa) + ", buffers of " +
                             std::to_string(buffer));
                Mixing run(isa);
                c.play(run, buffer);
                int bad = 0;
                for (size_t i = c.from; i < run.out.size() / 2 && bad < 5; ++i) {
                    const double l = c.left(i), r = c.right(i);
                    if (std::fabs(run.left(i) - l) > kStep || std::fabs(run.right(i) - r) > kStep) {
                        ADD_FAILURE() << "frame " << i << ": " << run.left(i) << ", "
                                      << run.right(i) << " against " << l << ", " << r;
                        ++bad;
                    }
                }
            }
}

TEST(MixerRamps, EveryRendererWritesTheReferenceBits) {
    for (const RampCase& c : cases())
        for (unsigned buffer : {64u, 250u, 1024u}) {
            Mixing reference(MixIsa::Scalar);
            c.play(reference, buffer);
            for (MixIsa isa : availableRenderers()) {
                SCOPED_TRACE(std::string(c.name) + " on " + rendererName(isa));
                Mixing run(isa);
                c.play(run, buffer);
                EXPECT_EQ(run.out, reference.out);
            }
        }
}

// A ramped voice through every route of the vector renderers, its gains
// formed on the lanes: the reference bits, whichever factor of the gains
// moves. Noise, so that every frame and side differs.
struct RouteRow {
    const char* name;
    uint16_t channels;
    unsigned frames; // of the sample
    float pitch;
    float disparity;
    float masterLeft, masterRight;
    // Started with this fade-in (0: none), then after 300 frames updated to
    // these volumes over 10 ms, then after 300 more stopped with this fade.
    float fadeIn;
    float left0, right0, left1, right1;
    float fadeOut;
};

std::vector<short> noise(size_t n, uint32_t seed) {
    std::vector<short> w(n);
    for (short& x : w) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<short>(static_cast<int>(seed >> 16) % 20000 - 10000);
    }
    return w;
}

const RouteRow kRouteRows[] = {
    {"mono at pitch 1, both volumes alike", 1, 4000, 1, 0, 1, 1, 0, 0.5f, 0.5f, 0.25f, 0.25f, 0},
    {"stereo at pitch 1, one side glides", 2, 4000, 1, 0, 1, 1, 0, 0.5f, 0.8f, 0.5f, 0.2f, 0},
    {"mono with a disparity, the sides apart", 1, 4000, 1, 0.003f, 1, 1, 0, 0.9f, 0.1f, 0.2f, 0.7f,
     0.004f},
    {"mono at pitch 0.77, a glide inside a fade-in", 1, 4000, 0.77f, 0, 1, 1, 0.02f, 0.5f, 0.5f,
     1.0f, 0.3f, 0.005f},
    {"stereo at pitch 0.77 with a disparity (masked)", 2, 4000, 0.77f, -0.002f, 1, 1, 0.005f, 0.6f,
     0.6f, 0.1f, 0.9f, 0.01f},
    {"a short loop at pitch 0.77 (laps)", 1, 300, 0.77f, 0.001f, 1, 1, 0.01f, 1.0f, 0.5f, 0.5f,
     1.0f, 0.003f},
    {"pitch 1.3, masters of 0.5 and 0.7", 1, 4000, 1.3f, 0, 0.5f, 0.7f, 0.004f, 0.4f, 0.4f, 0.8f,
     0.8f, 0.002f},
    {"a side held at -0 while the other glides", 1, 4000, 1, 0, 1, 1, 0.003f, -0.0f, 0.5f, -0.0f,
     1.0f, 0.004f},
    {"fades alone at volumes of 1", 1, 4000, 0.77f, 0, 1, 1, 0.01f, 1, 1, 1, 1, 0.01f},
};

TEST(MixerRamps, EveryRouteWeighsARampedVoiceAsTheReference) {
    for (const RouteRow& row : kRouteRows)
        for (unsigned buffer : {64u, 250u, 1024u}) {
            auto play = [&](Mixing& m) {
                m.context.masterLeft = row.masterLeft;
                m.context.masterRight = row.masterRight;
                const unsigned s =
                    m.store(noise(size_t{row.frames} * row.channels, row.frames), row.channels);
                const unsigned id = m.engine.soundLoop(s, row.left0, row.right0, row.disparity,
                                                       row.pitch, row.fadeIn);
                m.render(300, buffer);
                m.engine.soundUpdate(id, row.left1, row.right1, row.disparity, row.pitch, kTen);
                m.render(300, buffer);
                m.engine.soundStop(id, row.fadeOut);
                m.render(1200, buffer);
            };
            Mixing reference(MixIsa::Scalar);
            play(reference);
            for (MixIsa isa : availableRenderers()) {
                SCOPED_TRACE(std::string(row.name) + " on " + rendererName(isa) + ", buffers of " +
                             std::to_string(buffer));
                Mixing run(isa);
                play(run);
                EXPECT_EQ(run.out, reference.out);
            }
        }
}

// A fade-out holds the track, counted as playing, until its last frame;
// then the track is free for the next sound.
TEST(MixerRamps, AFadingSoundHoldsItsTrackUntilItIsSilent) {
    Mixing run(MixIsa::Scalar);
    const unsigned s = level(run);
    const unsigned id = run.engine.soundLoop(s, 1, 1, 0, 1);
    run.render(64, 64);
    EXPECT_TRUE(run.engine.soundStop(id, kTen));
    run.render(479, 479);
    EXPECT_EQ(run.engine.soundsPlaying(), 1u);
    // On its way out: an update is refused.
    EXPECT_FALSE(run.engine.soundUpdate(id, 1, 1, 0, 1));
    run.render(1, 1);
    EXPECT_EQ(run.engine.soundsPlaying(), 0u);
    EXPECT_EQ(run.engine.soundPlay(s, 1, 1, 0, 1), id);
}

TEST(MixerRamps, AStopWithoutAFadeCutsAFadeAtOnce) {
    Mixing run(MixIsa::Scalar);
    const unsigned s = level(run);
    const unsigned id = run.engine.soundLoop(s, 1, 1, 0, 1);
    run.render(64, 64);
    run.engine.soundStop(id, kTen);
    run.render(64, 64);
    EXPECT_TRUE(run.engine.soundStop(id));
    EXPECT_EQ(run.engine.soundsPlaying(), 0u);
}

// Without a ramp every call gives what it gave before ramps existed: the
// same bits as a sound started with those parameters.
TEST(MixerRamps, TimesOfZeroNegativeOrNaNAreAtOnce) {
    for (float t : {0.0f, -1.0f, std::nanf("")}) {
        Mixing ramped(MixIsa::Scalar), plain(MixIsa::Scalar);
        for (Mixing* r : {&ramped, &plain}) {
            const unsigned s = level(*r);
            const unsigned id = r == &ramped ? r->engine.soundLoop(s, 1, 1, 0, 1, t)
                                             : r->engine.soundLoop(s, 1, 1, 0, 1);
            r->render(100, 100);
            if (r == &ramped)
                r->engine.soundUpdate(id, 0.5f, 0.25f, 0.001f, 0.7f, t);
            else
                r->engine.soundUpdate(id, 0.5f, 0.25f, 0.001f, 0.7f);
            r->render(300, 100);
        }
        EXPECT_EQ(ramped.out, plain.out) << t;
        EXPECT_EQ(mixRampFrames(t, kRate), 0u);
    }
    EXPECT_EQ(mixRampFrames(1e-9f, kRate), 1u);
    EXPECT_EQ(mixRampFrames(0.0104f, kRate), 499u);
}

} // namespace
