// Position and seek on loaded samples, on the engine alone: a sound sought
// to a frame plays from there bit for bit as a fresh sound of the sample
// cut at that frame; the position a script reads is the frame the next
// buffer starts from; refused seeks change nothing; a seek to the end ends
// a sound that does not loop. Every row runs on every renderer this
// processor has. Then a seek racing the mixer and sampleDestroy.

#include "mixing_run.h"

#include "support/looping_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace mixing_run;

// The second answer of soundPosition, where a test does not look at it.
thread_local bool paused = false;

struct SeekCase {
    const char* name;
    unsigned frames; // of the sample
    uint16_t channels;
    uint32_t sampleRate;
    float pitch;
    bool loop;
    unsigned before; // buffers of 256 frames mixed before the seek
    unsigned seekTo; // frame
    unsigned after;  // frames compared after it
};

const SeekCase kSeekCases[] = {
    {"forward", 20000, 1, kRate, 1.0f, false, 3, 12345, 2000},
    {"backward", 20000, 2, kRate, 1.0f, false, 30, 100, 3000},
    {"before the first buffer", 20000, 1, kRate, 1.0f, false, 0, 5000, 1000},
    {"a resampled sound", 20000, 2, 22050, 1.0f, false, 5, 7777, 2000},
    {"a pitched sound", 30000, 1, kRate, 1.37f, false, 4, 999, 3000},
    {"a slowed sound", 20000, 2, 44100, 0.61f, false, 7, 15000, 3000},
    {"a looping sound, in its first lap", 20000, 1, kRate, 1.0f, true, 2, 4321, 3000},
    {"to frame 0", 20000, 1, kRate, 1.25f, false, 9, 0, 2000},
    {"to the last frame", 20000, 1, kRate, 1.0f, false, 2, 19999, 600},
};

class SoundSeek : public ::testing::TestWithParam<MixIsa> {};

// Seeking plays what a fresh sound of the cut sample plays, from the
// buffer after the seek on, until the cut sound would end.
TEST_P(SoundSeek, PlaysAsTheSampleCutThere) {
    for (const SeekCase& c : kSeekCases) {
        SCOPED_TRACE(c.name);
        Mixing sought(GetParam());
        const unsigned whole =
            sought.store(counting(c.frames, c.channels), c.channels, c.sampleRate);
        const unsigned sound = c.loop ? sought.engine.soundLoop(whole, 0.8f, 0.6f, 0.0f, c.pitch)
                                      : sought.engine.soundPlay(whole, 0.8f, 0.6f, 0.0f, c.pitch);
        ASSERT_NE(sound, 0u);
        for (unsigned b = 0; b < c.before; ++b)
            sought.mix(256);
        ASSERT_TRUE(sought.engine.soundSeek(sound, static_cast<double>(c.seekTo) / c.sampleRate));

        Mixing fresh(GetParam());
        const unsigned cut =
            fresh.store(counting(c.frames, c.channels, c.seekTo), c.channels, c.sampleRate);
        ASSERT_NE(fresh.engine.soundPlay(cut, 0.8f, 0.6f, 0.0f, c.pitch), 0u);

        // Buffers of varying sizes, the same on both.
        std::vector<short> a, b;
        for (unsigned done = 0, size = 100; done < c.after; done += size, size += 37) {
            const std::vector<short> x = sought.mix(size), y = fresh.mix(size);
            a.insert(a.end(), x.begin(), x.end());
            b.insert(b.end(), y.begin(), y.end());
        }
        const unsigned remain = c.frames - c.seekTo;
        // The fresh sound ends at the cut's end; compare what it played.
        const size_t n = std::min<size_t>(
            a.size(), 2 * static_cast<size_t>(std::floor(remain / c.pitch * kRate / c.sampleRate)));
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(a[i], b[i]) << "value " << i;
    }
}

