// The conversions between Lua numbers and the device's values, checked
// against hand-computed figures.
#include "binding/lua_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace ombrix_lua;

namespace {

// One table entry as Lua hands it over, a double, beside the 16-bit sample value it must become.
struct SampleRow {
    double entry;
    int expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing parameter is shown as
// its number and not as the raw bytes of the struct. It has to stay in the namespace of SampleRow
// for that.
void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.entry;
}

class SampleValue : public ::testing::TestWithParam<SampleRow> {};

TEST_P(SampleValue, MatchesTheTableConversion) {
    EXPECT_EQ(sampleValue(GetParam().entry), GetParam().expected) << GetParam().entry;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Entries, SampleValue,
    ::testing::Values(SampleRow{1.0, 32767}, SampleRow{0.5, 16383}, SampleRow{0.25, 8191},
                      SampleRow{0.1, 3276}, SampleRow{-0.5, -16383}, SampleRow{-1.0, -32767},
                      SampleRow{-1.5, -32768}, SampleRow{2.0, 32767}, SampleRow{-2.0, -32768},
                      // rounds to 1.0 in single precision
                      SampleRow{0.99999999, 32767}, SampleRow{0.9999999, 32766}, SampleRow{0.0, 0},
                      SampleRow{-0.0, 0}, SampleRow{kNan, 0}, SampleRow{kInf, 32767},
                      SampleRow{-kInf, -32768}, SampleRow{1e300, 32767}, SampleRow{-1e300, -32768},
                      SampleRow{1e-300, 0}));

// A sleep in seconds and the whole microseconds it must come to. The rows serve two tests, so a
// new row has to hold for the uncut conversion as well.
struct SleepRow {
    double seconds;
    uint32_t micros;
};

void PrintTo(const SleepRow& row, std::ostream* os) {
    *os << row.seconds;
}

class SleepLength : public ::testing::TestWithParam<SleepRow> {};

TEST_P(SleepLength, LimitedAndTruncated) {
    EXPECT_EQ(sleepMicroseconds(GetParam().seconds), GetParam().micros) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, SleepLength,
    ::testing::Values(SleepRow{0.5, 500000u}, SleepRow{0.0, 0u}, SleepRow{-1.0, 0u},
                      SleepRow{-kInf, 0u}, SleepRow{kNan, 0u}, SleepRow{5000.0, 4294967295u},
                      SleepRow{kInf, 4294967295u}, SleepRow{4294.967295, 4294967295u},
                      SleepRow{0.0000015, 1u}, SleepRow{0.0000009, 0u}, SleepRow{1.0, 1000000u}));

// A file device's sleep: the same limits, the seconds not cut to whole
// microseconds.
TEST_P(SleepLength, RenderedWithTheSameLimitsUncut) {
    const double seconds = GetParam().seconds;
    // A count of 0 microseconds has two causes that must be told apart. For 0.0000009 the seconds
    // are positive and are expected back uncut; for 0, negative values and NaN the result is 0.
    // The test is written !(seconds > 0.0) because NaN fails every comparison and so lands on the
    // zero side, which seconds <= 0.0 would not do.
    const double expected = GetParam().micros == 0 && !(seconds > 0.0) ? 0.0
                            : GetParam().micros == 4294967295u         ? 4294.967295
                                                                       : seconds;
    EXPECT_EQ(renderedSeconds(seconds), expected) << seconds;
}

// The value is reduced modulo 2^32 and not limited: -4294967295 + 4294967296 is 1, and 2^32 itself
// wraps to 0.
TEST(ToUnsigned, TakenModulo2To32) {
    EXPECT_EQ(toUnsigned(-1), 4294967295u);
    EXPECT_EQ(toUnsigned(4294967296LL), 0u);
    EXPECT_EQ(toUnsigned(4294967297LL), 1u);
    EXPECT_EQ(toUnsigned(-4294967295LL), 1u);
    EXPECT_EQ(toUnsigned(22050), 22050u);
}

// A Lua number and the 64-bit integer expected from it.
struct IntegerRow {
    double number;
    long long integer;
};

void PrintTo(const IntegerRow& row, std::ostream* os) {
    *os << row.number;
}

class TruncateToInteger : public ::testing::TestWithParam<IntegerRow> {};

// A sound argument: an id below 2^32 (modulo 2^32, as every id), a handle
// from 2^32 on.
struct SoundRefCase {
    // The value passed from Lua, then the two halves expected from it: id is its low 32 bits,
    // count the bits above them, or 0 for a negative value.
    long long value;
    unsigned id;
    uint32_t count;
};

// The split is a shift by 32 bits: 4294967297 is 1 * 2^32 + 1, giving count 1 and id 1. Negative
// values take the id path before any split, otherwise -1 would yield a count of all ones. The
// count is passed on even when it exceeds 20 bits, as (1 << 52) + 3 shows with count 2^20.
TEST(SoundRefOf, IdsBelowTwoTo32HandlesAbove) {
    const SoundRefCase cases[] = {
        {1, 1, 0},
        {0, 0, 0},
        {-1, 4294967295u, 0},           // an id, as the Parts read it
        {-4294967295LL, 1, 0},          // negative: still an id modulo 2^32
        {4294967295LL, 4294967295u, 0}, // the last id
        {4294967296LL, 0, 1},           // 2^32: a handle of id 0, never a sound
        {4294967297LL, 1, 1},           // 2^32 + 1: the first sound of track 1
        {(1LL << 52) - 1, 4294967295u, (1u << 20) - 1},
        {(1LL << 52) + 3, 3, 1u << 20}, // a count beyond 2^20 - 1: no sound
        {LLONG_MAX, 4294967295u, 0x7FFFFFFFu},
        {LLONG_MIN, 0, 0}, // what NaN and huge numbers become
    };
    for (const SoundRefCase& c : cases) {
        const SoundRef ref = soundRef(c.value);
        EXPECT_EQ(ref.id, c.id) << c.value;
        EXPECT_EQ(ref.generation, c.count) << c.value;
    }
}

TEST_P(TruncateToInteger, TowardZeroAs51Does) {
    EXPECT_EQ(truncateToInteger(GetParam().number), GetParam().integer) << GetParam().number;
}

// This value is both the true result for -2^63 and the one for numbers that do not fit, so a
// caller cannot tell the two apart from the result alone.
const long long kMinInteger = std::numeric_limits<long long>::min();

// 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and still converts exactly;
// the next double, 2^63, is already out of range. A plain C++ cast is undefined for such inputs,
// so these rows pin down a fixed result for them.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TruncateToInteger,
    ::testing::Values(IntegerRow{1.5, 1}, IntegerRow{1.0, 1}, IntegerRow{-1.5, -1},
                      IntegerRow{-0.5, 0}, IntegerRow{0.999, 0}, IntegerRow{22050.9, 22050},
                      IntegerRow{4294967297.0, 4294967297LL},
                      IntegerRow{-9223372036854775808.0, kMinInteger},
                      IntegerRow{9223372036854774784.0, 9223372036854774784LL},
                      // outside the 64-bit range, and NaN: what x86-64 gives
                      IntegerRow{9223372036854775808.0, kMinInteger},
                      IntegerRow{1e300, kMinInteger}, IntegerRow{-1e300, kMinInteger},
                      IntegerRow{kInf, kMinInteger}, IntegerRow{-kInf, kMinInteger},
                      IntegerRow{kNan, kMinInteger}));

