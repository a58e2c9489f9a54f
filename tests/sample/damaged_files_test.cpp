// Damaged files, written by the real encoders and then changed here: bytes
// changed in the middle, or the file cut at odd places. Every decoder
// steps over what is damaged as its reference tool does and goes on to
// where the data ends; the sample loaded whole and the same file streamed
// hold the same frames; the streamed sample's length agrees with the load
// within the damaged frames; and no more is lost than the damaged frames
// themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/flac_decoder.h"
#include "sample/format_table.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/sample_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "sample/vorbis_decoder.h"

namespace {

using sound_tools::sh;
using sound_tools::words;
using test_files::ScratchDir;

struct Format {
    const char* name;
    const char* file;
    AudioSample* (*load)(const std::string&);
    const char* encode; // {i}: the source WAV, {o}: the file
    // The reference tool: {i} decoded to raw 16-bit values in {o}.
    const char* reference;
    enum Agreement {
        Values,      // the same values
        ValuesSoFar, // the same values as far as the tool goes (it stops at a
                     // frame it cannot read, where the decoder goes on)
        Frames,      // the same number of frames
    } agreement;
    // Ogg: the frames lost beyond a damaged page's own (the packet that
    // ends in it, and what the library drops to get back in step). Other
    // formats: the most frames one damaged byte can cost.
    uint64_t slackFrames;
    bool ogg;
    // Whether a damaged file keeps its every frame, in its place (lost
    // ones as silence), so that the length is known without decoding.
    bool keepsLength;
};

const Format kFormats[] = {
    {"WAV", "d.wav", AudioSample::loadWav, "cp {i} {o}", "sox {i} -t raw -e signed -b 16 {o}",
     Format::Values, 1, false, true},
    // A damaged FLAC frame can be read past its end over the next one's
    // header: two frames of 4096.
    {"FLAC", "d.flac", loadFlac, "flac -s -f -o {o} {i}",
     "flac -d -F -s -f --force-raw-format --endian=little --sign=signed -o {o} {i}",
     Format::ValuesSoFar, 2 * 4096, false, true},
    {"Ogg Vorbis", "d.ogg", loadOgg, "oggenc -Q -o {o} {i}", "oggdec -Q -R -o {o} {i}",
     Format::Values, 2048, true, false},
    // opusfile drops 80 ms past a hole, besides the packet across it.
    {"Opus", "d.opus", loadOpus, "opusenc --quiet {i} {o}",
     "opusdec --quiet --no-dither --rate 48000 {i} {o}.wav && sox {o}.wav -t raw -e signed -b "
     "16 {o}",
     Format::Frames, 3840 + 960, true, false},
    // No reference tool on the machine decodes with libmpg123; the loss is
    // held to a few frames a damaged byte: the frame it is in and the
    // ones whose bit reservoir reaches into it.
    {"MP3", "d.mp3", loadMp3, "lame --quiet {i} {o}", nullptr, Format::Frames, 3 * 1152, false,
     false},
};

// An Ogg file's pages: where each starts and the granule position it ends
// at (frames, counted from the stream's start).
struct Page {
    size_t start;
    size_t end;
    int64_t granule;
};

std::vector<Page> oggPages(const std::string& bytes) {
    std::vector<Page> pages;
    size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        const unsigned segments = static_cast<unsigned char>(bytes[at + 26]);
        size_t length = 27 + segments;
        for (unsigned s = 0; s < segments && at + 27 + s < bytes.size(); ++s)
            length += static_cast<unsigned char>(bytes[at + 27 + s]);
        int64_t granule;
        std::memcpy(&granule, bytes.data() + at + 6, 8);
        pages.push_back({at, at + length, granule});
        at += length;
    }
    return pages;
}