// soundPosition is the frame (and fraction) the next buffer reads first,
// over the sample's rate; the counting ramp shows that frame.
TEST_P(SoundSeek, PositionIsTheFrameTheNextBufferReads) {
    struct Row {
        float pitch;
        bool loop;
        unsigned buffers;
        double frames; // expected position in frames after them
    };
    const Row rows[] = {
        {1.0f, false, 3, 768.0},          {0.5f, false, 3, 384.0}, {0.25f, false, 1, 64.0},
        {1.0f, true, 5, 1280.0 - 1000.0}, // a loop of 1000 frames: [0, length)
        {2.0f, true, 4, 2048.0 - 2000.0},
    };
    for (const Row& r : rows) {
        Mixing e(GetParam());
        const unsigned id = e.store(counting(r.loop ? 1000 : 20000, 1), 1, kRate);
        const unsigned sound = r.loop ? e.engine.soundLoop(id, 1, 1, 0, r.pitch)
                                      : e.engine.soundPlay(id, 1, 1, 0, r.pitch);
        double seconds = -1.0;
        ASSERT_TRUE(e.engine.soundPosition(sound, seconds, paused));
        EXPECT_EQ(seconds, 0.0);
        for (unsigned b = 0; b < r.buffers; ++b)
            e.mix(256);
        ASSERT_TRUE(e.engine.soundPosition(sound, seconds, paused));
        EXPECT_DOUBLE_EQ(seconds * kRate, r.frames) << "pitch " << r.pitch;
        if (r.pitch == 1.0f) {
            // Gain 1: the next frame heard is the frame at the position.
            const std::vector<short> next = e.mix(4);
            EXPECT_EQ(next[0], static_cast<short>(r.frames));
        }
        // A seek shows at once in the position only once mixed.
        ASSERT_TRUE(e.engine.soundSeek(sound, 500.0 / kRate));
        ASSERT_TRUE(e.engine.soundPosition(sound, seconds, paused));
        EXPECT_NE(seconds * kRate, 500.0);
        const std::vector<short> after = e.mix(8);
        EXPECT_EQ(after[0], 500);
        ASSERT_TRUE(e.engine.soundPosition(sound, seconds, paused));
        EXPECT_DOUBLE_EQ(seconds * kRate, 500.0 + 8.0 * r.pitch);
    }
}

// Seconds outside [0, length], or no sound: refused, and the sound plays on
// as if nothing had been asked.
TEST_P(SoundSeek, RefusedSeeksChangeNothing) {
    Mixing e(GetParam());
    Mixing plain(GetParam());
    const unsigned id = e.store(counting(4000, 1), 1, kRate);
    const unsigned same = plain.store(counting(4000, 1), 1, kRate);
    const unsigned sound = e.engine.soundPlay(id, 1, 1, 0, 1.3f);
    plain.engine.soundPlay(same, 1, 1, 0, 1.3f);
    e.mix(300);
    plain.mix(300);
    const double length = 4000.0 / kRate;
    // Half a frame past the length used to round down to the length, and
    // end the sound.
    for (double s : {-1e-9, -1.0, length + 1.5 / kRate, length + 0.5 / kRate, length + 1e-9, 1e300,
                     -HUGE_VAL, HUGE_VAL, std::nan("")})
        EXPECT_FALSE(e.engine.soundSeek(sound, s)) << s;
    EXPECT_FALSE(e.engine.soundSeek(0, 0.0));
    EXPECT_FALSE(e.engine.soundSeek(sound + 1, 0.0));
    EXPECT_FALSE(e.engine.soundSeek(99, 0.0));
    EXPECT_EQ(e.mix(2000), plain.mix(2000));
    double x = 0;
    EXPECT_FALSE(e.engine.soundPosition(sound + 1, x, paused));
    EXPECT_FALSE(e.engine.soundPosition(0, x, paused));
    // Once the sound has ended it has no position and cannot be sought.
    e.mix(2000);
    EXPECT_EQ(e.engine.soundsPlaying(), 0u);
    EXPECT_FALSE(e.engine.soundPosition(sound, x, paused));
    EXPECT_FALSE(e.engine.soundSeek(sound, 0.0));
}

// A seek to the length ends a sound that does not loop at the next buffer
// (silent, the track free); a looping one goes back to frame 0.
TEST_P(SoundSeek, ToTheEnd) {
    Mixing e(GetParam());
    const unsigned id = e.store(counting(3000, 2), 2, 22050);
    const unsigned once = e.engine.soundPlay(id, 1, 1, 0, 1);
    e.mix(100);
    ASSERT_TRUE(e.engine.soundSeek(once, 3000.0 / 22050));
    EXPECT_EQ(e.engine.soundsPlaying(), 1u);
    const std::vector<short> out = e.mix(64);
    EXPECT_EQ(out, std::vector<short>(128, 0));
    EXPECT_EQ(e.engine.soundsPlaying(), 0u);

    const unsigned looped = e.engine.soundLoop(id, 1, 1, 0, 1);
    e.mix(100);
    ASSERT_TRUE(e.engine.soundSeek(looped, 3000.0 / 22050));
    const std::vector<short> again = e.mix(4);
    EXPECT_EQ(again[0], 0);
    double seconds = 0;
    ASSERT_TRUE(e.engine.soundPosition(looped, seconds, paused));
    EXPECT_NEAR(seconds, 4.0 / kRate, 1e-9);
}

