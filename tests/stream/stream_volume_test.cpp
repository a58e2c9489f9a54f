// A load volume other than 1 on a streamed sample: its stream scales every
// decoded value exactly as the sample store scales a loaded 16-bit record,
// so the same file streamed and loaded at the same volume mixes to the
// same buffers.

#include "stream/stream_buffer.h"

#include "mix/mix_engine.h"
#include "sample/audio_sample.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"
#include "stream/streamed_against_loaded.h"
#include "support/fake_decoder.h"
#include "support/word_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A fake sound whose first values reach both clamps and the zero line.
struct Extremes : FakeDecoder {
    using FakeDecoder::FakeDecoder;
    size_t decode(int16_t* out, size_t frames) noexcept override {
        const size_t n = FakeDecoder::decode(out, frames);
        if (n > 0 && first) {
            out[0] = 32767;
            out[1] = -32768;
            out[2] = 0;
            first = false;
        }
        return n;
    }
    bool first = true;
};

TEST(StreamVolume, ScalesEveryValueAsTheStoreScalesARecord) {
    const float volumes[] = {0.5f, 0.25f, 1.7f, 2.0f, 0.0f, -1.0f, -0.5f, NAN};
    for (float volume : volumes) {
        SCOPED_TRACE(volume);
        FakeDecoderPlan plan;
        plan.frames = 3000;
        std::vector<int16_t> whole = fakeWhole(plan);
        whole[0] = 32767;
        whole[1] = -32768;
        whole[2] = 0;
        std::unique_ptr<StreamBuffer> stream =
            StreamBuffer::create(std::make_unique<Extremes>(plan),
                                 static_cast<uint32_t>(plan.frames), false, {1u << 20, 0}, volume);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->resident());
        stream->fill(SIZE_MAX);
        ASSERT_EQ(stream->decoded(), plan.frames);

        const uint32_t bytes = static_cast<uint32_t>(whole.size() * 2);
        AudioSample record = makeWords(whole, 2, plan.rate);
        record.volume(volume);
        EXPECT_EQ(std::memcmp(stream->data(), record.data, bytes), 0);
    }
}

TEST(StreamVolume, StreamedAtHalfVolumeMixesAsTheLoadedSample) {
    test_files::ScratchDir dir;
    const std::string path = dir.file("loud.wav");
    // Long enough to stream through a window rather than sit whole in it.
    ASSERT_TRUE(sound_tools::sh("sox -D -n -r 22050 -c 2 -b 16 '" + path +
                                "' synth 12 sine 300 sine 410 gain -1"));
    for (float volume : {0.5f, 1.6f}) {
        SCOPED_TRACE(volume);
        MixEngine loaded, streamed;
        ASSERT_TRUE(loaded.allocate(4, 22050));
        ASSERT_TRUE(streamed.allocate(4, 22050));
        const unsigned a =
            loaded.sampleTakeOver(std::unique_ptr<AudioSample>(AudioSample::loadWav(path)), volume);
        const std::optional<unsigned> b = streamed.sampleFromFileStreamed(path, volume);
        ASSERT_NE(a, 0u);
        ASSERT_TRUE(b && *b != 0);
        ASSERT_EQ(loaded.soundPlay(a, 0.9f, 0.7f, 0.0f, 1.0f), 1u);
        ASSERT_EQ(streamed.soundPlay(*b, 0.9f, 0.7f, 0.0f, 1.0f), 1u);

        unsigned compared = 0;
        ASSERT_NO_FATAL_FAILURE(streamed_against_loaded::mixSideBySide(streamed, loaded, compared));
        EXPECT_EQ(loaded.soundsPlaying(), 0u);
        EXPECT_GE(compared, 12u * 22050u / 1024u);
    }
}

} // namespace
