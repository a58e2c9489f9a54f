// The format table: its rows, the lookup by extension, and each row's
// loader and decoder reading a file's bytes from memory exactly as they
// read the file itself.
#include "sample/format_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/sample_decoder.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"

namespace {

using sound_tools::sh;
using test_files::ScratchDir;

std::vector<int16_t> readAll(SampleDecoder& decoder) {
    return sound_tools::decoded(decoder, {1000});
}

TEST(FormatTable, HoldsEveryFormatOnceInRegistrationOrder) {
    std::vector<std::string> extensions;
    for (const SoundFormat& format : soundFormats()) {
        extensions.push_back(format.extension);
        EXPECT_NE(format.load, nullptr) << format.extension;
        EXPECT_NE(format.loadSource, nullptr) << format.extension;
        EXPECT_NE(format.openDecoder, nullptr) << format.extension;
    }
    EXPECT_EQ(extensions, (std::vector<std::string>{"wav", "ogg", "oga", "flac", "opus", "mp3"}));
    EXPECT_EQ(findSoundFormat("ogg")->load, findSoundFormat("oga")->load);
}

TEST(FormatTable, FindsAnExtensionInAnyCaseWithoutItsDot) {
    struct Case {
        const char* extension;
        const char* found; // null: none
    };
    const Case cases[] = {{"wav", "wav"},   {"WAV", "wav"},    {"Ogg", "ogg"},  {"OGA", "oga"},
                          {"fLaC", "flac"}, {"OPUS", "opus"},  {"Mp3", "mp3"},  {".wav", nullptr},
                          {"", nullptr},    {"wav ", nullptr}, {"xm", nullptr}, {"mp", nullptr}};
    for (const Case& c : cases) {
        const SoundFormat* format = findSoundFormat(c.extension);
        if (!c.found) {
            EXPECT_EQ(format, nullptr) << c.extension;
            continue;
        }
        ASSERT_NE(format, nullptr) << c.extension;
        EXPECT_STREQ(format->extension, c.found);
    }
}

// Every row on a real file of its format: from the bytes in memory, the
// whole load gives the very record of the load by name (width included,
// so that the store scales and converts both alike), and the decoder the
// frames of the decoder on the file.
TEST(FormatTable, ReadsBytesInMemoryAsItReadsTheFile) {
    struct Case {
        const char* file;
        const char* command; // {o}: the file to write
    };
    const Case cases[] = {
        {"u8.wav", "sox -D -n -r 8000 -c 1 -b 8 {o} synth 0.3 sine 300"},
        {"s24.wav", "sox -D -n -r 44100 -c 2 -b 24 {o} synth 0.3 sine 300"},
        {"x.ogg", "sox -n -r 44100 -c 2 -b 16 -t wav - synth 0.6 sine 300 | oggenc -Q -o {o} -"},
        {"x.oga", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.3 sine 300 | oggenc -Q -o {o} -"},
        {"x.flac", "sox -D -n -r 96000 -c 2 -b 24 {o} synth 0.3 sine 300"},
        {"x.opus", "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libopus {o}"},
        {"x.mp3", "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libmp3lame {o}"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(sh(sound_tools::filled(c.command, {{"{o}", path}})));
        const std::string bytes = test_files::readFile(path);
        const std::string name(c.file);
        const SoundFormat* format = findSoundFormat(name.substr(name.rfind('.') + 1));
        ASSERT_NE(format, nullptr);

        std::unique_ptr<AudioSample> fromFile(format->load(path));
        std::unique_ptr<AudioSample> fromBytes(
            format->loadSource(memorySource(bytes.data(), bytes.size())));
        ASSERT_NE(fromFile, nullptr);
        ASSERT_NE(fromBytes, nullptr);
        EXPECT_EQ(fromBytes->channels, fromFile->channels);
        EXPECT_EQ(fromBytes->sampleRate, fromFile->sampleRate);
        EXPECT_EQ(fromBytes->bitsPerSample(), fromFile->bitsPerSample());
        ASSERT_EQ(fromBytes->size, fromFile->size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fromBytes->data), fromBytes->size),
                  std::string(reinterpret_cast<const char*>(fromFile->data), fromFile->size));

        std::unique_ptr<SampleDecoder> onFile = openSampleDecoder(path);
        std::unique_ptr<SampleDecoder> inMemory =
            format->openDecoder(memorySource(bytes.data(), bytes.size()));
        ASSERT_NE(onFile, nullptr);
        ASSERT_NE(inMemory, nullptr);
        EXPECT_EQ(inMemory->frames(), onFile->frames());
        EXPECT_EQ(inMemory->channels(), onFile->channels());
        EXPECT_EQ(inMemory->rate(), onFile->rate());
        const std::vector<int16_t> frames = readAll(*onFile);
        EXPECT_EQ(readAll(*inMemory), frames);
        ASSERT_TRUE(inMemory->rewind());
        EXPECT_EQ(readAll(*inMemory), frames);
    }
}

// A missing source (a file that could not be opened) is refused by every
// row, quietly.
TEST(FormatTable, RefusesAMissingSource) {
    testing::internal::CaptureStderr();
    for (const SoundFormat& format : soundFormats()) {
        EXPECT_EQ(format.loadSource(nullptr), nullptr) << format.extension;
        EXPECT_EQ(format.openDecoder(nullptr), nullptr) << format.extension;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
