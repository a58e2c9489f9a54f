// The Ogg Vorbis loader on real files: written by oggenc, sox and ffmpeg at
// test time and shipped by Debian's neverball-data (floor-0 streams from an
// early libvorbis), compared with oggdec's decode of the same file, and on
// files that are not Ogg Vorbis at all.
#include "sample/vorbis_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "sample/wav_bytes.h"

namespace {

using sound_tools::rawWords;
using sound_tools::sh;
using sound_tools::words;
using test_files::run;
using test_files::ScratchDir;

const char* const kNeverball = "/usr/share/games/neverball";

// oggdec's raw 16-bit output of a file: what libvorbisfile decodes, in the
// stream's own channel order.
std::vector<int16_t> oggdec(const ScratchDir& dir, const std::string& ogg) {
    const std::string raw = dir.file("oggdec.raw");
    EXPECT_TRUE(run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + raw + " " + ogg)) << "oggdec is needed";
    return rawWords(raw);
}

// Removes page `drop` (counted from 0) of an Ogg file, making a hole.
std::string withoutPage(const std::string& bytes, size_t drop) {
    std::string out;
    size_t at = 0;
    for (size_t page = 0; at + 27 <= bytes.size(); ++page) {
        const unsigned segments = static_cast<unsigned char>(bytes[at + 26]);
        size_t length = 27 + segments;
        for (unsigned i = 0; i < segments; ++i)
            length += static_cast<unsigned char>(bytes[at + 27 + i]);
        if (page != drop) out += bytes.substr(at, length);
        at += length;
    }
    return out;
}

struct Made {
    const char* name;
    const char* command; // {o}: the .ogg to write, {d}: the scratch directory
};

std::string make(const ScratchDir& dir, const Made& m, const std::string& name) {
    const std::string path = dir.file(name);
    const std::string command =
        sound_tools::filled(m.command, {{"{o}", path}, {"{d}", dir.file("")}});
    EXPECT_TRUE(sh(command)) << "could not run: " << command;
    return path;
}

// Each file loads as sox reports it (frames, channels, rate) and holds,
// value for value, what oggdec decodes.
TEST(OggLoader, RealEncodersMatchOggdecExactly) {
    const Made cases[] = {
        {"oggenc mono", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.7 sine 440 gain -3 | "
                        "oggenc -Q -o {o} -"},
        {"oggenc stereo, odd length", "sox -n -r 44100 -c 2 -b 16 -t wav - synth 12345s sine 440 "
                                      "sine 660 gain -6 | oggenc -Q -q 6 -o {o} -"},
        {"oggenc 8 kHz noise at the lowest quality",
         "sox -n -r 8000 -c 1 -b 16 -t wav - synth 0.3 noise | oggenc -Q -q -1 -o {o} -"},
        {"ffmpeg libvorbis", "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.4 "
                             "-ac 2 -c:a libvorbis {o}"},
        {"sox vorbis", "sox -n -r 32000 -c 2 {o} synth 0.3 sine 700"},
        // The first audio page's position says the stream starts late: the
        // old decoder gave hundreds of frames too many.
        {"late-starting stream (ffmpeg cut by stream copy)",
         "sox -n -r 44100 -c 2 -b 16 -t wav - synth 3 sine 440 sine 660 gain -6 | "
         "oggenc -Q -o {d}/whole.ogg - && ffmpeg -v error -y -ss 1.3 -i {d}/whole.ogg -c copy {o}"},
    };
    ScratchDir dir;
    for (const Made& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ogg = make(dir, c, "made.ogg");
        const sound_tools::Shape shape = sound_tools::soxShape(ogg);
        std::unique_ptr<AudioSample> s(loadOgg(ogg));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bitsPerSample(), 16);
        EXPECT_EQ(s->channels, shape.channels);
        EXPECT_EQ(s->sampleRate, shape.rate);
        EXPECT_EQ(s->size, shape.frames * shape.channels * 2);
        EXPECT_EQ(words(*s), oggdec(dir, ogg));
    }
}

// Every sound and music track of neverball-data: floor-0 streams encoded
// in 2000 that the old decoder refused outright.
TEST(OggLoader, NeverballDataLoadsAsOggdecDecodesIt) {
    ASSERT_TRUE(std::filesystem::is_directory(kNeverball))
        << "Debian's neverball-data is needed (tools/install-deps.sh)";
    ScratchDir dir;
    int files = 0;
    for (const char* sub : {"snd", "bgm"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(kNeverball) + "/" + sub)) {
            if (entry.path().extension() != ".ogg") continue;
            const std::string path = entry.path().generic_string();
            SCOPED_TRACE(path);
            std::unique_ptr<AudioSample> s(loadOgg(path));
            ASSERT_NE(s, nullptr);
            const std::vector<int16_t> reference = oggdec(dir, path);
            EXPECT_EQ(s->size / 2, reference.size());
            EXPECT_EQ(words(*s), reference);
            ++files;
        }
    }
    EXPECT_GE(files, 30);
}