// What one damage does: the bytes it changes (kept in place), or where it
// cuts.
struct Damage {
    const char* name;
    double from, to; // the changed bytes lie in this part of the file
    unsigned bytes;
    bool burst;   // one run of bytes rather than bytes spread out
    double cutAt; // 0: not cut; else the part of the file kept
    int cutExtra; // bytes kept beyond that part
};

const Damage kDamages[] = {
    {"3 bytes changed in the middle", 0.4, 0.6, 3, false, 0, 0},
    {"40 bytes changed across the middle half", 0.25, 0.75, 40, false, 0, 0},
    {"a run of 200 bytes changed in the middle", 0.5, 0.5, 200, true, 0, 0},
    {"cut at 37 % and 3 bytes", 0, 0, 0, false, 0.37, 3},
    {"cut at 50.13 %", 0, 0, 0, false, 0.5013, 0},
    {"cut at 90 % less 1 byte", 0, 0, 0, false, 0.9, -1},
};

// The frames that a damage may cost at most, from the intact file's bytes
// and frames.
uint64_t mayLose(const Format& format, const Damage& damage, const std::string& bytes,
                 const std::vector<size_t>& changed, size_t kept, uint64_t frames) {
    if (format.ogg) {
        const std::vector<Page> pages = oggPages(bytes);
        // Each damaged page's frames, and the slack.
        uint64_t lost = 0;
        int64_t before = 0;
        std::set<size_t> hit;
        for (size_t k = 0; k < pages.size(); ++k) {
            const bool damaged = damage.cutAt > 0
                                     ? pages[k].end > kept
                                     : std::any_of(changed.begin(), changed.end(), [&](size_t at) {
                                           return at >= pages[k].start && at < pages[k].end;
                                       });
            if (damaged && pages[k].granule > before)
                lost += static_cast<uint64_t>(pages[k].granule - before) + format.slackFrames;
            if (pages[k].granule > before) before = pages[k].granule;
        }
        return lost;
    }
    if (damage.cutAt > 0) {
        // The frames of the bytes cut off (the tone is steady, so bytes and
        // frames go together), and the unit the cut falls into.
        const double part = 1.0 - static_cast<double>(kept) / static_cast<double>(bytes.size());
        return static_cast<uint64_t>(part * static_cast<double>(frames) * 1.05) +
               2 * format.slackFrames;
    }
    return static_cast<uint64_t>(changed.size()) * format.slackFrames;
}

// The whole of a decoder, read in pieces of odd sizes, as a stream reads it.
std::vector<int16_t> readInPieces(SampleDecoder& decoder) {
    return sound_tools::decoded(decoder, {1, 777, 4096, 3, 10000});
}

// Plays the file loaded and streamed on two engines under the same calls:
// every buffer the same, to the end of both. The streamed engine renders
// as a file backend does, waiting for the decoding thread (however long a
// busy machine keeps it from running), so that no frame is missed.
void expectSameMix(const std::string& path, AudioSample* (*load)(const std::string&)) {
    MixEngine loaded, streamed;
    ASSERT_TRUE(loaded.allocate(2, 48000));
    ASSERT_TRUE(streamed.allocate(2, 48000));
    const unsigned a = loaded.sampleTakeOver(std::unique_ptr<AudioSample>(load(path)), 1.0f);
    const std::optional<unsigned> b = streamed.sampleFromFileStreamed(path, 1.0f);
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(b && *b != 0);
    ASSERT_EQ(loaded.soundPlay(a, 0.8f, 0.9f, 0.0f, 1.0f), 1u);
    ASSERT_EQ(streamed.soundPlay(*b, 0.8f, 0.9f, 0.0f, 1.0f), 1u);
    std::vector<short> l(2048), s(2048);
    const MixContext context{1.0f, 1.0f, 48000};
    // The files last 6 s: 282 buffers of 1024 frames at 48 kHz.
    for (unsigned buffer = 0; loaded.soundsPlaying() + streamed.soundsPlaying() > 0; ++buffer) {
        ASSERT_LT(buffer, 1000u) << "a sound never ended";
        streamed.renderWhole(context, s.data(), 1024, std::chrono::seconds(60));
        loaded.render(context, l.data(), 1024);
        ASSERT_EQ(s, l) << "buffer " << buffer;
    }
    EXPECT_EQ(streamed.streams().missedFrames(), 0u);
}

