// The WAV reader on files written by real tools at test time: sox and
// ffmpeg, each file checked against what the tool was asked to write and
// against the tool's own raw rendering of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sample/audio_sample.h"
#include "sample/test_files.h"

namespace {

using test_files::run;
using test_files::ScratchDir;

std::string recordBytes(const AudioSample& s) {
    return std::string(reinterpret_cast<const char*>(s.data), s.size);
}

uint16_t formatTag(const std::string& file) {
    // sox puts the format chunk first; the tests below check that they
    // cover the format they mean to.
    return static_cast<uint16_t>(static_cast<unsigned char>(file[20]) |
                                 (static_cast<unsigned char>(file[21]) << 8));
}

struct SoxCase {
    const char* name;
    unsigned channels;
    unsigned rate;
    unsigned bits;
    unsigned frames;
    uint16_t tag;      // the format tag sox writes for it
    unsigned loadBits; // the record's width
    bool floats;       // IEEE float samples
};

// Each file: a sine per channel at -3 dB, written by sox, read by the
// reader, and compared with sox's raw rendering of the very same file.
TEST(WavRealFiles, Sox) {
    const SoxCase cases[] = {
        {"16-bit stereo", 2, 22050, 16, 11025, 1, 16, false},
        {"8-bit mono", 1, 8000, 8, 800, 1, 8, false},
        {"24-bit stereo", 2, 48000, 24, 4800, 0xFFFE, 32, false},
        {"32-bit integer mono", 1, 44100, 32, 4410, 0xFFFE, 32, false},
        {"16-bit six channels", 6, 44100, 16, 441, 0xFFFE, 16, false},
        // float WAVs, which audio editors write, used to be refused
        {"32-bit float stereo", 2, 44100, 32, 4410, 3, 32, true},
        {"64-bit float mono, narrowed", 1, 48000, 64, 4800, 3, 32, true},
        {"32-bit float six channels", 6, 48000, 32, 480, 3, 32, true},
    };
    ScratchDir dir;
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.file("sox.wav");
        const std::string rate = std::to_string(c.rate);
        ASSERT_TRUE(run("sox -D -r " + rate + " -n -r " + rate + " -c " +
                        std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
                        (c.floats      ? " -e floating-point "
                         : c.bits == 8 ? " -e unsigned "
                                       : " -e signed ") +
                        wav + " synth " + std::to_string(c.frames) + "s sine 440 gain -3"))
            << "sox is needed";
        ASSERT_EQ(formatTag(test_files::readFile(wav)), c.tag);

        std::unique_ptr<AudioSample> s(AudioSample::loadWav(wav));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->sampleRate, c.rate);
        EXPECT_EQ(s->bitsPerSample(), c.loadBits);
        ASSERT_EQ(s->size, c.frames * c.channels * (c.loadBits / 8));

        const std::string raw = dir.file("sox.raw");
        if (c.loadBits == 32) {
            // sox reads integers as value / 2^(bits-1) too: the same floats;
            // floats pass through its 32-bit integers, within 2^-31.
            ASSERT_TRUE(run("sox -D " + wav + " -t raw -e floating-point -b 32 -L " + raw));
            const std::string expected = test_files::readFile(raw);
            ASSERT_EQ(expected.size(), s->size);
            float maxDiff = 0;
            for (uint32_t i = 0; i < s->size / 4; ++i) {
                float a, b;
                std::memcpy(&a, s->data + 4 * i, 4);
                std::memcpy(&b, expected.data() + 4 * i, 4);
                maxDiff = std::fmax(maxDiff, std::fabs(a - b));
            }
            EXPECT_LE(maxDiff, 1e-7f);
        } else {
            // 8-bit WAV is unsigned and the reader passes the bytes as they are.
            const std::string encoding = c.bits == 8 ? "unsigned" : "signed";
            ASSERT_TRUE(run("sox -D " + wav + " -t raw -e " + encoding + " -b " +
                            std::to_string(c.bits) + " -L " + raw));
            EXPECT_EQ(recordBytes(*s), test_files::readFile(raw));
        }
    }
}

// What the store does with a wide file: the float record converted to 16
// bits lies within two steps of sox's own 16-bit rendering of it.
TEST(WavRealFiles, TwentyFourBitReachesSixteenBitsIntact) {
    ScratchDir dir;
    const std::string wav = dir.file("wide.wav");
    const std::string raw = dir.file("wide16.raw");
    ASSERT_TRUE(run("sox -D -n -r 44100 -c 2 -b 24 " + wav + " synth 0.2 sine 300 sine 3000"));
    ASSERT_TRUE(run("sox -D " + wav + " -t raw -e signed -b 16 -L " + raw));
    std::unique_ptr<AudioSample> s(AudioSample::loadWav(wav));
    ASSERT_NE(s, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s->bitsPerSample(16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string expected = test_files::readFile(raw);
    ASSERT_EQ(expected.size(), s->size);
    int maxDiff = 0;
    int peak = 0;
    for (uint32_t i = 0; i < s->size / 2; ++i) {
        int16_t a, b;
        std::memcpy(&a, s->data + 2 * i, 2);
        std::memcpy(&b, expected.data() + 2 * i, 2);
        maxDiff = std::max(maxDiff, std::abs(a - b));
        peak = std::max(peak, std::abs(int(a)));
    }
    EXPECT_LE(maxDiff, 2);
    EXPECT_GT(peak, 16000);
}

struct FfmpegCase {
    const char* name;
    const char* codec;
    const char* rawFormat;
    unsigned channels;
    unsigned rate;
    unsigned loadBits;
};

// ffmpeg writes a LIST chunk between the format and the data chunk of
// every WAV: the samples must be the data chunk's, not the metadata.
TEST(WavRealFiles, FfmpegWithItsListChunk) {
    const FfmpegCase cases[] = {
        {"16-bit stereo", "pcm_s16le", "s16le", 2, 44100, 16},
        {"8-bit mono", "pcm_u8", "u8", 1, 11025, 8},
        {"16-bit mono", "pcm_s16le", "s16le", 1, 32000, 16},
        // 5.1 floats come in the extensible format with the float sub-format
        {"32-bit float, 5.1", "pcm_f32le", "f32le", 6, 48000, 32},
        {"64-bit float stereo, narrowed", "pcm_f64le", "f32le", 2, 44100, 32},
    };
    ScratchDir dir;
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.file("ffmpeg.wav");
        const std::string raw = dir.file("ffmpeg.raw");
        const std::string rate = std::to_string(c.rate);
        ASSERT_TRUE(run("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=" + rate +
                        ":duration=0.25 -ac " + std::to_string(c.channels) + " -c:a " + c.codec +
                        " " + wav))
            << "ffmpeg is needed";
        ASSERT_NE(test_files::readFile(wav).find("LIST"), std::string::npos);
        if (c.channels > 2) {
            ASSERT_EQ(formatTag(test_files::readFile(wav)), 0xFFFE);
        }
        ASSERT_TRUE(run("ffmpeg -nostdin -y -i " + wav + " -f " + c.rawFormat + " " + raw));

        std::unique_ptr<AudioSample> s(AudioSample::loadWav(wav));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->sampleRate, c.rate);
        EXPECT_EQ(s->bitsPerSample(), c.loadBits);
        EXPECT_EQ(s->size, c.rate / 4 * c.channels * (c.loadBits / 8));
        EXPECT_EQ(recordBytes(*s), test_files::readFile(raw));
    }
}

} // namespace
