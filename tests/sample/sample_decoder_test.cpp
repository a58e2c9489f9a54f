// The piecewise decoders against the whole-file loaders: read from frame 0
// to the end in pieces of any size, and again after a rewind, a decoder
// gives exactly the 16-bit frames that the store keeps for the same file
// loaded whole at volume 1.0.
#include "sample/sample_decoder.h"

#include <gtest/gtest.h>

#include "sample/format_table.h"

#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "sample/vorbis_decoder.h"
#include "sample/wav_bytes.h"

namespace {

using sound_tools::sh;
using test_files::ScratchDir;

// All that is left of a decoder, read in pieces that cycle through sizes.
std::vector<int16_t> readAll(SampleDecoder& decoder, const std::vector<size_t>& pieces) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer;
    // Only a read of 0 frames ends the loop; a short read is accepted and the next piece asked
    // for. So pieces must not be empty, and a size of 0 in it would end the reading early.
    for (size_t i = 0;; ++i) {
        const size_t want = pieces[i % pieces.size()];
        // One value more than asked for serves as a guard. For 7 stereo frames the buffer has 15
        // values and the guard is at index 14. Refilling it all each time also keeps an earlier
        // piece's samples from passing for new ones.
        buffer.assign(want * decoder.channels() + 1, 0x5A5A);
        const size_t got = decoder.read(buffer.data(), want);
        EXPECT_LE(got, want);
        EXPECT_EQ(buffer[want * decoder.channels()], 0x5A5A) << "wrote past the frames asked";
        // The decoder counts in frames, the vector in single values, hence the factor.
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * decoder.channels());
        if (got == 0) return out;
    }
}

// What the store keeps of a file loaded whole at volume 1.0.
std::vector<int16_t> stored(const std::string& path) {
    // The comparison is by exact case, and whatever matches no name goes to loadOgg, which is how
    // six.OGA gets there.
    const std::string extension = path.substr(path.rfind('.') + 1);
    AudioSample* (*loader)(const std::string&) = extension == "wav"    ? AudioSample::loadWav
                                                 : extension == "flac" ? loadFlac
                                                 : extension == "opus" ? loadOpus
                                                 : extension == "mp3"  ? loadMp3
                                                                       : loadOgg;
    std::unique_ptr<AudioSample> s(loader(path));
    EXPECT_NE(s, nullptr) << path;
    // A failed load is reported above and gives an empty vector, which the caller's ASSERT_FALSE
    // turns into the end of the test.
    return s ? sound_tools::words(*s) : std::vector<int16_t>{};
}

