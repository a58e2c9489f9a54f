// The mixer's small kernels against hand-computed values, and the vector
// renderers against the reference renderer on random track tables.

#include "mix/mix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(MixKernels, ToUnsigned) {
    const std::pair<float, uint32_t> rows[] = {
        {0.0f, 0},
        {0.99f, 0},
        {1.0f, 1},
        {307.2f, 307},
        {-0.5f, 0},
        {-5.0f, 0},
        {kNaN, 0},
        {kInf, 0xFFFFFFFFu},
        {4294967040.0f, 4294967040u},
        {4294967296.0f, 0xFFFFFFFFu},
        {1e20f, 0xFFFFFFFFu},
        {2147483648.0f, 2147483648u},
    };
    for (const auto& [x, expect] : rows)
        EXPECT_EQ(mixToU32(x), expect) << x;
}

TEST(MixKernels, ToSigned) {
    const std::pair<float, int32_t> rows[] = {
        {-220.5f, -220},   {220.5f, 220},      {0.0f, 0},
        {kNaN, 0},         {kInf, INT32_MAX},  {-kInf, INT32_MIN},
        {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {-2147483648.0f, INT32_MIN},
    };
    for (const auto& [x, expect] : rows)
        EXPECT_EQ(mixToI32(x), expect) << x;
}

TEST(MixKernels, FractionIsFmodExactly) {
    std::vector<float> values = {0.0f,        0.5f, 2.5f,  1.0f, 0.3f, 8388607.5f, 8388608.0f,
                                 16777216.0f, 3e9f, 1e30f, kInf, kNaN, 1e-30f};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(0.0f, 70000.0f);
    for (int i = 0; i < 10000; ++i)
        values.push_back(any(rng));
    for (float p : values) {
        const float expect = static_cast<float>(std::fmod(static_cast<double>(p), 1.0));
        const float got = mixFraction(p);
        if (std::isnan(expect))
            EXPECT_TRUE(std::isnan(got)) << p;
        else
            EXPECT_EQ(got, expect) << p;
    }
}

TEST(MixKernels, SumToShort) {
    const std::pair<float, short> rows[] = {
        {40000.0f, 32767}, {-40000.0f, -32768}, {1.9f, 1},           {-1.9f, -1},
        {32767.0f, 32767}, {32767.9f, 32767},   {-32768.9f, -32768}, {kNaN, 0},
        {kInf, 32767},     {-kInf, -32768},     {-0.0f, 0},          {2500.0f, 2500},
    };
    for (const auto& [x, expect] : rows)
        EXPECT_EQ(mixSumToShort(x), expect) << x;
}

TEST(MixKernels, Lerp) {
    EXPECT_EQ(mixLerp(0.5f, 2000.0f, 3000.0f), 2500.0f);
    EXPECT_EQ(mixLerp(0.0f, 7.0f, -3.0f), 7.0f);
    EXPECT_EQ(mixLerp(0.25f, 0.0f, 1000.0f), 250.0f);
}

// Rows: voice (position, fraction, pitch, looping, length), frames, the
// place after the buffer.
TEST(MixKernels, Advance) {
    struct Row {
        uint32_t position;
        float fraction;
        float pitch;
        bool looping;
        uint32_t length;
        uint32_t frames;
        uint32_t expectPosition;
        float expectFraction;
    };
    // 0.3f * 1024 = 307.20001220703125, a float; 0.75 + 307.2000122 rounds
    // to 307.9500122 in single precision.
    const Row rows[] = {
        {0, 0.0f, 0.3f, false, 4000, 1024, 307, 0.20001220703125f},
        {307, 0.20001220703125f, 0.3f, false, 4000, 1024, 614, 0.4000244140625f},
        {0, 0.75f, 0.3f, false, 4000, 1024, 307, 0.95001220703125f},
        {0, 0.9f, 0.3f, false, 4000, 1024, 308, 0.1000061035156f}, // the sum rounds
        {0xFFFFFFF0u, 0.25f, 1.0f, false, 1000, 32, 16, 0.25f},    // pitch 1: whole frames, wraps
        {3, 0.5f, 1.0f, true, 5, 8, 1, 0.5f},
        {3, 0.5f, 0.5f, true, 5, 8, 2, 0.5f},                   // 4.5 frames on, mod 5
        {3, 0.25f, 0.0f, true, 0, 8, 3, 0.25f},                 // a silent loop keeps its place
        {5, 0.0f, kNaN, false, 1000, 1024, 5, 0.0f},            // NaN: no step
        {5, 0.5f, 1e30f, false, 1000, 1024, 4u, 0.0f},          // saturates, wraps at 2^32
        {4294967000u, 0.5f, 2.0f, false, 1000, 256, 216, 0.5f}, // wraps at 2^32
        // an infinite pitch used to leave a NaN fraction behind, which a
        // later pitch of 1 kept forever: every frame of the whole mix was
        // NaN, so silent, while the loop played
        {5, 0.5f, std::numeric_limits<float>::infinity(), true, 1000, 1024, 4u, 0.0f},
    };
    for (const Row& r : rows) {
        MixVoice v{};
        v.position = r.position;
        v.fraction = r.fraction;
        v.pitch = r.pitch;
        v.looping = r.looping;
        v.length = r.length;
        const MixPlace place = mixAdvance(v, r.frames);
        EXPECT_EQ(place.position, r.expectPosition) << r.position << " " << r.pitch;
        EXPECT_EQ(place.fraction, r.expectFraction) << r.position << " " << r.pitch;
        EXPECT_GE(place.fraction, 0.0f);
        EXPECT_LT(place.fraction, 1.0f);
    }
}

TEST(MixKernels, EndMarginIsTwiceTheShift) {
    MixVoice v{};
    v.length = 1000;
    v.disparity = -0.01f;
    MixContext c{1.0f, 1.0f, 22050};
    EXPECT_FALSE(mixEnded(v, c, 1440));
    EXPECT_TRUE(mixEnded(v, c, 1441));
    v.disparity = 0.01f;
    EXPECT_FALSE(mixEnded(v, c, 1440));
    EXPECT_TRUE(mixEnded(v, c, 1441));
    v.looping = true;
    EXPECT_FALSE(mixEnded(v, c, 5000));
}

// ---- random tables: every renderer writes the reference's bits ----

// The vector renderers this processor runs.
std::vector<MixIsa> vectorIsas() {
    std::vector<MixIsa> isas;
    for (MixIsa isa : {MixIsa::Sse2, MixIsa::Avx2, MixIsa::Neon})
        if (mixIsaAvailable(isa)) isas.push_back(isa);
    return isas;
}

template <class T> T pick(std::mt19937& rng, const std::vector<T>& values) {
    return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
}

// Random quiet words for a voice of v.channels and v.length, into buffer:
// the sums of several voices stay clear of the clamp.
void fillQuietWords(std::mt19937& rng, MixVoice& v, std::vector<unsigned char>& buffer) {
    buffer.resize(static_cast<size_t>(v.length) * v.channels * 2);
    for (size_t k = 0; k + 1 < buffer.size(); k += 2) {
        const int16_t word = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
        std::memcpy(&buffer[k], &word, sizeof word);
    }
    v.data = buffer.data();
}

// A read position at the start, near or past the end, midway or anywhere,
// within the loop for a looping voice.
uint32_t pickPosition(std::mt19937& rng, const MixVoice& v) {
    const uint32_t len = v.length;
    const uint32_t position = pick<uint32_t>(rng, {0, len - 1, len - 20, len - 300, len / 2,
                                                   len + 5, static_cast<uint32_t>(rng() % len)});
    return v.looping ? position % len : position;
}

struct RandomTable {
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<MixVoice> voices;
    MixContext context;
    unsigned frames;
};

RandomTable randomTable(std::mt19937& rng) {
    RandomTable t;
    const unsigned n = std::uniform_int_distribution<unsigned>(0, 6)(rng);
    t.context.outputRate = pick<uint32_t>(rng, {22050, 44100, 48000, 96000});
    std::uniform_real_distribution<float> gain(-2.0f, 2.0f);
    t.context.masterLeft = pick<float>(rng, {1.0f, 1.0f, 0.5f, gain(rng), 0.0f, kInf, kNaN});
    t.context.masterRight = pick<float>(rng, {1.0f, 1.0f, 0.25f, gain(rng), -1.0f});
    t.frames = pick<unsigned>(rng, {0, 1, 3, 7, 8, 9, 31, 255, 256, 257, 1000, 1024, 2048});
    t.buffers.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        MixVoice v{};
        v.channels = pick<uint32_t>(rng, {1, 1, 2, 2, 3});
        v.length = pick<uint32_t>(rng, {0, 1, 2, 3, 5, 17, 100, 300, 1000, 5000});
        std::vector<unsigned char>& data = t.buffers[i];
        data.resize(static_cast<size_t>(v.length) * v.channels * 2 + (rng() % 2));
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        v.data = data.data();
        v.looping = rng() % 2;
        const uint32_t len = v.length;
        v.position = pick<uint32_t>(rng, {0, 1, len ? len - 1 : 0, len ? len / 2 : 0, len + 3,
                                          16777200u, 2147483600u, 4294967200u});
        if (v.looping && len && rng() % 4) v.position %= len;
        v.fraction = pick<float>(rng, {0.0f, 0.0f, 0.0f, 0.5f, 0.25f, 0.99999994f, 1e-7f,
                                       std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)});
        v.pitch = pick<float>(rng, {1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.3f, 0.77f, 1.0001f, 2.0f, 2.7f,
                                    7.9f, 1e-7f, 1e6f, kInf, kNaN,
                                    std::uniform_real_distribution<float>(0.0f, 3.0f)(rng)});
        v.disparity = pick<float>(rng, {0.0f, 0.0f, -0.0f, 0.004f, -0.004f, -0.01f, 0.01f, 1e-9f,
                                        -1e-9f, 10.0f, -10.0f, 1e10f, -1e10f, kNaN});
        v.volumeLeft = pick<float>(rng, {0.5f, 1.0f, gain(rng), 0.0f, kInf});
        v.volumeRight = pick<float>(rng, {0.5f, 1.0f, gain(rng), -0.75f});
        t.voices.push_back(v);
    }
    return t;
}

