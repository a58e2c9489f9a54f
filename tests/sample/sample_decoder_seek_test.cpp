// Seeking the compressed decoders deep into longer files: at many frames,
// forward and back, a seek then a read gives value for value what a read
// from frame 0 gives there. Rows are signals and encodings that exercise
// each decoder's seek: MP3 at high and low bit rates (a deep bit
// reservoir), with and without an info frame, mono and stereo, MPEG-1 and
// MPEG-2, and layer 2 from two encoders; Opus from both encoders, speech
// rates (SILK), chained links and surround (several streams in a packet).

#include "sample/format_table.h"
#include "sample/sample_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Encoding {
    const char* name;
    const char* file;
    const char* command; // {o}: the output, {d}: a scratch WAV name
};

// Music-like: a sweep over pink noise whose level beats; speech-like:
// noise gated at a syllable rate, with gaps of silence.
#define MUSIC                                                                                      \
    "sox -D -n -r 44100 -c 2 -b 16 {d} synth 9 sine 200:2000 pinknoise tremolo 2 40 vol 0.4"
#define SPEECH                                                                                     \
    "sox -D -n -r 48000 -c 1 -b 16 {d} synth 3 pinknoise tremolo 4 95 vol 0.6 pad 0 1 repeat 1"
// Three channels of different signals, for surround.
#define SURROUND                                                                                   \
    "sox -D -n -r 48000 -c 3 -b 16 {d} synth 6 sine 200:2000 pinknoise sine 300 pinknoise "        \
    "sine 500:900 brownnoise tremolo 2 40 vol 0.4"

const Encoding kEncodings[] = {
    {"MP3 CBR 128 stereo", "a.mp3", MUSIC " && lame --quiet -b 128 {d} {o}"},
    {"MP3 VBR with an info frame", "b.mp3", MUSIC " && lame --quiet -V 5 {d} {o}"},
    {"MP3 VBR without an info frame", "c.mp3", MUSIC " && lame --quiet -t -V 2 {d} {o}"},
    {"MP3 32 kbit/s mono", "d.mp3", SPEECH " && lame --quiet -b 32 -m m --resample 32 {d} {o}"},
    {"MP3 from ffmpeg, mono", "e.mp3",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=8 -ac 1 -c:a libmp3lame "
     "-b:a 64k {o}"},
    {"MP3 MPEG-2, 22050 Hz", "f.mp3", SPEECH " && lame --quiet -b 24 --resample 22.05 {d} {o}"},
    {"MP2 from ffmpeg, stereo 48000 Hz", "g.mp3",
     MUSIC " && ffmpeg -v error -y -i {d} -ar 48000 -f mp2 -c:a mp2 -b:a 160k {o}"},
    {"MP2 MPEG-2 from twolame, mono 16000 Hz", "h.mp3",
     MUSIC " && ffmpeg -v error -y -i {d} -ar 16000 -ac 1 -f mp2 -c:a libtwolame -b:a 32k {o}"},
    {"Opus music", "a.opus", MUSIC " && opusenc --quiet --bitrate 96 {d} {o}"},
    {"Opus speech (SILK)", "b.opus", SPEECH " && opusenc --quiet --bitrate 10 {d} {o}"},
    // SILK's state does not converge on a tone: after a seek with a lead-in
    // its frames would differ here and there for seconds.
    {"Opus tone in SILK", "g.opus",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=220:duration=6 -ac 1 -c:a libopus -b:a 12k "
     "{o}"},
    {"Opus from ffmpeg", "c.opus",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=8 -ac 2 -c:a libopus {o}"},
    {"Opus chained", "d.opus",
     MUSIC " && opusenc --quiet --bitrate 64 {d} {o}.1 && " SPEECH
           " && opusenc --quiet --bitrate 24 {d} {o}.2 && cat {o}.1 {o}.2 > {o}"},
    // Two streams in each packet, one stereo and one mono, both CELT.
    {"Opus 3 channels", "e.opus", SURROUND " && opusenc --quiet --bitrate 128 {d} {o}"},
};

TEST(SampleDecoderSeek, DeepSeeksReadAsFromTheStart) {
    test_files::ScratchDir dir;
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        const std::string path = dir.file(e.file);
        ASSERT_TRUE(sound_tools::sh(sound_tools::filled(
            e.command, {{"{o}", path}, {"{d}", dir.file(std::string(e.file) + ".wav")}})));
        std::unique_ptr<SampleDecoder> d = openSampleDecoder(path);
        ASSERT_NE(d, nullptr);
        const std::vector<int16_t> whole = sound_tools::decoded(*d, {4096});
        const unsigned ch = d->channels();
        const uint64_t n = d->frames();
        ASSERT_EQ(whole.size(), n * ch);
        // Frames spread over the file in an order that jumps forward and
        // back, and a few on the edges of the seek's own choices (a frame
        // of 1152, near the start).
        std::vector<uint64_t> frames = {n - 1, 1152 * 40, 1152 * 40 - 1, 1152 * 24, 30000, 1};
        for (uint64_t k = 1; k <= 14; ++k)
            frames.push_back(k * 104729 % n);
        std::vector<int16_t> got(16384 * ch);
        for (uint64_t frame : frames) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(d->seek(frame));
            const size_t want = static_cast<size_t>(std::min<uint64_t>(16384, n - frame));
            ASSERT_EQ(d->read(got.data(), want), want);
            const auto first = whole.begin() + static_cast<std::ptrdiff_t>(frame * ch);
            const auto differ = std::mismatch(got.begin(), got.begin() + want * ch, first);
            ASSERT_EQ(differ.first, got.begin() + want * ch)
                << "differs from frame " << frame + (differ.first - got.begin()) / ch;
        }
    }
}

} // namespace
