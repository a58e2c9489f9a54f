// The mixer's output, bit for bit, for small track tables: each row starts
// sounds on the mixing parts alone, mixes some buffers, and checks chosen
// frames of the next one, the tracks' positions and whether they play.
// Every row runs on every renderer this processor has.

#include "mix_parts.h"

#include "support/renderers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Drives a mixer through fixed scenarios and compares the 16-bit words it writes with worked-out
// values. A table row lists the sounds to start, which take tracks from 0 up in the order listed,
// then the buffers to mix unseen, and one buffer whose frames are compared. Short helpers build
// the sample words and the expected frames. The continuity tests need no expected values from the
// table: they render the same sounds in buffers of several sizes and compare the renders, or
// compute each read position in double precision. Each scenario builds its own mixing parts, so no
// position or playing sound carries over between them.
struct Start {
    std::vector<short> words;
    uint16_t channels;
    bool loop;
    float volumeLeft;
    float volumeRight;
    float disparity;
    float pitch;
    // A rate other than the row's scales the pitch: 48000 on a 24000 device at pitch 1 reads 2
    // sample frames per output frame, so output frame 7 reads sample frame 14.
    uint32_t sampleRate = 0; // 0: the output rate
};

// One expected output frame. The index counts from the start of the checked buffer, not from the
// start of the sound.
struct Frame {
    unsigned index;
    short left;
    short right;
};

// The rows fill these fields by position, so a new field belongs at the end with a default, or
// every row has to change.
struct MixCase {
    const char* name;
    unsigned nTracks;
    uint32_t rate;
    std::vector<Start> starts;
    // These buffers are there for the state they leave behind. After {6} on an 8-frame sound, the
    // checked buffer starts at frame 6 and has two frames left to play.
    std::vector<unsigned> before;                            // buffers mixed before the checked one
    unsigned frames;                                         // frames of the checked buffer
    // Only the frames listed are compared. An empty list leaves the row to test the tracks alone.
    std::vector<Frame> expect;                               // frames of the checked buffer
    // The position is in whole sample frames, so a fraction does not show here: 10 frames at pitch
    // 0.25 reach 2.5 and are listed as 2. A sound that has run out may stand past its length, as
    // 12 for one of 8 frames.
    std::vector<std::tuple<unsigned, uint32_t, bool>> after; // track, position, playing
    float masterLeft = 1.0f;
    float masterRight = 1.0f;
};

// The index is cast to int because multiplying by an unsigned one would turn a negative step into
// a huge number. The result has to stay within 16 bits to remain a ramp.
std::vector<short> ramp(unsigned n, int start, int step) {
    std::vector<short> w(n);
    for (unsigned i = 0; i < n; ++i)
        w[i] = static_cast<short>(start + step * static_cast<int>(i));
    return w;
}

std::vector<short> constant(unsigned n, short value) {
    // Parentheses pick the constructor that fills n words; braces would ask for a list of two.
    return std::vector<short>(n, value);
}