const char* const kRouteNames[kMixRouteCount] = {"whole",     "whole shifted", "pair",
                                                 "laps",      "interior",      "masked",
                                                 "reference", "glide",         "masked glide"};

// A suite's proof that the routes it is written for ran on every vector
// renderer: a route whose guard tightened would otherwise pass unnoticed
// through the bit-identical reference code. Counts from the last reset.
void expectRoutesRan(std::initializer_list<MixRoute> routes) {
    for (MixIsa isa : vectorIsas()) {
        for (MixRoute route : routes)
            EXPECT_GT(mixRouteCount(isa, route), 0u)
                << "isa " << static_cast<int>(isa) << ": the "
                << kRouteNames[static_cast<unsigned>(route)] << " route never ran";
    }
}

// The mixer runs the vector renderer of the processor it was built for.
TEST(MixRenderers, TheProcessorsVectorRendererIsChosen) {
#if defined(__aarch64__)
    EXPECT_EQ(mixIsaBest(), MixIsa::Neon);
#elif defined(__x86_64__)
    EXPECT_EQ(mixIsaBest(), mixIsaAvailable(MixIsa::Avx2) ? MixIsa::Avx2 : MixIsa::Sse2);
    EXPECT_FALSE(mixIsaAvailable(MixIsa::Neon));
#else
    EXPECT_EQ(mixIsaBest(), MixIsa::Scalar);
#endif
}

