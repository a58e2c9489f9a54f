// Chained Ogg streams that the Vorbis and Opus libraries would lose memory
// refusing: refused before the library looks past the first link, loaded
// whole or streamed, at no cost in memory; the chains that open cleanly
// load as they always did. Under the sanitizers the resident memory means
// nothing, and a few refusals let LeakSanitizer check each path instead.

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/format_table.h"
#include "sample/load_failure.h"
#include "sample/sample_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "support/sanitized.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using host_system::heapInUseKb;
using sound_tools::sh;
using test_files::ScratchDir;

std::string regressionInput(const std::string& name) {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/fuzz/regressions/" + name;
}

// Refused as not of the format, whole and streamed.
void expectRefused(MixEngine& engine, const std::string& path) {
    const SoundFormat* format = findSoundFormat(path.substr(path.rfind('.') + 1));
    ASSERT_NE(format, nullptr);
    clearLoadFailure();
    std::unique_ptr<AudioSample> whole(format->load(path));
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(loadFailure().cause, LoadFailure::NotThisFormat);
    clearLoadFailure();
    EXPECT_EQ(engine.sampleFromFileStreamed(path, 1.0f), std::optional<unsigned>(0u));
    EXPECT_EQ(loadFailure().cause, LoadFailure::NotThisFormat);
}

// Fuzzed files: before the check, each refusal lost 18,577 bytes (Vorbis,
// a third link cut right after its BOS page) or 92 bytes (Opus, the tags
// of a link whose first granule position cannot be found).
TEST(OggChainCheck, RefusedChainsCostNoMemory) {
#ifdef OMBRIX_SANITIZED
    constexpr int kRefusals = 20;
#else
    constexpr int kRefusals = 10000;
#endif
    const char* const inputs[] = {
        "ogg/fuzzed-chain-third-link-cut-after-bos.ogg",
        "opus/fuzzed-chain-link-without-audio.opus",
        // A false page start after the second link's tags, whose claimed
        // length runs past the last page: libopusfile's bounded search for
        // that link's first granule position stops there.
        "opus/fuzzed-chain-false-page-before-link-audio.opus",
    };
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(2, 48000));
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        const std::string path = regressionInput(input);
        // The allocator's own pools grow over the first calls.
        for (int i = 0; i < 100; ++i)
            expectRefused(engine, path);
        const long before = heapInUseKb();
        for (int i = 0; i < kRefusals; ++i) {
            expectRefused(engine, path);
            if (testing::Test::HasFailure()) return;
        }
        const long grown = heapInUseKb() - before;
        std::printf("%s: %d refusals, loaded and streamed: heap in use %+ld KB\n", input, kRefusals,
                    grown);
#ifndef OMBRIX_SANITIZED
        EXPECT_LE(grown, 1024) << "the heap in use grew by " << grown << " KB";
#endif
    }
}

// Chains made of real encoders' files: those that open cleanly load, whole
// and streamed, exactly the links the library reads; a link cut inside its
// headers is refused, as it always was (it used to cost the list of its
// serial numbers).
TEST(OggChainCheck, CleanChainsLoadAsTheLibraryReadsThem) {
    ScratchDir dir;
    struct Codec {
        const char* extension;
        std::string (*encode)(const std::string& wav, int serial, const std::string& out);
    };
    const Codec codecs[] = {
        {"ogg",
         [](const std::string& wav, int serial, const std::string& out) {
             return "oggenc -Q -s " + std::to_string(serial) + " -o " + out + " " + wav;
         }},
        {"opus",
         [](const std::string& wav, int serial, const std::string& out) {
             return "opusenc --quiet --serial " + std::to_string(serial) + " " + wav + " " + out;
         }},
    };
    struct Part {
        const char* name;
        const char* shape;
        const char* seconds;
    };
    const Part parts[] = {
        {"a", "-r 24000 -c 1", "0.5"},
        {"b", "-r 24000 -c 1", "0.3"},
        {"stereo", "-r 24000 -c 2", "0.2"},
    };
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.extension);
        int serial = 0;
        std::string bytes[3];
        uint64_t frames[3] = {};
        for (int i = 0; i < 3; ++i) {
            const std::string wav = dir.file(std::string(parts[i].name) + ".wav");
            const std::string out = dir.file(std::string(parts[i].name) + "." + codec.extension);
            ASSERT_TRUE(sh(std::string("sox -n ") + parts[i].shape + " -b 16 " + wav + " synth " +
                           parts[i].seconds + " sine 440"));
            ASSERT_TRUE(sh(codec.encode(wav, ++serial, out)));
            bytes[i] = test_files::readFile(out);
            std::unique_ptr<SampleDecoder> alone = openSampleDecoder(out);
            ASSERT_NE(alone, nullptr);
            frames[i] = alone->frames();
        }
        const std::string &a = bytes[0], &b = bytes[1], &stereo = bytes[2];
        struct Row {
            const char* name;
            std::string file;
            std::optional<uint64_t> frames; // nullopt: refused
        };
        const Row rows[] = {
            {"two links", a + b, frames[0] + frames[1]},
            // One serial number all through: the library sees one link.
            {"the same file twice", a + a, frames[0]},
            {"a link of another shape ends the chain", a + stereo + b, frames[0]},
            {"a link cut inside its headers", a + b.substr(0, 200) + b, std::nullopt},
        };
        MixEngine engine;
        ASSERT_TRUE(engine.allocate(2, 48000));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string path = dir.write(std::string("chain.") + codec.extension, row.file);
            if (!row.frames) {
                expectRefused(engine, path);
                continue;
            }
            std::unique_ptr<AudioSample> whole(findSoundFormat(codec.extension)->load(path));
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole->size / (2u * whole->channels), *row.frames);
            std::unique_ptr<SampleDecoder> streamed = openSampleDecoder(path);
            ASSERT_NE(streamed, nullptr);
            EXPECT_EQ(streamed->frames(), *row.frames);
        }
    }
}

} // namespace
