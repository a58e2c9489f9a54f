// The MP3 loader on files written by lame and by ffmpeg (libmp3lame):
// gapless, so the frame count is the source's, and the samples are those
// that ffmpeg's decoder gives, within its rounding.
#include "sample/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(Mp3Loader, GaplessFilesKeepTheSourceLength) {
    struct Case {
        const char* name;
        const char* encode; // {i}: the source WAV, {o}: the .mp3
        unsigned rate;
        unsigned channels;
        unsigned frames;
    };
    const Case cases[] = {
        {"lame, stereo 44.1 kHz", "lame --quiet {i} {o}", 44100, 2, 44100},
        // At lame's default 32 kbit/s for this shape the first frame has no
        // room for the gapless information; 64 kbit/s has.
        {"lame, mono 22.05 kHz, odd length", "lame --quiet -b 64 {i} {o}", 22050, 1, 12345},
        {"ffmpeg libmp3lame, stereo 48 kHz",
         "ffmpeg -v error -y -i {i} -c:a libmp3lame -b:a 192k {o}", 48000, 2, 30000},
        {"ffmpeg libmp3lame, mono 32 kHz", "ffmpeg -v error -y -i {i} -c:a libmp3lame {o}", 32000,
         1, 7777},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("source.wav");
        const std::string mp3 = dir.file("made.mp3");
        const std::string r = std::to_string(c.rate);
        ASSERT_TRUE(sh("sox -D -r " + r + " -n -r " + r + " -c " + std::to_string(c.channels) +
                       " -b 16 " + source + " synth " + std::to_string(c.frames) +
                       "s sine 300 sine 500 gain -12"));
        ASSERT_TRUE(sh(sound_tools::filled(c.encode, {{"{i}", source}, {"{o}", mp3}})));
        const std::string raw = dir.file("ffmpeg.raw");
        ASSERT_TRUE(sh("ffmpeg -v error -y -i " + mp3 + " -f s16le " + raw));

        std::unique_ptr<AudioSample> s(loadMp3(mp3));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sampleRate, c.rate);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->bitsPerSample(), 16);
        EXPECT_EQ(s->size, c.frames * c.channels * 2);
        const std::vector<int16_t> got = words(*s);
        const std::vector<int16_t> reference = sound_tools::rawWords(raw);
        ASSERT_EQ(got.size(), reference.size());
        EXPECT_LE(sound_tools::maxDifference(got, reference), 2);

        // In step with the source, not shifted by the encoder's delay: the
        // coding error stays far below the signal.
        std::unique_ptr<AudioSample> original(AudioSample::loadWav(source));
        ASSERT_NE(original, nullptr);
        const std::vector<int16_t> want = words(*original);
        double signal = 0, error = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            signal += double(want[i]) * want[i];
            error += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
        }
        EXPECT_GT(10 * std::log10(signal / error), 20.0);
    }
}

TEST(Mp3Loader, RefusesWhatIsNotMp3Silently) {
    ScratchDir dir;
    const std::string vorbis = dir.file("vorbis.mp3");
    ASSERT_TRUE(sh("sox -D -n -r 22050 -c 1 -b 16 -t wav - synth 0.1 sine 440 | oggenc -Q -o " +
                   vorbis + " -"));
    const std::string paths[] = {
        dir.file("missing.mp3"),
        dir.write("empty.mp3", ""),
        dir.write("wave.mp3", wav_bytes::canonical(1, 8000, 16, std::string(2000, '\0'))),
        dir.write("text.mp3", "ID3 and then nothing that sounds\n"),
        vorbis,
        dir.file(""),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        sound_tools::expectRefusedSilently(loadMp3, path);
    }
}

} // namespace