TEST(MixRenderers, RandomTablesMatchTheReference) {
    mixRouteCountsReset();
    std::mt19937 rng(20240611);
    const std::vector<MixIsa> isas = vectorIsas();
    for (int round = 0; round < 4000; ++round) {
        const RandomTable t = randomTable(rng);
        std::vector<short> expect(2 * static_cast<size_t>(t.frames) + 2, 0x1234);
        mixRenderScalar(t.voices.data(), static_cast<unsigned>(t.voices.size()), t.context,
                        expect.data(), t.frames);
        for (MixIsa isa : isas) {
            std::vector<short> got(expect.size(), 0x1234);
            mixRender(isa, t.voices.data(), static_cast<unsigned>(t.voices.size()), t.context,
                      got.data(), t.frames);
            ASSERT_EQ(got, expect) << "round " << round << " isa " << static_cast<int>(isa);
        }
    }
    expectRoutesRan({MixRoute::Whole, MixRoute::WholeShifted, MixRoute::Pair, MixRoute::Laps,
                     MixRoute::Interior, MixRoute::Masked, MixRoute::Reference});
}

// Long stretches of the common workloads, where the vector routes run.
TEST(MixRenderers, CommonWorkloadsMatchTheReference) {
    mixRouteCountsReset();
    std::mt19937 rng(99);
    std::vector<std::vector<unsigned char>> buffers(16);
    for (int variant = 0; variant < 12; ++variant) {
        std::vector<MixVoice> voices;
        for (int i = 0; i < 16; ++i) {
            MixVoice v{};
            v.channels = variant % 3 == 2 ? 2 : 1;
            v.length = 4000 + 37 * i;
            buffers[i].resize(static_cast<size_t>(v.length) * v.channels * 2);
            for (auto& b : buffers[i])
                b = static_cast<unsigned char>(rng());
            v.data = buffers[i].data();
            v.looping = variant % 2;
            v.position = static_cast<uint32_t>(rng() % (v.length + 500));
            if (v.looping) v.position %= v.length;
            v.pitch = pick<float>(rng, {1.0f, 0.77f, 1.3f, 0.5f});
            v.disparity = pick<float>(rng, {0.0f, 0.004f, -0.004f, 0.01f});
            v.volumeLeft = 0.5f;
            v.volumeRight = 0.3f;
            voices.push_back(v);
        }
        const MixContext c{0.9f, 1.1f, 48000};
        std::vector<short> expect(2 * 3000), got(2 * 3000);
        mixRenderScalar(voices.data(), 16, c, expect.data(), 3000);
        for (MixIsa isa : vectorIsas()) {
            mixRender(isa, voices.data(), 16, c, got.data(), 3000);
            ASSERT_EQ(got, expect) << "variant " << variant;
        }
    }
    expectRoutesRan({MixRoute::Whole, MixRoute::WholeShifted, MixRoute::Pair, MixRoute::Laps,
                     MixRoute::Interior, MixRoute::Masked});
}

} // namespace

