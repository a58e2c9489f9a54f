// The Ogg Vorbis loader on files written by oggenc at test time, compared
// with oggdec's decode of the same file, and on files that are not Ogg
// Vorbis at all.
#include "sample/ogg_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sample/audio_sample.h"
#include "sample/test_files.h"
#include "sample/wav_bytes.h"

namespace {

using test_files::run;
using test_files::ScratchDir;

// A sox-made WAV of the given shape, encoded by oggenc into name.ogg.
std::string encode(const ScratchDir& dir, const std::string& name, unsigned channels, unsigned rate,
                   unsigned frames) {
    const std::string wav = dir.file(name + ".wav");
    const std::string ogg = dir.file(name + ".ogg");
    const std::string r = std::to_string(rate);
    EXPECT_TRUE(run("sox -D -r " + r + " -n -r " + r + " -c " + std::to_string(channels) +
                    " -b 16 " + wav + " synth " + std::to_string(frames) +
                    "s sine 440 sine 660 gain -6"))
        << "sox is needed";
    EXPECT_TRUE(run("oggenc -Q -o " + ogg + " " + wav)) << "oggenc is needed";
    return ogg;
}

struct OggCase {
    const char* name;
    unsigned channels;
    unsigned rate;
    unsigned frames;
};

// Decoded by the loader and by oggdec: the same shape and frame count as
// written, the same samples within a few steps (the two decoders round
// differently).
TEST(OggLoader, OggencFilesMatchOggdec) {
    const OggCase cases[] = {
        {"stereo, 1000 frames", 2, 22050, 1000},
        {"mono", 1, 44100, 22050},
        {"stereo, one second", 2, 44100, 44100},
        {"mono, 8 kHz, odd length", 1, 8000, 12345},
    };
    ScratchDir dir;
    for (const OggCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ogg = encode(dir, "tone", c.channels, c.rate, c.frames);
        const std::string raw = dir.file("tone.raw");
        ASSERT_TRUE(run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + raw + " " + ogg))
            << "oggdec is needed";
        const std::string reference = test_files::readFile(raw);

        std::unique_ptr<AudioSample> s(loadOgg(ogg));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->sampleRate, c.rate);
        EXPECT_EQ(s->bitsPerSample(), 16);
        EXPECT_EQ(s->size, c.frames * c.channels * 2);
        ASSERT_EQ(reference.size(), s->size);
        int maxDiff = 0;
        for (uint32_t i = 0; i < s->size / 2; ++i) {
            int16_t a, b;
            std::memcpy(&a, s->data + 2 * i, 2);
            std::memcpy(&b, reference.data() + 2 * i, 2);
            maxDiff = std::max(maxDiff, std::abs(a - b));
        }
        EXPECT_LE(maxDiff, 2);
        RecordProperty(std::string("maxDiff ") + c.name, maxDiff);
    }
}

TEST(OggLoader, StreamWithoutAudioGivesAnEmptyRecord) {
    ScratchDir dir;
    const std::string wav = dir.file("empty.wav");
    const std::string ogg = dir.file("empty.ogg");
    ASSERT_TRUE(run("sox -n -r 22050 -c 1 -b 16 " + wav + " trim 0 0"));
    ASSERT_TRUE(run("oggenc -Q -o " + ogg + " " + wav));
    std::unique_ptr<AudioSample> s(loadOgg(ogg));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 0u);
    EXPECT_EQ(s->channels, 1);
    EXPECT_EQ(s->sampleRate, 22050u);
    EXPECT_EQ(s->bitsPerSample(), 16);
}

// Not Ogg Vorbis, or no file at all: null, no message, no stream left open.
TEST(OggLoader, RefusesWhatIsNotOggVorbis) {
    ScratchDir dir;
    const std::string good = encode(dir, "good", 2, 22050, 4000);
    const std::string bytes = test_files::readFile(good);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", dir.file("missing.ogg")},
        {"empty", dir.write("empty.ogg", "")},
        {"a WAV file named .ogg",
         dir.write("wave.ogg", wav_bytes::canonical(1, 8000, 16, wav_bytes::counting(100)))},
        {"text", dir.write("text.ogg", "not a sound\n")},
        {"first page only", dir.write("page.ogg", bytes.substr(0, 58))},
        {"directory", dir.file("")},
    };
    const int descriptors = test_files::openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<AudioSample> s(loadOgg(c.path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(test_files::openDescriptors(), descriptors);
    }
}

// A file cut off after its headers decodes what is there, or nothing; it
// never crashes, leaks or leaves the file open.
TEST(OggLoader, TruncatedAudioIsSafe) {
    ScratchDir dir;
    const std::string good = encode(dir, "long", 2, 44100, 44100);
    const std::string bytes = test_files::readFile(good);
    const int descriptors = test_files::openDescriptors();
    for (size_t keep : {bytes.size() / 2, bytes.size() - 1, bytes.size() * 3 / 4}) {
        std::unique_ptr<AudioSample> s(loadOgg(dir.write("cut.ogg", bytes.substr(0, keep))));
        if (s) {
            EXPECT_EQ(s->channels, 2);
            EXPECT_LE(s->size, 44100u * 4);
            EXPECT_EQ(s->size % 4, 0u);
        }
        EXPECT_EQ(test_files::openDescriptors(), descriptors);
    }
}

} // namespace