// 5.1 from oggenc: each channel of the source carries its own tone. The
// record is in the WAV order again, so that words 0 and 1 (the two that
// the mixer plays) are front left and front right, and each channel is
// oggdec's, moved from the Vorbis order.
TEST(OggLoader, SixChannelsComeBackInTheWavOrder) {
    ScratchDir dir;
    const std::string wav = dir.file("six.wav");
    const std::string ogg = dir.file("six.ogg");
    // FL FR C LFE BL BR
    ASSERT_TRUE(run("sox -n -r 48000 -c 6 -b 16 " + wav +
                    " synth 0.5 sine 300 sine 440 sine 550 sine 60 sine 700 sine 900 gain -8"));
    ASSERT_TRUE(run("oggenc -Q -o " + ogg + " " + wav));
    std::unique_ptr<AudioSample> s(loadOgg(ogg));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->channels, 6);
    const std::vector<int16_t> got = words(*s);
    const std::vector<int16_t> vorbisOrder = oggdec(dir, ogg);
    ASSERT_EQ(got.size(), vorbisOrder.size());
    const size_t frames = got.size() / 6;
    // Vorbis: FL C FR BL BR LFE.
    const unsigned fromVorbis[6] = {0, 2, 1, 5, 3, 4};
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < 6; ++c)
            ASSERT_EQ(got[f * 6 + c], vorbisOrder[f * 6 + fromVorbis[c]]) << f << " " << c;

    // And by ear: each loaded channel follows its own source channel, the
    // others hardly leak into it.
    std::unique_ptr<AudioSample> sourceRecord(AudioSample::loadWav(wav));
    ASSERT_NE(sourceRecord, nullptr);
    const std::vector<int16_t> source = words(*sourceRecord);
    ASSERT_EQ(source.size(), got.size());
    for (unsigned c = 0; c < 6; ++c) {
        double best = 0, rest = 0;
        for (unsigned from = 0; from < 6; ++from) {
            double dot = 0;
            for (size_t f = 2048; f < frames - 2048; ++f)
                dot += double(got[f * 6 + c]) * source[f * 6 + from];
            (from == c ? best : rest) += std::fabs(dot);
        }
        EXPECT_GT(best, 30 * rest) << "channel " << c;
    }
}

// Two files one after the other (two links): both are loaded while the
// shape stays, each as it loads alone; a link of another rate ends the
// stream. Short links, as sound effects are: with these, libvorbisfile
// left to itself starts reading at the second link (and oggdec loses the
// first one).
TEST(OggLoader, ChainedLinksLoadWhileTheirShapeStays) {
    ScratchDir dir;
    // Each link with a serial number of its own, as real chains have.
    int serial = 0;
    const auto encode = [&](const std::string& name, const std::string& shape,
                            const std::string& seconds) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(sh("sox -n " + shape + " -b 16 -t wav - synth " + seconds +
                       " sine 440 | oggenc -Q -s " + std::to_string(++serial) + " -o " + path +
                       " -"));
        return test_files::readFile(path);
    };
    const auto load = [](const std::string& path) {
        std::unique_ptr<AudioSample> s(loadOgg(path));
        EXPECT_NE(s, nullptr) << path;
        return s ? words(*s) : std::vector<int16_t>{};
    };
    for (const char* seconds : {"0.5", "4"}) {
        SCOPED_TRACE(seconds);
        const std::string a = encode("a.ogg", "-r 44100 -c 2", seconds);
        const std::string b = encode("b.ogg", "-r 44100 -c 2", "0.3");
        const std::string other = encode("c.ogg", "-r 22050 -c 2", "0.3");
        std::vector<int16_t> expected = load(dir.file("a.ogg"));
        const std::vector<int16_t> first = expected;
        const std::vector<int16_t> second = load(dir.file("b.ogg"));
        expected.insert(expected.end(), second.begin(), second.end());

        EXPECT_EQ(load(dir.write("chained.ogg", a + b)), expected);
        EXPECT_EQ(load(dir.write("changing.ogg", a + other)), first);
        std::unique_ptr<AudioSample> changing(loadOgg(dir.file("changing.ogg")));
        ASSERT_NE(changing, nullptr);
        EXPECT_EQ(changing->sampleRate, 44100u);
    }
}

// A page lost in the middle is a hole, skipped as oggdec skips it; a file
// cut short keeps the frames before the cut.
TEST(OggLoader, DamagedStreamsKeepWhatDecodes) {
    ScratchDir dir;
    const std::string whole = dir.file("whole.ogg");
    ASSERT_TRUE(sh("sox -n -r 44100 -c 2 -b 16 -t wav - synth 20 sine 300 sine 500 gain -6 | "
                   "oggenc -Q -o " +
                   whole + " -"));
    const std::string bytes = test_files::readFile(whole);
    std::unique_ptr<AudioSample> full(loadOgg(whole));
    ASSERT_NE(full, nullptr);
    const std::vector<int16_t> all = words(*full);

    const std::string holed = dir.write("hole.ogg", withoutPage(bytes, 8));
    std::unique_ptr<AudioSample> withHole(loadOgg(holed));
    ASSERT_NE(withHole, nullptr);
    EXPECT_LT(withHole->size, full->size);
    EXPECT_GT(withHole->size, full->size / 2);
    EXPECT_EQ(words(*withHole), oggdec(dir, holed));

    for (size_t keep : {bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        std::unique_ptr<AudioSample> cut(loadOgg(dir.write("cut.ogg", bytes.substr(0, keep))));
        ASSERT_NE(cut, nullptr);
        EXPECT_GT(cut->size, full->size / 3);
        EXPECT_LE(cut->size, full->size);
        const std::vector<int16_t> got = words(*cut);
        // What was decoded is the start of the whole, value for value.
        EXPECT_TRUE(
            std::equal(got.begin(), got.end() - std::min<size_t>(got.size(), 4096), all.begin()));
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
    const std::string good = dir.file("good.ogg");
    ASSERT_TRUE(
        sh("sox -n -r 22050 -c 2 -b 16 -t wav - synth 0.2 sine 440 | oggenc -Q -o " + good + " -"));
    const std::string bytes = test_files::readFile(good);
    const std::string opus = dir.file("opus.ogg");
    ASSERT_TRUE(
        run("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a libopus -f ogg " + opus));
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
        {"Opus in Ogg", opus},
        {"directory", dir.file("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sound_tools::expectRefusedSilently(loadOgg, c.path);
    }
}

} // namespace