namespace {

// Looping sounds whose disparity shift is about as long as the sound or
// longer: the wrap of a negative index is taken in 32-bit unsigned
// arithmetic, which a vector route must reproduce or leave to the
// reference code.
TEST(MixRenderers, ShiftsAroundTheLoopLength) {
    mixRouteCountsReset();
    std::mt19937 rng(5);
    for (uint32_t length : {2u, 3u, 5u, 100u}) {
        std::vector<unsigned char> data(length * 2);
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        for (int64_t shift :
             {int64_t{length} - 1, int64_t{length}, int64_t{length} + 1, 2 * int64_t{length} + 3}) {
            for (float pitch : {0.77f, 1.0f, 0.5f}) {
                for (uint32_t position : {0u, length - 1}) {
                    for (float sign : {-1.0f, 1.0f}) {
                        MixVoice v{};
                        v.data = data.data();
                        v.length = length;
                        v.channels = 1;
                        v.looping = true;
                        v.position = position;
                        v.pitch = pitch;
                        v.volumeLeft = 1.0f;
                        v.volumeRight = 1.0f;
                        // shift + 0.5 frames, truncated back to shift.
                        v.disparity = sign * (static_cast<float>(shift) + 0.5f) / 48000.0f;
                        const MixContext c{1.0f, 1.0f, 48000};
                        ASSERT_EQ(mixDisparityShift(48000, v.disparity), sign * shift);
                        std::vector<short> expect(128), got(128);
                        mixRenderScalar(&v, 1, c, expect.data(), 64);
                        for (MixIsa isa : vectorIsas()) {
                            mixRender(isa, &v, 1, c, got.data(), 64);
                            ASSERT_EQ(got, expect) << length << " " << shift << " " << pitch;
                        }
                    }
                }
            }
        }
    }
    expectRoutesRan({MixRoute::WholeShifted, MixRoute::Laps, MixRoute::Reference});
}

} // namespace