// A paused sound says so, keeps its position, and a seek while paused
// moves where it resumes.
TEST_P(SoundSeek, WhilePaused) {
    Mixing e(GetParam());
    const unsigned id = e.store(counting(20000, 1), 1, kRate);
    const unsigned sound = e.engine.soundPlay(id, 1, 1, 0, 1);
    e.mix(300);
    ASSERT_TRUE(e.engine.soundPause(sound, 0.0f));
    e.mix(100);
    double seconds = 0;
    bool isPaused = false;
    ASSERT_TRUE(e.engine.soundPosition(sound, seconds, isPaused));
    EXPECT_TRUE(isPaused);
    EXPECT_DOUBLE_EQ(seconds * kRate, 300.0);
    ASSERT_TRUE(e.engine.soundSeek(sound, 9000.0 / kRate));
    EXPECT_EQ(e.mix(100), std::vector<short>(200, 0));
    ASSERT_TRUE(e.engine.soundPosition(sound, seconds, isPaused));
    EXPECT_TRUE(isPaused);
    EXPECT_DOUBLE_EQ(seconds * kRate, 9000.0);
    ASSERT_TRUE(e.engine.soundResume(sound, 0.0f));
    const std::vector<short> out = e.mix(4);
    EXPECT_EQ(out[0], 9000);
    EXPECT_EQ(out[6], 9003);
    ASSERT_TRUE(e.engine.soundPosition(sound, seconds, isPaused));
    EXPECT_FALSE(isPaused);
}

INSTANTIATE_TEST_SUITE_P(Renderers, SoundSeek, ::testing::ValuesIn(availableRenderers()),
                         rendererTestName);

// One thread mixes buffer after buffer while the other plays, seeks, reads
// positions and destroys the samples under them; under ThreadSanitizer
// this shows the seek's hand-over. Every position read lies within the
// sample.
TEST(SoundSeekRace, WithTheMixerAndSampleDestroy) {
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(8, kRate));
    const MixContext context{1.0f, 1.0f, kRate};
    LoopingThread mixer([&engine, &context, out = std::vector<short>(2 * 512)]() mutable {
        engine.render(context, out.data(), static_cast<unsigned>(out.size() / 2));
    });
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        const unsigned frames = 100 + rng() % 5000;
        const unsigned id = engine.sampleFromMemory(makeWords(counting(frames), 1, kRate), 1.0f);
        const unsigned sound =
            rng() % 2 ? engine.soundLoop(id, 1, 1, 0, 1.5f) : engine.soundPlay(id, 1, 1, 0, 0.7f);
        for (int i = 0; i < 4; ++i) {
            engine.soundSeek(sound, (rng() % (frames + 1)) / static_cast<double>(kRate));
            double seconds = 0;
            if (engine.soundPosition(sound, seconds, paused)) {
                ASSERT_GE(seconds, 0.0);
                ASSERT_LE(seconds, static_cast<double>(frames) / kRate);
            }
        }
        engine.sampleDestroy(id);
        EXPECT_FALSE(engine.soundSeek(sound, 0.0));
    }
}

// Positions read without a pause while the mixer takes short sounds past
// their ends: a read that overlaps the buffer ending a sound either finds
// it still playing within its length or not playing at all. A position
// past the end used to slip out between the mixer's store and its end of
// the sound (a failure under Wine on a busy machine).
TEST(SoundSeekRace, PositionOfASoundTheMixerEnds) {
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(2, kRate));
    const MixContext context{1.0f, 1.0f, kRate};
    LoopingThread mixer([&engine, &context, out = std::vector<short>(2 * 64)]() mutable {
        engine.render(context, out.data(), static_cast<unsigned>(out.size() / 2));
    });
    constexpr unsigned kFrames = 300;
    const unsigned id = engine.sampleFromMemory(makeWords(counting(kFrames), 1, kRate), 1.0f);
    unsigned long reads = 0;
    // At most half a second: on a loaded machine the mixer thread gets its
    // turns seldom, and each round waits for it to end a sound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const unsigned sound = engine.soundPlay(id, 1, 1, 0, round % 2 ? 0.7f : 1.3f);
        ASSERT_NE(sound, 0u);
        double seconds = 0;
        while (engine.soundPosition(sound, seconds, paused)) {
            ++reads;
            ASSERT_LE(seconds * kRate, static_cast<double>(kFrames)) << "round " << round;
        }
    }
    EXPECT_GT(reads, 0u);
}

} // namespace
