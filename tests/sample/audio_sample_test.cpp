// The sample record: deep copy, width conversion to 16 bits, volume
// scaling, and the two messages.
#include "sample/audio_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a stereo record at 22050 Hz around a new buffer, which is handed to the record and not
// freed here. The width is stated apart from T, so a test can label plain bytes as 24 or 12 bits.
// Extra bytes follow the values and start as zero, for sizes that are no whole number of values.
template <typename T>
std::unique_ptr<AudioSample> makeRecord(const std::vector<T>& values, uint16_t bits,
                                        uint32_t extra = 0) {
    const uint32_t size = static_cast<uint32_t>(values.size() * sizeof(T)) + extra;
    unsigned char* data = new unsigned char[size]();
    // An empty vector may return a null pointer from data, which memcpy must not be given even for
    // zero bytes.
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * sizeof(T));
    return std::make_unique<AudioSample>(data, size, 2, 22050, bits);
}

// The index counts values of T, not bytes, and is not checked against the size. Copying the bytes
// out avoids reading the byte buffer through a pointer of another type.
template <typename T> T valueAt(const AudioSample& s, size_t i) {
    T v;
    std::memcpy(&v, s.data + i * sizeof(T), sizeof v);
    return v;
}

// The length is passed along, so zero bytes do not end the string. Tests take this snapshot before
// a call and compare it afterwards.
std::string bytesOf(const AudioSample& s) {
    return std::string(reinterpret_cast<const char*>(s.data), s.size);
}

// The whole text expected on stderr, compared exactly, including the newline at its end. The
// record's own width comes first, then the one asked for.
std::string conversionMessage(int from, int to) {
    return "AudioSample::bitsPerSample ERROR: conversion from " + std::to_string(from) + " to " +
           std::to_string(to) + " bits not supported.\n";
}

std::string volumeMessage(int bits) {
    return "AudioSample::changeVolume ERROR: " + std::to_string(bits) +
           " bits per sample not supported.\n";
}

TEST(AudioSampleCopy, IsDeepAndIndependent) {
    auto source = makeRecord<int16_t>({1, -2, 3, -4}, 16);
    // Channels and rate are moved away from what makeRecord sets, so that the checks below cannot
    // pass on those values by chance.
    source->channels = 1;
    source->sampleRate = 44100;
    AudioSample copy(*source);
    EXPECT_NE(copy.data, source->data);
    EXPECT_EQ(copy.size, source->size);
    EXPECT_EQ(copy.channels, 1);
    EXPECT_EQ(copy.sampleRate, 44100u);
    EXPECT_EQ(copy.bitsPerSample(), 16);
    EXPECT_EQ(bytesOf(copy), bytesOf(*source));
    // Both ways of changing the copy are tried. With a shared buffer, doubling would turn the
    // source's last value from -4 into -8, and the byte written next would alter its first.
    copy.volume(2.0f);
    copy.data[0] = 99;
    EXPECT_EQ(valueAt<int16_t>(*source, 0), 1);
    EXPECT_EQ(valueAt<int16_t>(*source, 3), -4);
}

TEST(AudioSampleCopy, OfAnEmptyRecord) {
    // An array of length zero still gives a pointer that is not null and can be deleted, so the
    // empty record owns a buffer like any other.
    AudioSample empty(new unsigned char[0], 0, 1, 8000, 8);
    AudioSample copy(empty);
    EXPECT_EQ(copy.size, 0u);
    EXPECT_EQ(copy.bitsPerSample(), 8);
}

