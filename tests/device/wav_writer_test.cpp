// The WAV writer: what it writes reads back through the module's own WAV
// loader with the header's sizes filled in, and a failing disk is kept as
// the writer's error rather than thrown.
#include "device/wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/test_files.h"

namespace {

TEST(WavWriter, FramesReadBackThroughTheLoader) {
    struct Row {
        const char* name;
        uint32_t rate;
        std::vector<unsigned> writes; // frames a call
    };
    const Row rows[] = {
        {"no frame at all", 22050, {}},
        {"one frame", 8000, {1}},
        {"many calls of odd sizes", 44100, {7, 1024, 3, 5000, 1}},
        {"one call above the writer's own chunk", 96000, {70000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test_files::ScratchDir dir;
        const std::string path = dir.file("out.wav");
        std::vector<short> all;
        {
            WavWriter writer(path, row.rate);
            ASSERT_TRUE(writer.ok()) << writer.error();
            for (unsigned n : row.writes) {
                std::vector<short> frames(2 * n);
                for (size_t i = 0; i < frames.size(); ++i)
                    frames[i] = static_cast<short>((all.size() + i) * 7919 % 65536 - 32768);
                ASSERT_TRUE(writer.write(frames.data(), n));
                all.insert(all.end(), frames.begin(), frames.end());
            }
            EXPECT_EQ(writer.frames(), all.size() / 2);
            ASSERT_TRUE(writer.finish()) << writer.error();
        }
        std::unique_ptr<AudioSample> read(AudioSample::loadWav(path));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->channels, 2);
        EXPECT_EQ(read->sampleRate, row.rate);
        EXPECT_EQ(read->bitsPerSample(), 16);
        ASSERT_EQ(read->size, all.size() * 2);
        EXPECT_TRUE(all.empty() || std::memcmp(read->data, all.data(), read->size) == 0);
    }
}

TEST(WavWriter, AFullDiskIsAnErrorNotAnException) {
    // The header and the first frames are only gathered, and /dev/full
    // refuses them when they are written: the failure shows on a later
    // write, at the latest when finishing.
    WavWriter writer("/dev/full", 48000);
    ASSERT_TRUE(writer.ok() || !writer.error().empty());
    std::vector<short> frames(2 * 4096, 1);
    bool wrote = true;
    for (int i = 0; i < 64 && wrote; ++i)
        wrote = writer.write(frames.data(), 4096);
    EXPECT_FALSE(wrote && writer.finish());
    EXPECT_NE(writer.error().find("No space left on device"), std::string::npos) << writer.error();
}

TEST(WavWriter, AFileThatCannotBeCreatedSaysWhy) {
    WavWriter missing("/nonexistent-dir/out.wav", 48000);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    WavWriter zero(std::string("a\0b.wav", 7), 48000);
    EXPECT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), "the file name holds a zero byte");
    EXPECT_FALSE(zero.write(nullptr, 0));
}

} // namespace
