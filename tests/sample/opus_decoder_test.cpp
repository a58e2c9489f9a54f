// The Opus loader on files written by ffmpeg (libopus) and opusenc,
// compared with opusdec: the same frame count, the samples within a few
// steps of rounding; 48000 frames a second whatever the source's rate,
// its frame count once the encoder's pre-skip is taken off.
#include "sample/opus_decoder.h"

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

TEST(OpusLoader, EncodedFilesMatchOpusdec) {
    struct Case {
        const char* name;
        const char* encode; // {i}: the source WAV, {o}: the .opus
        unsigned channels;
    };
    const Case cases[] = {
        {"ffmpeg libopus, stereo", "ffmpeg -v error -y -i {i} -c:a libopus {o}", 2},
        {"opusenc, mono", "opusenc --quiet --downmix-mono {i} {o}", 1},
        {"opusenc, 5.1", "opusenc --quiet {i} {o}", 6},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("source.wav");
        const std::string opus = dir.file("made.opus");
        const std::string decoded = dir.file("decoded.wav");
        // Quiet enough that no sample clips: the two decoders clip apart.
        ASSERT_TRUE(sh("sox -D -n -r 44100 -c " + std::to_string(c.channels == 1 ? 2 : c.channels) +
                       " -b 16 " + source + " synth 0.5 sine 300 sine 500 gain -12"));
        ASSERT_TRUE(sh(sound_tools::filled(c.encode, {{"{i}", source}, {"{o}", opus}})));
        ASSERT_TRUE(sh("opusdec --quiet --rate 48000 " + opus + " " + decoded))
            << "opusdec is needed";
        std::unique_ptr<AudioSample> s(loadOpus(opus));
        std::unique_ptr<AudioSample> reference(AudioSample::loadWav(decoded));
        ASSERT_NE(s, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(s->sampleRate, 48000u);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->bitsPerSample(), 16);
        ASSERT_EQ(s->size, reference->size);
        // Both are libopus; opusdec brings its float output to 16 bits
        // with a dither of its own, libopusfile's 16-bit output differs
        // from it by a few steps at most.
        EXPECT_LE(sound_tools::maxDifference(words(*s), words(*reference)), 24);
    }
}

TEST(OpusLoader, RefusesWhatIsNotOpusSilently) {
    ScratchDir dir;
    const std::string vorbis = dir.file("vorbis.opus");
    ASSERT_TRUE(sh("sox -D -n -r 22050 -c 1 -b 16 -t wav - synth 0.1 sine 440 | oggenc -Q -o " +
                   vorbis + " -"));
    const std::string paths[] = {
        dir.file("missing.opus"),
        dir.write("empty.opus", ""),
        dir.write("wave.opus", wav_bytes::canonical(1, 8000, 16, wav_bytes::counting(100))),
        dir.write("text.opus", "OpusHead, and nothing more\n"),
        vorbis,
        dir.file(""),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        sound_tools::expectRefusedSilently(loadOpus, path);
    }
}

} // namespace
