// The FLAC loader on files written by sox and flac, compared with what the
// reference tool decodes: `flac -d` writes a WAV of the same width, which
// the WAV reader and the store's conversion bring to 16 bits.
#include "sample/flac_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sample/audio_sample.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "sample/wav_bytes.h"

namespace {

using sound_tools::sh;
using sound_tools::words;
using test_files::ScratchDir;

TEST(FlacLoader, SoxFilesMatchTheReferenceDecoder) {
    struct Case {
        const char* name;
        const char* shape; // sox output options
    };
    const Case cases[] = {
        {"16-bit stereo 44.1 kHz", "-r 44100 -c 2 -b 16"},
        {"24-bit stereo 96 kHz", "-r 96000 -c 2 -b 24"},
        {"8-bit mono 8 kHz", "-r 8000 -c 1 -b 8"},
        {"16-bit 6 channels 48 kHz", "-r 48000 -c 6 -b 16"},
        {"24-bit mono at an odd rate", "-r 37800 -c 1 -b 24"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string flac = dir.file("made.flac");
        const std::string wav = dir.file("decoded.wav");
        ASSERT_TRUE(sh("sox -D -n " + std::string(c.shape) + " " + flac +
                       " synth 0.37 sine 300 sine 500 sine 700 gain -4"));
        ASSERT_TRUE(sh("flac -s -d -f -o " + wav + " " + flac)) << "flac is needed";
        const sound_tools::Shape shape = sound_tools::soxShape(flac);
        std::unique_ptr<AudioSample> s(loadFlac(flac));
        std::unique_ptr<AudioSample> reference(AudioSample::loadWav(wav));
        ASSERT_NE(s, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(s->bitsPerSample(), 16);
        EXPECT_EQ(s->channels, shape.channels);
        EXPECT_EQ(s->sampleRate, shape.rate);
        EXPECT_EQ(s->size, shape.frames * shape.channels * 2);
        EXPECT_EQ(words(*s), words(*reference));
    }
}

// An encoder writing to a pipe cannot go back to put the length into the
// header, which then says 0 ("unknown"): the frames are counted.
TEST(FlacLoader, StreamWithoutALengthIsCounted) {
    ScratchDir dir;
    const std::string flac = dir.file("known.flac");
    ASSERT_TRUE(sh("sox -D -r 22050 -n -r 22050 -c 2 -b 16 " + flac + " synth 12345s sine 440"));
    std::string bytes = test_files::readFile(flac);
    // "fLaC", the block header, then STREAMINFO: the 36-bit total sample
    // count ends 8 bytes into its 10th byte, before the MD5 sum.
    ASSERT_GT(bytes.size(), 42u);
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    for (size_t i = 22; i < 26; ++i)
        bytes[i] = 0;
    const std::string unknown = dir.write("unknown.flac", bytes);

    std::unique_ptr<AudioSample> known(loadFlac(flac));
    std::unique_ptr<AudioSample> counted(loadFlac(unknown));
    ASSERT_NE(known, nullptr);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(known->size, 12345u * 4);
    EXPECT_EQ(words(*counted), words(*known));
}

TEST(FlacLoader, RefusesWhatIsNotFlacSilently) {
    ScratchDir dir;
    const std::string good = dir.file("good.flac");
    ASSERT_TRUE(sh("sox -D -n -r 22050 -c 1 -b 16 " + good + " synth 0.1 sine 440"));
    const std::string bytes = test_files::readFile(good);
    const std::string paths[] = {
        dir.file("missing.flac"),
        dir.write("empty.flac", ""),
        dir.write("wave.flac", wav_bytes::canonical(1, 8000, 16, wav_bytes::counting(100))),
        dir.write("text.flac", "fLaC is not enough\n"),
        dir.write("header.flac", bytes.substr(0, 20)),
        dir.file(""),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        sound_tools::expectRefusedSilently(loadFlac, path);
    }
}

} // namespace