TEST(DamagedFiles, LoadedAndStreamedAgreeAndLoseOnlyTheDamage) {
    ScratchDir dir;
    const std::string source = dir.file("source.wav");
    ASSERT_TRUE(
        sh("sox -D -n -r 48000 -c 2 -b 16 " + source + " synth 6 sine 300 sine 500 gain -6"));
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string intact = dir.file(std::string("intact-") + format.file);
        ASSERT_TRUE(sh(sound_tools::filled(format.encode, {{"{i}", source}, {"{o}", intact}})));
        const std::string bytes = test_files::readFile(intact);
        std::unique_ptr<AudioSample> whole(format.load(intact));
        ASSERT_NE(whole, nullptr);
        const uint64_t frames = whole->size / 4u;

        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(damage.name);
            std::string changed = bytes;
            std::vector<size_t> at;
            size_t kept = bytes.size();
            std::mt19937 random(7);
            if (damage.cutAt > 0) {
                kept = static_cast<size_t>(damage.cutAt * static_cast<double>(bytes.size()) +
                                           damage.cutExtra);
                changed.resize(kept);
            } else {
                const size_t lo = static_cast<size_t>(damage.from * bytes.size());
                const size_t span =
                    std::max<size_t>(1, static_cast<size_t>((damage.to - damage.from) *
                                                            static_cast<double>(bytes.size())));
                for (unsigned i = 0; i < damage.bytes; ++i) {
                    const size_t p = damage.burst ? lo + i : lo + random() % span;
                    changed[p] = static_cast<char>(changed[p] ^ (1 + random() % 255));
                    at.push_back(p);
                }
            }
            const std::string path = dir.write(format.file, changed);

            std::unique_ptr<AudioSample> loaded(format.load(path));
            ASSERT_NE(loaded, nullptr);
            const std::vector<int16_t> values = words(*loaded);
            const uint64_t loadedFrames = values.size() / 2;

            // Streamed: the decoder a stream reads, in pieces.
            std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(path);
            ASSERT_NE(decoder, nullptr);
            EXPECT_EQ(readInPieces(*decoder), values) << "streamed frames differ from loaded";
            // The streamed sample's length, which sampleProperties reports.
            EXPECT_GE(decoder->frames(), loadedFrames);
            const uint64_t lossBound = mayLose(format, damage, bytes, at, kept, frames);
            EXPECT_LE(decoder->frames() - loadedFrames, lossBound);
            // A cut file's length is where its data ends.
            if (damage.cutAt > 0 || format.keepsLength) {
                EXPECT_EQ(decoder->frames(), loadedFrames) << "the length is known exactly";
            }

            // No more lost than the damage.
            EXPECT_LE(frames - std::min(frames, loadedFrames), lossBound);
            if (format.keepsLength && damage.cutAt == 0) {
                EXPECT_EQ(loadedFrames, frames) << "damaged frames keep their place";
            }

            // As the reference tool decodes the same bytes.
            if (format.reference) {
                const std::string raw = dir.file("reference.raw");
                ASSERT_TRUE(
                    sh(sound_tools::filled(format.reference, {{"{i}", path}, {"{o}", raw}})));
                const std::vector<int16_t> reference = sound_tools::rawWords(raw);
                if (format.agreement == Format::Values) {
                    EXPECT_EQ(values, reference);
                } else if (format.agreement == Format::ValuesSoFar) {
                    ASSERT_LE(reference.size(), values.size());
                    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), values.begin()));
                } else {
                    EXPECT_EQ(values.size(), reference.size());
                }
            }

            expectSameMix(path, format.load);
        }
    }
}

} // namespace