// Counts up to 2^32 - 1 come back as they are, and 2^32 stands for anything longer, infinity
// included. The result therefore needs more than 32 bits: stored in a uint32_t, the too-long mark
// would turn into 0, an empty table.
TEST(TableFrames, LargestKeyOrTooLong) {
    EXPECT_EQ(tableFrames(0.0), 0u);
    EXPECT_EQ(tableFrames(1.0), 1u);
    EXPECT_EQ(tableFrames(536870912.0), 536870912u);
    EXPECT_EQ(tableFrames(4294967295.0), 4294967295u);
    EXPECT_EQ(tableFrames(4294967296.0), 4294967296u);
    EXPECT_EQ(tableFrames(1e300), 4294967296u);
    EXPECT_EQ(tableFrames(kInf), 4294967296u);
}

TEST(TableChannelsFit, WholeCountsOneToEightFillingWholeFrames) {
    struct Case {
        double channels;
        std::size_t entries;
        bool fits;
    };
    const Case cases[] = {
        {1, 1, true},     {1, 7, true},      {2, 2, true},           {2, 4096, true},
        {2, 3, false},    {3, 9, true},      {3, 10, false},         {8, 16, true},
        {8, 12, false},   {6, 6, true},      {0, 4, false},          {-1, 4, false},
        {9, 18, false},   {2.5, 10, false},  {1.5, 3, false},        {kNan, 4, false},
        {kInf, 4, false}, {-kInf, 4, false}, {2, 4294967296u, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tableChannelsFit(c.channels, c.entries), c.fits)
            << c.channels << " channels, " << c.entries << " entries";
}

// Values beyond the range of float become infinities and NaN stays NaN; nothing is clamped, so
// code using the result must cope with both.
TEST(ToFloat, UnlimitedSinglePrecision) {
    EXPECT_EQ(toFloat(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(toFloat(kNan)));
    EXPECT_EQ(toFloat(0.1), 0.1f);
}

// Bytes are divided by the channels first and then by the whole bytes per value: 1000 / 2 / 2 is
// 250. The width is itself an integer division by 8, so 12 bits give 1 byte and 7 bytes make 7
// frames.
TEST(FrameCount, DividesInOrder) {
    uint32_t frames = 0;
    ASSERT_TRUE(frameCount(1000, 2, 16, &frames));
    EXPECT_EQ(frames, 250u);
    ASSERT_TRUE(frameCount(1001, 2, 16, &frames)); // 1001 / 2 = 500, / 2 = 250
    EXPECT_EQ(frames, 250u);
    ASSERT_TRUE(frameCount(7, 1, 12, &frames)); // 12 bits count as one byte
    EXPECT_EQ(frames, 7u);
}

// A width of 7 bits comes to 0 whole bytes, which would be a division by zero just as 0 channels
// would. The 99 set beforehand shows that a refused call leaves the output untouched.
TEST(FrameCount, NoCountWithoutChannelsOrWidth) {
    uint32_t frames = 99;
    EXPECT_FALSE(frameCount(1000, 0, 16, &frames));
    EXPECT_FALSE(frameCount(1000, 2, 7, &frames));
    EXPECT_FALSE(frameCount(1000, 2, 0, &frames));
    EXPECT_EQ(frames, 99u);
}

// Six bytes hold five characters and the terminating zero, so the longer text ends at "abcde" and
// the buffer remains a valid C string.
TEST(CopyMessage, CutToFit) {
    char buffer[6];
    copyMessage(buffer, sizeof buffer, "abc");
    EXPECT_STREQ(buffer, "abc");
    copyMessage(buffer, sizeof buffer, "abcdefgh");
    EXPECT_STREQ(buffer, "abcde");
}

} // namespace