TEST(SampleDecoder, PiecesGiveWhatTheStoreKeeps) {
    struct Case {
        const char* name;
        const char* file;
        const char* command; // {o}: the file to write
    };
    // Both sides read the one file made for the row, so no expected samples are kept. The WAV and
    // FLAC rows that are not 16-bit check that the two paths also convert to 16 bits alike.
    const Case cases[] = {
        {"8-bit WAV", "u8.wav", "sox -D -n -r 8000 -c 1 -b 8 {o} synth 0.3 sine 300"},
        {"16-bit WAV", "s16.wav", "sox -D -n -r 22050 -c 2 -b 16 {o} synth 0.3 sine 300"},
        {"24-bit WAV", "s24.wav", "sox -D -n -r 44100 -c 2 -b 24 {o} synth 0.3 sine 300"},
        {"32-bit integer WAV", "s32.wav", "sox -D -n -r 48000 -c 1 -b 32 {o} synth 0.2 sine 300"},
        {"float WAV, loud enough to clip", "f32.wav",
         "sox -D -n -r 44100 -c 2 -e floating-point -b 32 {o} synth 0.3 sine 300 gain 3"},
        {"64-bit float WAV", "f64.wav",
         "sox -D -n -r 44100 -c 1 -e floating-point -b 64 {o} synth 0.3 sine 300"},
        {"Ogg Vorbis stereo", "vorbis.ogg",
         "sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.6 sine 300 | oggenc -Q -o {o} -"},
        {"Ogg Vorbis 5.1 as .oga", "six.OGA",
         "sox -n -r 48000 -c 6 -b 16 -t wav - synth 0.3 sine 300 | oggenc -Q -o {o} -"},
        {"FLAC 24-bit", "s24.flac", "sox -D -n -r 96000 -c 2 -b 24 {o} synth 0.3 sine 300"},
        {"Opus", "x.opus",
         "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libopus {o}"},
        {"MP3", "x.mp3",
         "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libmp3lame {o}"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(sh(sound_tools::filled(c.command, {{"{o}", path}})));
        const std::vector<int16_t> whole = stored(path);
        // An empty result would let the comparisons below pass with nothing decoded.
        ASSERT_FALSE(whole.empty());

        std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(path);
        ASSERT_NE(decoder, nullptr);
        ASSERT_GE(decoder->channels(), 1u);
        // The length is known before anything is read. The 16-bit WAV has 0.3 * 22050 = 6615
        // frames, so 13230 values.
        EXPECT_EQ(decoder->frames() * decoder->channels(), whole.size());
        // Uneven sizes make the pieces start and end at odd places within the decoder's own
        // blocks, where a lost or repeated frame would shift all that follows.
        EXPECT_EQ(readAll(*decoder, {1, 7, 1000, 4096, 3}), whole);
        int16_t spare[16];
        // readAll has already met the end once; asking again must still give 0. The 16 values of
        // spare hold one frame of the widest row, which has 6 channels.
        EXPECT_EQ(decoder->read(spare, 1), 0u);
        ASSERT_TRUE(decoder->rewind());
        // More frames than any row has, so the first read asks for the whole file.
        EXPECT_EQ(readAll(*decoder, {100000}), whole);
        // Looping: rewound mid-way, it starts from frame 0 again.
        ASSERT_TRUE(decoder->rewind());
        std::vector<int16_t> head(333 * decoder->channels());
        // Even the shortest row, 0.3 seconds at 8000 Hz, has 2400 frames, so this stops well
        // before the end and the rewind starts from mid-file.
        decoder->read(head.data(), 333);
        ASSERT_TRUE(decoder->rewind());
        EXPECT_EQ(readAll(*decoder, {4096}), whole);
    }
}

TEST(SampleDecoder, OpensByTheExtensionInAnyCase) {
    ScratchDir dir;
    const std::string wav =
        dir.write("Tone.WAV", wav_bytes::canonical(2, 22050, 16, wav_bytes::counting(400)));
    std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(wav);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->channels(), 2u);
    EXPECT_EQ(decoder->rate(), 22050u);
    // 400 bytes of data at 2 channels of 2 bytes each make 100 frames.
    EXPECT_EQ(decoder->frames(), 100u);
    EXPECT_EQ(decoder->bitsPerSample(), 16u);

    // Most of these are the same good WAV under another name, so the extension has to decide and
    // the contents must not rescue it. The others are zeros with no MPEG frame sync in them, a
    // missing file, and a WAV cut at 30 bytes, inside its 44-byte header.
    const std::string bytes = test_files::readFile(wav);
    const std::string refused[] = {
        dir.write("tone.xm", bytes),   dir.write("tone", bytes),
        dir.write("tone.ogg", bytes),  dir.write("tone.flac", bytes),
        dir.write("tone.opus", bytes), dir.write("tone.mp3", std::string(3000, '\0')),
        dir.file("missing.wav"),       dir.write("cut.wav", bytes.substr(0, 30)),
    };
    // Counted once the files are written and while the decoder above is still alive, so that
    // anything it holds open is in both counts.
    const int descriptors = test_files::openDescriptors();
    testing::internal::CaptureStderr();
    for (const std::string& path : refused)
        EXPECT_EQ(openSampleDecoder(path), nullptr) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_files::openDescriptors(), descriptors);
}

} // namespace
