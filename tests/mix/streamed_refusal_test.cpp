// A streamed sample of a file its format's decoder refuses: refused at
// once, the file opened a single time, the cause noted as a whole load
// notes it; only a format without a piecewise decoder is left to the
// whole-file loader.

#include "mix/mix_engine.h"
#include "sample/load_failure.h"
#include "sample/test_files.h"
#include "sample/wav_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(StreamedRefusal, ARefusedFileIsRefusedOnceAndTheWholeLoadIsNotTried) {
    test_files::ScratchDir dir;
    const std::string wav =
        dir.write("tone.wav", wav_bytes::canonical(2, 22050, 16, wav_bytes::counting(400)));
    const std::string bytes = test_files::readFile(wav);
    struct Row {
        const char* name;
        std::string path;
        std::optional<unsigned> result; // nullopt: left to the whole load
        LoadFailure cause;
    };
    const Row rows[] = {
        {"WAV bytes named .ogg", dir.write("tone.ogg", bytes), 0u, LoadFailure::NotThisFormat},
        {"WAV bytes named .flac", dir.write("tone.flac", bytes), 0u, LoadFailure::NotThisFormat},
        {"WAV bytes named .opus", dir.write("tone.opus", bytes), 0u, LoadFailure::NotThisFormat},
        {"zeros named .mp3", dir.write("zeros.mp3", std::string(3000, '\0')), 0u,
         LoadFailure::NotThisFormat},
        {"WAV cut in its headers", dir.write("cut.wav", bytes.substr(0, 30)), 0u,
         LoadFailure::Truncated},
        {"a missing file", dir.file("missing.ogg"), 0u, LoadFailure::CannotOpen},
        {"an extension of the host's", dir.write("tone.xm", bytes), std::nullopt,
         LoadFailure::None},
    };
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(2, 22050));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearLoadFailure();
        const int descriptors = test_files::openDescriptors();
        EXPECT_EQ(engine.sampleFromFileStreamed(row.path, 1.0f), row.result);
        EXPECT_EQ(loadFailure().cause, row.cause);
        EXPECT_EQ(test_files::openDescriptors(), descriptors);
    }
}

} // namespace
