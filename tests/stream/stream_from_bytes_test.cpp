// Streamed samples of a file's bytes held in memory: the sounds read the
// bytes in place and mix exactly what the same file loaded whole mixes,
// in every format; the bytes' count of readers shows when they may go.

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/format_table.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "stream/streamed_against_loaded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace streamed_against_loaded;

// The file written by command ({o}: its path) in dir.
std::string made(test_files::ScratchDir& dir, const char* file, const char* command) {
    const std::string path = dir.file(file);
    const std::string line = sound_tools::filled(command, {{"{o}", path}});
    EXPECT_TRUE(sound_tools::sh(line)) << line;
    return path;
}

TEST(StreamFromBytes, MixesWhatTheFileLoadedWholeMixes) {
    struct Case {
        const char* file;
        const char* command;
    };
    // Longer than a stream's window, so that the bytes are read while the
    // sound plays and not only before it starts.
    const Case cases[] = {
        {"x.wav", "sox -D -n -r 22050 -c 2 -b 16 {o} synth 3 sine 300 sine 410 gain -1"},
        {"x.ogg", "sox -n -r 22050 -c 2 -b 16 -t wav - synth 3 sine 300 | oggenc -Q -o {o} -"},
        {"x.flac", "sox -D -n -r 22050 -c 1 -b 24 {o} synth 3 sine 300"},
        {"x.opus", "ffmpeg -v error -y -f lavfi -i sine=duration=3 -ac 2 -c:a libopus {o}"},
        {"x.mp3", "ffmpeg -v error -y -f lavfi -i sine=duration=3 -ac 2 -c:a libmp3lame {o}"},
    };
    test_files::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = made(dir, c.file, c.command);
        const std::string bytes = test_files::readFile(path);
        const std::string extension = path.substr(path.rfind('.') + 1);
        const HeldBytes held(bytes.data(), bytes.size());
        {
            MixEngine loaded, streamed;
            ASSERT_TRUE(loaded.allocate(4, 22050));
            ASSERT_TRUE(streamed.allocate(4, 22050));
            const unsigned a = loaded.sampleTakeOver(
                std::unique_ptr<AudioSample>(findSoundFormat(extension)->load(path)), 1.0f);
            const std::optional<unsigned> b =
                streamed.sampleFromBytesStreamed(held, extension, 1.0f);
            ASSERT_NE(a, 0u);
            ASSERT_TRUE(b && *b != 0);
            EXPECT_EQ(streamed.sample(*b)->size, loaded.sample(a)->size);
            EXPECT_EQ(streamed.sample(*b)->channels, loaded.sample(a)->channels);
            EXPECT_EQ(streamed.sample(*b)->sampleRate, loaded.sample(a)->sampleRate);
            // Only the sounds' sources read the bytes; the headers' is gone.
            EXPECT_EQ(held.readers(), 0u);
            ASSERT_EQ(loaded.soundPlay(a, 0.9f, 0.7f, 0.0f, 1.0f), 1u);
            ASSERT_EQ(streamed.soundPlay(*b, 0.9f, 0.7f, 0.0f, 1.0f), 1u);
            EXPECT_EQ(held.readers(), 1u);

            unsigned compared = 0;
            ASSERT_NO_FATAL_FAILURE(mixSideBySide(streamed, loaded, compared));
            EXPECT_EQ(loaded.soundsPlaying(), 0u);
            EXPECT_GE(compared, 2u * 22050u / 1024u);
        }
        // The engines are gone, and every source with them.
        EXPECT_EQ(held.readers(), 0u);
    }
}

// Destroying the bytes' samples (releaseBytes, as an owner about to free
// them does) stops their sounds, and the readers fall to 0 once the
// decoding thread and the mixer have let go, with the engine alive.
TEST(StreamFromBytes, ReleasingTheBytesEndsEveryRead) {
    test_files::ScratchDir dir;
    const std::string path =
        made(dir, "long.ogg",
             "sox -n -r 22050 -c 2 -b 16 -t wav - synth 20 sine 300 | oggenc -Q -o {o} -");
    const std::string bytes = test_files::readFile(path);
    const HeldBytes held(bytes.data(), bytes.size());
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(4, 22050));
    const std::optional<unsigned> id = engine.sampleFromBytesStreamed(held, "OGG", 1.0f);
    ASSERT_TRUE(id && *id != 0);
    ASSERT_NE(engine.soundLoop(*id, 1.0f, 1.0f, 0.0f, 1.0f), 0u);
    ASSERT_NE(engine.soundPlay(*id, 1.0f, 1.0f, 0.0f, 2.0f), 0u);
    EXPECT_EQ(held.readers(), 2u);
    for (int i = 0; i < 20; ++i)
        render(engine, 512);

    unsigned rounds = 0;
    while (held.readers() > 0) {
        ASSERT_LT(++rounds, 5000u) << "the bytes are never let go";
        engine.releaseBytes(held);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(engine.soundsPlaying(), 0u);
    EXPECT_EQ(engine.sample(*id), nullptr);
    EXPECT_EQ(engine.samples().size(), 0u);
}

// Bytes no format reads give no sample, and no source stays open on them.
TEST(StreamFromBytes, RefusedBytesLeaveNoReader) {
    const std::string garbage(5000, '\x5A');
    const std::string empty;
    struct Case {
        const std::string* bytes;
        const char* extension;
    };
    const Case cases[] = {{&garbage, "ogg"},  {&garbage, "wav"}, {&garbage, "flac"},
                          {&garbage, "opus"}, {&garbage, "mp3"}, {&empty, "wav"},
                          {&empty, "ogg"},    {&garbage, "xm"},  {&garbage, ""}};
    MixEngine engine;
    ASSERT_TRUE(engine.allocate(2, 22050));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const HeldBytes held(c.bytes->data(), c.bytes->size());
        const std::optional<unsigned> id = engine.sampleFromBytesStreamed(held, c.extension, 1.0f);
        EXPECT_TRUE(!id || *id == 0);
        EXPECT_EQ(held.readers(), 0u);
    }
    EXPECT_EQ(engine.samples().size(), 0u);
}

} // namespace