// A record already at 16 bits counts as converted: the call returns true, prints nothing and keeps
// the same pointer, so no new buffer is made.
TEST(AudioSampleConversion, SixteenToSixteenKeepsTheVeryBuffer) {
    auto s = makeRecord<int16_t>({100, -100}, 16);
    const unsigned char* before = s->data;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(s->bitsPerSample(16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s->data, before);
    EXPECT_EQ(s->size, 4u);
}

// Every refused conversion prints both widths, returns false and changes
// nothing at all.
TEST(AudioSampleConversion, RefusedWidthsPrintAndChangeNothing) {
    struct Case {
        uint16_t from;
        unsigned short to;
    };
    // 16 is the one target accepted, and only from 8, 16 or 32 bits. Asking for the width a record
    // already has is refused for 8 and 32, unlike for 16.
    const Case cases[] = {{8, 8},   {8, 32},  {16, 8},  {16, 32}, {32, 8},  {32, 32},
                          {16, 24}, {24, 16}, {12, 16}, {0, 16},  {64, 16}, {16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto s = makeRecord<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, c.from);
        const unsigned char* before = s->data;
        const std::string bytes = bytesOf(*s);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s->bitsPerSample(c.to));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), conversionMessage(c.from, c.to));
        // The pointer shows that the buffer was not replaced by an equal one, and the bytes show
        // that it was not changed in place.
        EXPECT_EQ(s->data, before);
        EXPECT_EQ(bytesOf(*s), bytes);
        EXPECT_EQ(s->bitsPerSample(), c.from);
        EXPECT_EQ(s->channels, 2);
        EXPECT_EQ(s->sampleRate, 22050u);
    }
}

TEST(AudioSampleConversion, TwentyFourBitRecordIsRefusedByBoth) {
    auto s = makeRecord<uint8_t>({0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, 24);
    const std::string bytes = bytesOf(*s);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s->bitsPerSample(16));
    s->volume(0.5f);
    // Both calls write into one capture, so this also checks their order and that each prints just
    // once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              conversionMessage(24, 16) + volumeMessage(24));
    EXPECT_EQ(bytesOf(*s), bytes);
    EXPECT_EQ(s->bitsPerSample(), 24);
}

TEST(AudioSampleConversion, FloatToSixteen) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t out;
    };
    // The value is multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, and
    // 0.25 gives 8191.75 and so 8191. Full scale is symmetric, which is why -1 and everything
    // below it end at -32767 and not at -32768.
    const Case cases[] = {
        {0.5f, 16383},
        {-0.5f, -16383},
        {1.0f, 32767},
        {-1.0f, -32767},
        {0.0f, 0},
        {0.25f, 8191},
        {1e-6f, 0},
        {-1e-6f, 0},
        // beyond full scale (a record stored at volume 1 is never clamped):
        // clipped to full scale; NaN is silence
        {1.5f, 32767},
        {-2.0f, -32767},
        {inf, 32767},
        {-inf, -32767},
        {nan, 0},
    };
    // All inputs go into one record, so the loop below also checks that every value lands at its
    // own index.
    std::vector<float> in;
    for (const Case& c : cases)
        in.push_back(c.in);
    auto s = makeRecord<float>(in, 32);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s->bitsPerSample(16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s->bitsPerSample(), 16);
    ASSERT_EQ(s->size, in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(valueAt<int16_t>(*s, i), cases[i].out) << "input " << cases[i].in;
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->sampleRate, 22050u);
}

TEST(AudioSampleConversion, FloatRecordOfEightBytesBecomesFour) {
    auto s = makeRecord<float>({0.5f, -0.5f}, 32);
    ASSERT_TRUE(s->bitsPerSample(16));
    EXPECT_EQ(s->size, 4u);
}

TEST(AudioSampleConversion, FloatSizeNotAMultipleOfFourHalves) {
    auto s = makeRecord<float>({0.5f, -0.5f}, 32, 2); // 10 bytes
    ASSERT_TRUE(s->bitsPerSample(16));
    // The size is halved as a whole, 10 to 5, although only two floats are complete. Their results
    // fill 4 bytes, and the fifth must read as zero.
    EXPECT_EQ(s->size, 5u);
    EXPECT_EQ(valueAt<int16_t>(*s, 0), 16383);
    EXPECT_EQ(valueAt<int16_t>(*s, 1), -16383);
    EXPECT_EQ(s->data[4], 0);
}