namespace {

// Long mono voices at the pitches the interpolation routes take, with the
// weights that let them share products (equal sides, masters of 1), mixed
// one, two or several at a time: odd counts, neighbours on other routes
// (pitch 1, stereo, disparity), loops that wrap and sounds that end in
// the middle of a chunk.
TEST(MixRenderers, VoicePairsMatchTheReference) {
    mixRouteCountsReset();
    std::mt19937 rng(771);
    const std::vector<MixContext> contexts = {
        {1.0f, 1.0f, 48000}, {0.5f, 0.5f, 48000}, {0.9f, 1.1f, 44100}, {1.0f, 0.5f, 48000}};
    for (int round = 0; round < 300; ++round) {
        const unsigned n = 1 + rng() % 7;
        std::vector<std::vector<unsigned char>> buffers(n);
        std::vector<MixVoice> voices;
        for (unsigned i = 0; i < n; ++i) {
            MixVoice v{};
            v.channels = rng() % 6 == 0 ? 2 : 1;
            v.length = pick<uint32_t>(rng, {64, 100, 700, 1500, 4000, 9001});
            fillQuietWords(rng, v, buffers[i]);
            v.looping = rng() % 4 != 0;
            v.position = pickPosition(rng, v);
            v.pitch = pick<float>(rng, {0.77f, 0.77f, 0.5f, 0.84f, 0.85f, 1.3f, 1.7f, 1.0f, 0.0f});
            v.disparity = pick<float>(rng, {0.0f, 0.0f, 0.0f, 0.004f, -0.004f});
            v.volumeLeft = pick<float>(rng, {0.5f, 0.5f, 1.0f, 0.3f});
            v.volumeRight = rng() % 3 ? v.volumeLeft : 0.25f;
            voices.push_back(v);
        }
        const MixContext c = pick<MixContext>(rng, contexts);
        const unsigned frames = pick<unsigned>(rng, {1024, 1024, 3000, 1031, 9});
        std::vector<short> expect(2 * frames), got(2 * frames);
        mixRenderScalar(voices.data(), n, c, expect.data(), frames);
        for (MixIsa isa : vectorIsas()) {
            mixRender(isa, voices.data(), n, c, got.data(), frames);
            ASSERT_EQ(got, expect) << "round " << round << " isa " << static_cast<int>(isa);
        }
    }
    expectRoutesRan({MixRoute::Pair, MixRoute::Laps, MixRoute::Interior, MixRoute::Masked});
}

} // namespace