// Frames first..first+count-1 of a buffer all equal (left, right).
std::vector<Frame> flat(unsigned first, unsigned count, short left, short right) {
    std::vector<Frame> f;
    // The second argument is a count, not an end: flat(4, 4, 0, 0) covers frames 4 to 7, and a
    // count of 0 gives an empty list.
    for (unsigned i = first; i < first + count; ++i)
        f.push_back({i, left, right});
    return f;
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's. Rows use it for a sound followed by silence.
std::vector<Frame> join(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Has to stay above the table: objects at namespace scope in one file are initialised in the order
// they are defined, and the rows copy these words while the table is built.
const std::vector<short> kRamp8 = ramp(8, 100, 100); // 100, 200, ..., 800
// 1000 frames: frame k holds k (so a read position shows in the output).
const std::vector<short> kIndex1000 = ramp(1000, 0, 1);

// Expected values follow from read position and gains. At pitch 0.5, output frame 5 reads position
// 2.5 and gives (2000 + 3000) / 2 = 2500. With three tracks the left side is 1000 + 300 - 7 =
// 1293, while the right is 500 + 300 = 800, since the third sound's right side lags and is still
// silent. At pitch 0.3, a buffer of 1024 advances 307.2 frames, so five reach 1536; dropping the
// fraction each time would give 1535. For the NaN row, infinity times 1000 plus infinity times 0
// is NaN on the left only.
const MixCase kCases[] = {
    {"no tracks: silence", 0, 48000, {}, {}, 16, flat(0, 16, 0, 0), {}},
    {"no sound playing: silence", 4, 48000, {}, {}, 16, flat(0, 16, 0, 0), {}},
    {"fast path gains 0.5 and 0.25",
     2,
     48000,
     {{constant(64, 1000), 1, false, 0.5f, 0.25f, 0.0f, 1.0f}},
     {},
     32,
     flat(0, 32, 500, 250),
     {{0, 32, true}}},
    {"two tracks of 20000 clamp to 32767, of -20000 to -32768",
     2,
     48000,
     {{constant(64, 20000), 1, false, 1.0f, -1.0f, 0.0f, 1.0f},
      {constant(64, 20000), 1, false, 1.0f, -1.0f, 0.0f, 1.0f}},
     {},
     8,
     flat(0, 8, 32767, -32768),
     {}},
    {"sums of 1.9 and -1.9 truncate to 1 and -1",
     1,
     48000,
     {{{1, -1, 1, -1, 1, -1}, 2, false, 1.9f, 1.9f, 0.0f, 1.0f}},
     {},
     3,
     flat(0, 3, 1, -1),
     {}},
    {"stereo on the fast path: word 0 left, word 1 right",
     1,
     48000,
     {{{10, -20, 30, -40, 50, -60}, 2, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {},
     4,
     {{0, 10, -20}, {1, 30, -40}, {2, 50, -60}, {3, 0, 0}},
     {{0, 4, false}}},
    {"stereo on the general path: word 0 left, word 1 right",
     1,
     48000,
     {{{10, -20, 30, -40, 50, -60}, 2, false, 1.0f, 1.0f, 0.0f, 0.5f}},
     {},
     5,
     {{0, 10, -20}, {1, 20, -30}, {2, 30, -40}, {3, 40, -50}, {4, 50, -60}},
     {}},
    {"a 4-frame buffer ending exactly at the end: still playing",
     1,
     48000,
     {{kRamp8, 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {4},
     4,
     {{0, 500, 500}, {1, 600, 600}, {2, 700, 700}, {3, 800, 800}},
     {{0, 8, true}}},
    {"the buffer after the end is silent and ends the sound",
     1,
     48000,
     {{kRamp8, 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {4, 4},
     4,
     flat(0, 4, 0, 0),
     {{0, 12, false}}},
    {"a sound ending inside a buffer adds nothing after its end",
     1,
     48000,
     {{kRamp8, 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {6},
     4,
     {{0, 700, 700}, {1, 800, 800}, {2, 0, 0}, {3, 0, 0}},
     {{0, 10, false}}},
    {"looping on the fast path wraps frame by frame",
     1,
     48000,
     {{ramp(5, 100, 100), 1, true, 1.0f, 1.0f, 0.0f, 1.0f}},
     {3},
     8,
     {{0, 400, 400}, {1, 500, 500}, {2, 100, 100}, {6, 500, 500}, {7, 100, 100}},
     {{0, 1, true}}},
    {"pitch 0.5: read position 2.5 mixes half of frames 2 and 3",
     1,
     48000,
     {{{0, 1000, 2000, 3000, 5000, 8000}, 1, false, 1.0f, 1.0f, 0.0f, 0.5f}},
     {},
     8,
     {{4, 2000, 2000}, {5, 2500, 2500}, {7, 4000, 4000}},
     {{0, 4, true}}},
    {"a read position past the last frame uses it alone",
     1,
     48000,
     {{{0, 1000, 2000, 3000}, 1, false, 1.0f, 1.0f, 0.0f, 0.5f}},
     {},
     10,
     {{6, 3000, 3000}, {7, 3000, 3000}, {8, 0, 0}, {9, 0, 0}},
     {{0, 5, false}}},
    {"looping too: no interpolation with frame 0",
     1,
     48000,
     {{{0, 1000, 2000, 3000}, 1, true, 1.0f, 1.0f, 0.0f, 0.5f}},
     {},
     10,
     {{6, 3000, 3000}, {7, 3000, 3000}, {8, 0, 0}, {9, 500, 500}},
     {{0, 1, true}}},
    {"pitch 0.3 carries the fraction: five 1024-frame buffers advance 1536 frames",
     1,
     48000,
     {{constant(4000, 7), 1, false, 1.0f, 1.0f, 0.0f, 0.3f}},
     {1024, 1024, 1024, 1024},
     1024,
     {},
     {{0, 1536, true}}},
    {"pitch 0.25: after 6 frames the next buffer reads on from 1.5",
     1,
     48000,
     {{ramp(16, 0, 100), 1, false, 1.0f, 1.0f, 0.0f, 0.25f}},
     {6},
     4,
     {{0, 150, 150}, {1, 175, 175}, {2, 200, 200}, {3, 225, 225}},
     {{0, 2, true}}},
    {"pitch 0.25 looping: from 3.5 the last frame alone, then on past the wrap",
     1,
     48000,
     {{ramp(4, 100, 100), 1, true, 1.0f, 1.0f, 0.0f, 0.25f}},
     {14},
     4,
     {{0, 400, 400}, {1, 400, 400}, {2, 100, 100}, {3, 125, 125}},
     {{0, 0, true}}},
    {"pitch 0 holds one value and never ends",
     1,
     48000,
     {{{1234, 5678}, 1, false, 1.0f, 1.0f, 0.0f, 0.0f}},
     {1024, 1024, 1024},
     16,
     flat(0, 16, 1234, 1234),
     {{0, 0, true}}},
    {"disparity -0.01 at 22050: left 220 frames behind, from silence",
     1,
     22050,
     {{kIndex1000, 1, false, 1.0f, 1.0f, -0.01f, 1.0f}},
     {},
     300,
     {{0, 0, 0}, {219, 0, 219}, {220, 0, 220}, {221, 1, 221}, {299, 79, 299}},
     {{0, 300, true}}},
    {"disparity -0.01: still playing at length + 440",
     1,
     22050,
     {{kIndex1000, 1, false, 1.0f, 1.0f, -0.01f, 1.0f}},
     {1000, 400},
     40,
     {{0, 0, 0}, {39, 0, 0}},
     {{0, 1440, true}}},
    {"disparity -0.01: ends past length + 440",
     1,
     22050,
     {{kIndex1000, 1, false, 1.0f, 1.0f, -0.01f, 1.0f}},
     {1000, 400},
     41,
     {},
     {{0, 1441, false}}},
    {"disparity -0.01 looping: left starts with the last 220 frames",
     1,
     22050,
     {{kIndex1000, 1, true, 1.0f, 1.0f, -0.01f, 1.0f}},
     {},
     300,
     {{0, 780, 0}, {219, 999, 219}, {220, 0, 220}, {299, 79, 299}},
     {{0, 300, true}}},
    {"disparity 0.01: the right side lags",
     1,
     22050,
     {{kIndex1000, 1, false, 1.0f, 1.0f, 0.01f, 1.0f}},
     {},
     300,
     {{0, 0, 0}, {219, 219, 0}, {221, 221, 1}},
     {}},
    {"pitch 1 with a disparity advances by whole frames",
     1,
     22050,
     {{kIndex1000, 1, true, 1.0f, 1.0f, 0.01f, 1.0f}},
     {999},
     3,
     {{0, 999, 779}, {1, 0, 780}},
     {{0, 2, true}}},
    {"0 frames: nothing written, position kept",
     1,
     48000,
     {
         {ramp(5, 100, 100), 1, true, 1.0f, 1.0f, 0.0f, 1.0f},
     },
     {3},
     0,
     {},
     {{0, 3, true}}},
    {"0 frames on a sound that does not loop",
     1,
     48000,
     {{kRamp8, 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {5, 0},
     0,
     {},
     {{0, 5, true}}},
    {"a looping sound of length 0 is silent and keeps its position",
     1,
     48000,
     {{{}, 1, true, 1.0f, 1.0f, 0.0f, 1.0f}},
     {64},
     16,
     flat(0, 16, 0, 0),
     {{0, 0, true}}},
    {"a looping sound of length 0 on the general path too",
     1,
     48000,
     {{{}, 1, true, 1.0f, 1.0f, 0.01f, 0.7f}},
     {64},
     16,
     flat(0, 16, 0, 0),
     {{0, 0, true}}},
    {"master volumes weight each side",
     1,
     48000,
     {{constant(16, 1000), 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {},
     4,
     flat(0, 4, 2000, -500),
     {},
     2.0f,
     -0.5f},
    {"contributions add in track order",
     3,
     48000,
     {{constant(16, 1000), 1, false, 1.0f, 0.5f, 0.0f, 1.0f},
      {constant(16, 300), 1, false, 1.0f, 1.0f, 0.0f, 0.5f},
      {constant(16, -7), 1, false, 1.0f, 1.0f, 0.01f, 1.0f}},
     {},
     4,
     flat(0, 4, 1293, 800),
     {}},
    {"a sample at twice the output rate plays at pitch 2",
     1,
     24000,
     {{ramp(64, 0, 10), 1, false, 1.0f, 1.0f, 0.0f, 1.0f, 48000}},
     {},
     8,
     {{0, 0, 0}, {1, 20, 20}, {7, 140, 140}},
     {{0, 16, true}}},
    {"an infinite master volume clamps; frames past the end add nothing",
     1,
     48000,
     {{constant(4, 1000), 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {},
     8,
     join(flat(0, 4, 32767, 1000), flat(4, 4, 0, 0)),
     {},
     INFINITY,
     1.0f},
    {"the same on the general path",
     1,
     48000,
     {{constant(4, 1000), 1, false, 1.0f, 1.0f, 0.0f, 0.5f}},
     {},
     12,
     join(flat(0, 8, 32767, 1000), flat(8, 4, 0, 0)),
     {},
     INFINITY,
     1.0f},
    {"a NaN sum is written as 0",
     2,
     48000,
     {{constant(16, 1000), 1, false, 1.0f, 1.0f, 0.0f, 1.0f},
      {constant(16, 0), 1, false, 1.0f, 1.0f, 0.0f, 1.0f}},
     {},
     4,
     flat(0, 4, 0, 1000),
     {},
     INFINITY,
     1.0f},
};

// Holds no state; the parameter alone tells which renderer the test body selects.
class MixerCases : public ::testing::TestWithParam<MixIsa> {};

TEST_P(MixerCases, Table) {
    // The whole table is one test per renderer. A failed ASSERT leaves the body and skips the
    // remaining rows, while a failed EXPECT lets them run; the trace names the row in either case.
    for (const MixCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh, empty track table is what lets a row name its tracks by the order of its
        // starts.
        MixParts parts(c.nTracks, c.rate);
        parts.mixer.setIsa(GetParam());
        parts.context.masterLeft = c.masterLeft;
        parts.context.masterRight = c.masterRight;
        for (const Start& s : c.starts) {
            const unsigned id = storeWords(parts.samples, s.words, s.channels,
                                           s.sampleRate ? s.sampleRate : c.rate);
            const unsigned sound =
                s.loop ? parts.loop(id, s.volumeLeft, s.volumeRight, s.disparity, s.pitch)
                       : parts.play(id, s.volumeLeft, s.volumeRight, s.disparity, s.pitch);
            // A sound id of 0 means that nothing started, and the row would then be checking
            // silence. Even a sample of length 0 has to get a track here.
            ASSERT_NE(sound, 0u);
        }
        // The output is dropped; mixing only moves the tracks on to where the checked buffer
        // begins.
        for (unsigned frames : c.before)
            parts.mix(frames);
        std::vector<short> sentinel(4, 0x5A5A);
        const std::vector<short> out = parts.mix(c.frames);
        // An empty result cannot show a stray write, so a second mix of 0 frames gets a buffer
        // filled with a known pattern, which has to come back unchanged. The positions checked
        // below therefore cover two empty mixes.
        if (c.frames == 0) {
            std::vector<short> buffer(4, 0x5A5A);
            parts.mixer.mix(parts.context, buffer.data(), 0);
            EXPECT_EQ(buffer, sentinel);
        }
        for (const Frame& f : c.expect) {
            // Fatal on purpose: the output holds two words per frame, so an index at or past the
            // buffer's length would read outside the vector.
            ASSERT_LT(f.index, c.frames);
            EXPECT_EQ(out[2 * f.index], f.left) << "left of frame " << f.index;
            EXPECT_EQ(out[2 * f.index + 1], f.right) << "right of frame " << f.index;
        }
        // Read after the checked buffer, so positions include its frames: 3 + 8 frames on a
        // 5-frame loop wrap to 1.
        for (const auto& [track, position, playing] : c.after) {
            EXPECT_EQ(parts.tracks.position(track), position) << "track " << track;
            EXPECT_EQ(parts.playing(track), playing) << "track " << track;
        }
    }
}

// The last argument makes the test's name from the parameter; googletest needs these names to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Renderers, MixerCases, ::testing::ValuesIn(availableRenderers()),
                         rendererTestName);

// Mixes total frames of the device in buffers of size frames; the frames
// one after the other.
std::vector<short> mixInBuffers(MixParts& parts, unsigned total, unsigned size) {
    std::vector<short> all;
    // Whole buffers are mixed until the total is reached, so a total that is not a multiple of
    // size returns extra frames, and a size of 0 would not end. The callers use totals that 256,
    // 1024 and 4096 all divide, which keeps the renders equally long.
    for (unsigned done = 0; done < total; done += size) {
        const std::vector<short> out = parts.mix(size);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// Quiet noise, so that sums of a few voices stay clear of the clamp.
std::vector<short> noiseWords(unsigned n, unsigned seed) {
    std::vector<short> w(n);
    // Unsigned arithmetic wraps by definition, so a seed gives the same words on every platform
    // and for every render compared.
    uint32_t x = 0x9E3779B9u * (seed + 1);
    for (short& v : w) {
        x = x * 1664525u + 1013904223u;
        // The shifted value is 0 to 65535, its remainder 0 to 4000, and the word -2000 to 2000.
        // The cast to int comes first so that the subtraction can go below zero. With gains adding
        // up to 1.25 a side, three voices reach 2500 at most.
        v = static_cast<short>(static_cast<int>(x >> 16) % 4001 - 2000);
    }
    return w;
}

// The read position carries its fraction from buffer to buffer, so the
// output does not depend on how it is cut into buffers. With a pitch of
// few significant bits (2663 / 2048, about 1.3) every read offset of these
// buffers is exact in single precision, so the three renders must agree
// bit for bit; 256 and 1024 frames at that pitch end between two sample
// frames. Looping and not, with and without a disparity, mono and stereo.
TEST(MixerContinuity, BufferSizeDoesNotChangeTheOutput) {
    const float pitch = 2663.0f / 2048.0f;
    // Guards the test's own premise: 256 frames advance 332.875 and 1024 advance 1331.5. If a
    // changed pitch made these whole, a mixer that lost the fraction between buffers would pass.
    ASSERT_NE(std::fmod(pitch * 256.0f, 1.0f), 0.0f);
    ASSERT_NE(std::fmod(pitch * 1024.0f, 1.0f), 0.0f);
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(static_cast<int>(isa));
        // Filled in the order of the sizes below, so index 2 is the render in 4096-frame buffers
        // that the other two are compared with.
        std::vector<std::vector<short>> renders;
        for (unsigned size : {256u, 1024u, 4096u}) {
            MixParts parts(4, 48000);
            parts.mixer.setIsa(isa);
            // The 8192 output frames read 8192 * 2663 / 2048 = 10652 sample frames. The 5000-frame
            // loop thus wraps twice, and the 9000-frame stereo sound ends inside the render, so
            // wraps and an end are compared as well.
            const unsigned mono = storeWords(parts.samples, noiseWords(5000, 1), 1, 48000);
            const unsigned stereo = storeWords(parts.samples, noiseWords(2 * 9000, 2), 2, 48000);
            ASSERT_NE(parts.loop(mono, 0.5f, 0.5f, 0.0f, pitch), 0u);
            ASSERT_NE(parts.play(stereo, 0.5f, 0.25f, 0.0f, pitch), 0u);
            ASSERT_NE(parts.loop(mono, 0.25f, 0.5f, -0.002f, pitch), 0u);
            renders.push_back(mixInBuffers(parts, 8192, size));
        }
        for (size_t r : {0, 1}) {
            // The mismatch call below takes no end for the second range, so a shorter one would be
            // read past its end.
            ASSERT_EQ(renders[r].size(), renders[2].size());
            const auto [a, b] =
                std::mismatch(renders[r].begin(), renders[r].end(), renders[2].begin());
            // The two words are dereferenced only when the check fails, since googletest evaluates
            // the message only then; on success both iterators are at the end. Halving the word
            // offset gives the frame.
            EXPECT_TRUE(a == renders[r].end())
                << "buffers of " << (r ? 1024 : 256) << " against 4096 differ first at frame "
                << (a - renders[r].begin()) / 2 << ": " << *a << " against " << *b;
        }
    }
}

// A 24000 Hz sample on a 22050 device: a pitch of many significant bits,
// whose offsets round differently when the buffers are cut differently,
// by far less than a step of 16 bits on a smooth sound. Dropping the
// fraction at every buffer moved the sound by up to a frame at each one.
TEST(MixerContinuity, ResampledToneKeepsItsPlaceAcrossBuffers) {
    // One second of sound is enough not to run out: 16384 output frames read about 17833 of its
    // 24000 frames.
    std::vector<short> tone(24000);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<short>(
            std::lround(3000.0 * std::sin(2 * 3.141592653589793 * 500.0 * k / 24000.0)));
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(static_cast<int>(isa));
        std::vector<std::vector<short>> renders;
        for (unsigned size : {256u, 1024u, 4096u}) {
            MixParts parts(1, 22050);
            parts.mixer.setIsa(isa);
            const unsigned id = storeWords(parts.samples, tone, 1, 24000);
            ASSERT_NE(parts.play(id, 1.0f, 1.0f, 0.0f, 1.0f), 0u);
            // The track's own pitch is read back because it includes the ratio of the rates, 24000
            // / 22050 or about 1.088, although the sound was played at 1. A whole advance per
            // buffer would leave no fraction to lose.
            ASSERT_NE(
                std::fmod(parts.tracks.track(0).pitch.load() * static_cast<float>(size), 1.0f),
                0.0f);
            renders.push_back(mixInBuffers(parts, 16384, size));
        }
        for (size_t r : {0, 1}) {
            int worst = 0;
            for (size_t k = 0; k < renders[2].size(); ++k)
                worst = std::max(worst, std::abs(renders[r][k] - renders[2][k]));
            // One step of rounding is allowed. A sound displaced by a whole sample frame would
            // differ by up to about 393, the tone's steepest rise per frame (3000 * 2 * pi / 48).
            EXPECT_LE(worst, 1) << "buffers of " << (r ? 1024 : 256) << " against 4096";
        }
    }
}

// Beyond 2^24 frames a float no longer holds every frame number: the read
// position is kept as an integer and its fraction, so reads still step by
// exactly the pitch. Words rise by 4 a frame, so each quarter of a frame
// read shows as one step in the output.
TEST(MixerContinuity, ReadsStepByThePitchBeyond2To24Frames) {
    constexpr uint32_t kFar = (1u << 24) + 1; // odd: no float holds it
    // The extra 8192 frames keep the sound playing through both pitches, which together read 256 +
    // 768 frames beyond the starting point, and keep the lookups of expected words in range.
    std::vector<short> words((1u << 24) + 8192);
    // The ramp falls back to -8192 every 4096 frames, where the rule of 4 a frame breaks. The
    // reads checked start at remainder 1 and stop by remainder 1025, so they do not meet that
    // drop.
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = static_cast<short>(4 * static_cast<int>(k % 4096) - 8192);
    for (MixIsa isa : availableRenderers()) {
        SCOPED_TRACE(static_cast<int>(isa));
        MixParts parts(1, 48000);
        parts.mixer.setIsa(isa);
        const unsigned id = storeWords(parts.samples, words, 1, 48000);
        const unsigned sound = parts.play(id, 1.0f, 1.0f, 0.0f, 1.0f);
        ASSERT_NE(sound, 0u);
        // Gets there by mixing at pitch 1: 4096 buffers of 4096 frames make 2^24, and the single
        // frame after them makes the position odd.
        for (unsigned b = 0; b < (1u << 24) / 4096; ++b)
            parts.mix(4096);
        parts.mix(1);
        ASSERT_EQ(parts.tracks.position(0), kFar);
        uint32_t start = kFar;
        // Both pitches are exact in binary, and 1024 frames at either advance a whole number, 256
        // and then 768. The second pitch therefore starts from a fraction of 0, as the expected
        // positions assume.
        for (float pitch : {0.25f, 0.75f}) {
            SCOPED_TRACE(pitch);
            ASSERT_TRUE(parts.tracks.update(sound, 1.0f, 1.0f, 0.0f, pitch));
            const std::vector<short> out = parts.mix(1024);
            for (unsigned i = 0; i < 1024; ++i) {
                // A double holds these sums exactly. For pitch 0.25 and i = 5 the position is
                // start + 1.25: k is start + 1, whose word is -8184, and the quarter adds 1, so
                // -8183 is expected. Since each expected value is whole, the direction of rounding
                // does not matter.
                const double at = static_cast<double>(start) + static_cast<double>(pitch) * i;
                const uint32_t k = static_cast<uint32_t>(at);
                const int expect = words[k] + static_cast<int>(4 * (at - k));
                ASSERT_EQ(out[2 * i], expect) << "frame " << i;
                ASSERT_EQ(out[2 * i + 1], expect) << "frame " << i;
            }
            // Follows the track by calculation instead of reading its position back, so an error
            // in the first pitch's advance is not carried into what the second is compared with.
            start += static_cast<uint32_t>(pitch * 1024);
            EXPECT_EQ(parts.tracks.position(0), start);
        }
    }
}

} // namespace