// 8-bit records hold WAV's unsigned bytes, 128 being the zero line.
TEST(AudioSampleConversion, EightToSixteenCentresOnTheZeroLine) {
    struct Case {
        uint8_t in;
        int16_t out;
    };
    // The result is the byte less 128, times 256: 255 gives 127 times 256, or 32512, and 0 gives
    // exactly -32768. The top therefore stays a little below 32767 and nothing needs clipping.
    const Case cases[] = {{128, 0},    {0, -32768}, {255, 32512},
                          {127, -256}, {129, 256},  {64, -16384}};
    std::vector<uint8_t> in;
    for (const Case& c : cases)
        in.push_back(c.in);
    auto s = makeRecord<uint8_t>(in, 8);
    ASSERT_TRUE(s->bitsPerSample(16));
    EXPECT_EQ(s->bitsPerSample(), 16);
    ASSERT_EQ(s->size, 2 * in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(valueAt<int16_t>(*s, i), cases[i].out) << "byte " << int(cases[i].in);
    EXPECT_EQ(s->channels, 2); // same frame count: 6 bytes = 3 stereo frames, now 12 bytes
}

// With no data to convert, the call must still succeed and set the width to 16, or the record
// would go on claiming its old one.
TEST(AudioSampleConversion, EmptyRecordsConvert) {
    for (uint16_t bits : {8, 32}) {
        AudioSample s(new unsigned char[0], 0, 1, 8000, bits);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(s.bitsPerSample(16)) << bits;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.size, 0u);
        EXPECT_EQ(s.bitsPerSample(), 16);
    }
}

TEST(AudioSampleVolume, SixteenBit) {
    struct Case {
        float factor;
        int16_t in;
        int16_t out;
    };
    // Products are cut towards zero, so -3 times 0.5 is -1 and not -2, then held between -32768
    // and 32767. Negating -32768 would give 32768, which does not fit and becomes 32767. NaN gives
    // silence.
    const Case cases[] = {
        {0.5f, -3, -1},
        {0.5f, 3, 1},
        {2.0f, 20000, 32767},
        {2.0f, -20000, -32768},
        {2.0f, 1000, 2000},
        {1.0f, -32768, -32768},
        {-1.0f, -32768, 32767},
        {-1.0f, 32767, -32767},
        {0.0f, 12345, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1000, 0},
        {std::numeric_limits<float>::infinity(), 1, 32767},
    };
    for (const Case& c : cases) {
        auto s = makeRecord<int16_t>({c.in}, 16);
        s->volume(c.factor);
        EXPECT_EQ(valueAt<int16_t>(*s, 0), c.out) << c.in << " x " << c.factor;
    }
}

TEST(AudioSampleVolume, SixteenBitOddSizeLeavesTheLastByte) {
    // Five bytes hold two whole values and one byte over. That byte is set to something other than
    // zero, so that scaling or clearing it would show.
    auto s = makeRecord<int16_t>({1000, 1000}, 16, 1);
    s->data[4] = 0x7F;
    s->volume(2.0f);
    EXPECT_EQ(valueAt<int16_t>(*s, 0), 2000);
    EXPECT_EQ(valueAt<int16_t>(*s, 1), 2000);
    EXPECT_EQ(s->data[4], 0x7F);
}

// Scaled around 128: a signed reading would turn a quiet sound loud.
TEST(AudioSampleVolume, EightBitAroundTheZeroLine) {
    struct Case {
        float factor;
        uint8_t in;
        uint8_t out;
    };
    // The distance from 128 is scaled, cut towards zero and added back: 255 at 0.5 is 63.5, so 63,
    // giving 191. The sum is held within 0 to 255: 228 doubled would be 328 and becomes 255, 28
    // doubled would be -72 and becomes 0. Byte 0 negated would be 256 and also ends at 255.
    const Case cases[] = {
        {0.5f, 255, 191},
        {0.5f, 0, 64},
        {0.5f, 127, 128},
        {2.0f, 228, 255},
        {2.0f, 28, 0},
        {0.5f, 128, 128},
        {3.0f, 128, 128},
        {0.5f, 130, 129},
        {0.5f, 126, 127},
        {0.0f, 7, 128},
        {-1.0f, 0, 255},
        {-1.0f, 255, 1},
        {std::numeric_limits<float>::quiet_NaN(), 200, 128},
    };
    for (const Case& c : cases) {
        auto s = makeRecord<uint8_t>({c.in}, 8);
        s->volume(c.factor);
        // The casts to int make a failure print numbers, since a uint8_t would be written as a
        // character.
        EXPECT_EQ(int(s->data[0]), int(c.out)) << int(c.in) << " x " << c.factor;
    }
}