namespace {

// A ramp of from to to over frames frames, of which done were played.
MixLine glideLine(float from, float to, uint32_t done, uint32_t frames) {
    return {from, to - from, done, frames, 1.0f / static_cast<float>(frames)};
}

// Gliding voices, mono and stereo, looping or not, near the ends of their
// samples and across their loops' ends, at the pitches on both sides of
// the unmasked blocks' limits (very slow, 0.85, 1.7, falling to a stop),
// their lag gliding, steady, crossing 0 or none, with their gains moving
// or not: every renderer writes the reference's bits.
TEST(MixRenderers, RandomGlidesMatchTheReference) {
    mixRouteCountsReset();
    std::mt19937 rng(1717);
    const std::vector<MixContext> contexts = {
        {1.0f, 1.0f, 48000}, {0.5f, 0.5f, 48000}, {0.9f, 1.1f, 44100}, {1.0f, 0.5f, 48000}};
    const std::vector<float> pitches = {0.77f, 1.0f,  1.0f,  1.01f, 0.5f,   1.3f, 1.69f, 1.71f,
                                        2.5f,  0.84f, 0.86f, 0.01f, 0.016f, 0.0f, 1e-4f, 0.3f};
    const std::vector<float> shifts = {0.0f, 0.0f, 192.0f, -192.0f, 240.0f, 5.0f, -5.0f, 3000.0f};
    for (int round = 0; round < 1500; ++round) {
        const unsigned n = 1 + rng() % 3;
        std::vector<std::vector<unsigned char>> buffers(n);
        std::vector<MixVoice> voices(n);
        std::vector<MixRamp> ramps(n);
        for (unsigned i = 0; i < n; ++i) {
            MixVoice& v = voices[i];
            v.channels = rng() % 5 == 0 ? 2 : 1;
            v.length = pick<uint32_t>(rng, {64, 100, 700, 1500, 4000, 9001, 63, 20, 2});
            fillQuietWords(rng, v, buffers[i]);
            v.looping = rng() % 3 != 0;
            v.position = pickPosition(rng, v);
            v.fraction = pick<float>(rng, {0.0f, 0.5f, 0.99999994f,
                                           std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)});
            v.volumeLeft = v.volumeRight = 1.0f;
            MixRamp& r = ramps[i];
            const uint32_t frames = pick<uint32_t>(rng, {1u << 30, 1000, 3000, 500, 64, 1});
            const uint32_t done = rng() % 2 ? 0 : static_cast<uint32_t>(rng() % (frames + 100));
            const float pitchFrom = pick<float>(rng, pitches);
            const float pitchTo = rng() % 3 ? pick<float>(rng, pitches) : pitchFrom;
            const float shiftFrom = pick<float>(rng, shifts);
            const float shiftTo = rng() % 2 ? pick<float>(rng, shifts) : shiftFrom;
            r.pitch = glideLine(pitchFrom, pitchTo, done, frames);
            r.shift = glideLine(shiftFrom, shiftTo, done, frames);
            const float gainTo = rng() % 2 ? 0.25f : 1.0f;
            r.left = glideLine(1.0f, gainTo, done, frames);
            r.right = rng() % 2 ? r.left : glideLine(0.5f, gainTo, done, frames);
            r.envelope = rng() % 4 ? glideLine(1.0f, 1.0f, 0, 1) : glideLine(0.0f, 1.0f, 0, 700);
            r.glide = true;
            r.offsets = mixGlidePlan(v.fraction, r.pitch, pitchTo);
            v.pitch = pitchFrom > pitchTo ? pitchFrom : pitchTo;
            v.disparity = (std::fabs(shiftFrom) > std::fabs(shiftTo) ? shiftFrom : shiftTo) / 48000;
            v.ramp = &r;
        }
        const MixContext c = pick<MixContext>(rng, contexts);
        const unsigned frames = pick<unsigned>(rng, {1024, 1024, 3000, 1031, 9});
        std::vector<short> expect(2 * frames), got(2 * frames);
        mixRenderScalar(voices.data(), n, c, expect.data(), frames);
        for (MixIsa isa : vectorIsas()) {
            mixRender(isa, voices.data(), n, c, got.data(), frames);
            ASSERT_EQ(got, expect) << "round " << round << " isa " << static_cast<int>(isa);
        }
    }
    expectRoutesRan({MixRoute::Glide, MixRoute::GlideMasked});
}

} // namespace
