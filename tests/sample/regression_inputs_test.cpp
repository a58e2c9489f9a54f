// Inputs kept in fuzz/regressions, one folder per loader: crafted streams
// that once broke a decoder (the Vorbis ones aimed at the old decoder's
// known faults) and inputs the fuzzers stopped on (an MP3 on which the
// library hung once the decoder had been rewound). Each one loads or is
// refused, and nothing else happens; the sanitizer builds watch for the
// rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "sample/audio_sample.h"
#include "sample/flac_decoder.h"
#include "sample/format_table.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/sample_decoder.h"
#include "sample/vorbis_decoder.h"

namespace {

TEST(RegressionInputs, EachLoadsOrIsRefused) {
    const std::string here = __FILE__;
    const std::filesystem::path root = here.substr(0, here.rfind("/tests/")) + "/fuzz/regressions";
    const std::map<std::string, AudioSample* (*)(const std::string&)> loaders = {
        {"wav", AudioSample::loadWav},
        {"ogg", loadOgg},
        {"flac", loadFlac},
        {"opus", loadOpus},
        {"mp3", loadMp3},
    };
    int inputs = 0;
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        const auto loader = loaders.find(folder.path().filename().string());
        ASSERT_NE(loader, loaders.end()) << "no loader for " << folder.path();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            testing::internal::CaptureStderr();
            std::unique_ptr<AudioSample> s(loader->second(path));
            if (s) {
                EXPECT_GE(s->channels, 1);
                EXPECT_EQ(s->size % (s->channels * (s->bitsPerSample() / 8u)), 0u);
            }
            // The same file piece by piece, as streaming reads it: never
            // more than its length.
            std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(path);
            if (decoder) {
                std::unique_ptr<int16_t[]> buffer(new int16_t[4096 * decoder->channels()]);
                uint64_t frames = 0;
                for (size_t n; (n = decoder->read(buffer.get(), 4096)) > 0;)
                    frames += n;
                EXPECT_LE(frames, decoder->frames());
                // Looped: from a rewind, the same frames again.
                if (decoder->rewind()) {
                    uint64_t again = 0;
                    for (size_t n; (n = decoder->read(buffer.get(), 4096)) > 0;)
                        again += n;
                    EXPECT_EQ(again, frames);
                }
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