TEST(AudioSampleVolume, Float) {
    struct Case {
        float factor;
        float in;
        float out;
    };
    // Results are clipped to the range from -1 to 1, so 0.75 doubled gives 1. The last row expects
    // the plain float product, compared exactly.
    const Case cases[] = {{2.0f, 0.75f, 1.0f}, {2.0f, -0.75f, -1.0f}, {2.0f, 0.25f, 0.5f},
                          {0.5f, 1.0f, 0.5f},  {1.0f, 1.0f, 1.0f},    {0.1f, 0.3f, 0.3f * 0.1f}};
    for (const Case& c : cases) {
        auto s = makeRecord<float>({c.in}, 32);
        s->volume(c.factor);
        EXPECT_EQ(valueAt<float>(*s, 0), c.out) << c.in << " x " << c.factor;
    }
}

TEST(AudioSampleVolume, FloatTrailingBytesUntouched) {
    // One float and three more bytes, one short of a second value. Scaling has to stop after the
    // first.
    auto s = makeRecord<float>({0.25f}, 32, 3);
    s->data[4] = 1;
    s->data[5] = 2;
    s->data[6] = 3;
    s->volume(2.0f);
    EXPECT_EQ(valueAt<float>(*s, 0), 0.5f);
    EXPECT_EQ(s->data[4], 1);
    EXPECT_EQ(s->data[5], 2);
    EXPECT_EQ(s->data[6], 3);
}

TEST(AudioSampleVolume, EmptyRecordAndFieldsUnchanged) {
    for (uint16_t bits : {8, 16, 32}) {
        // Three channels at 11025 Hz, so that a field reset to some common value would be noticed.
        AudioSample s(new unsigned char[0], 0, 3, 11025, bits);
        testing::internal::CaptureStderr();
        s.volume(4.0f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.size, 0u);
        EXPECT_EQ(s.channels, 3);
        EXPECT_EQ(s.sampleRate, 11025u);
        EXPECT_EQ(s.bitsPerSample(), bits);
    }
}

TEST(AudioSampleVolume, UnsupportedWidthsPrintAndChangeNothing) {
    for (uint16_t bits : {0, 4, 12, 24, 64}) {
        auto s = makeRecord<uint8_t>({10, 20, 30, 40, 50, 60, 70, 80}, bits);
        const std::string bytes = bytesOf(*s);
        testing::internal::CaptureStderr();
        // Volume returns nothing, so the message and the unchanged bytes are the only signs of the
        // refusal.
        s->volume(0.5f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), volumeMessage(bits));
        EXPECT_EQ(bytesOf(*s), bytes);
    }
}

// The store scales first, on the source's own width, then converts.
TEST(AudioSampleVolume, QuietEightBitStaysQuietThroughTheStoreOrder) {
    auto s = makeRecord<uint8_t>({126, 127, 128, 129, 130}, 8);
    s->volume(0.5f);
    ASSERT_TRUE(s->bitsPerSample(16));
    // One step of an 8-bit sample is 256 at 16 bits. Halved, 126 becomes 127 and then -256, 130
    // becomes 129 and then 256, and the three between them end at 0. Converting first and
    // misreading the zero line would give values in the thousands.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_LE(std::abs(valueAt<int16_t>(*s, i)), 256) << i;
}

} // namespace
