// A 10-minute Ogg Vorbis file, made here by sox and oggenc, streamed to
// its end through the engine with the real decoder, as fast as
// the decoding thread allows: the process's resident memory stays flat,
// whatever the file's length. The sanitizers' allocators hold on to what
// is freed, so their builds skip the measurement.

#include "../mix/mix_parts.h"
#include "../sample/test_files.h"
#include "support/sanitized.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using host_system::residentKb;

TEST(StreamMemory, TenMinuteFileStreamsInFlatMemory) {
#ifdef OMBRIX_SANITIZED
    GTEST_SKIP() << "sanitizer allocators keep freed memory";
#endif
    test_files::ScratchDir dir;
    const std::string path = dir.file("ten-minutes.ogg");
    ASSERT_TRUE(
        test_files::run("(sox -n -r 22050 -c 2 -b 16 -t raw - synth 600 sine 300-2000 "
                        "sine 440 2>/dev/null | oggenc -Q -q 0 -r -R 22050 -C 2 -B 16 -o '" +
                        path + "' -)"))
        << "sox and oggenc make the file";
    MixParts parts(2, 22050);
    const unsigned id = parts.addStreamed(path);
    ASSERT_NE(id, 0u);
    const AudioSample& shape = *parts.samples.find(id);
    const uint64_t frames = shape.size / (2u * shape.channels);
    ASSERT_GE(frames, 600u * 22050u);
    ASSERT_EQ(parts.play(id, 1.0f, 1.0f, 0.0f, 1.0f), 1u);
    std::vector<short> out(2 * 1024);
    long settled = 0, highest = 0;
    // A guard against a hang by time, not by buffers: where a sleep of
    // under a millisecond returns at once (mingw's, under Wine) the loop
    // goes round millions of times while the decoder catches up on a
    // busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (unsigned b = 0; parts.playing(0); ++b) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < deadline)
            << "still playing after " << b << " buffers";
        const uint64_t missed = parts.streams.missedFrames();
        parts.engine.render(parts.context, out.data(), 1024);
        if (parts.streams.missedFrames() != missed)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (b == 1000) settled = residentKb(); // 46 s in
        if (b > 1000 && b % 200 == 0) highest = std::max(highest, residentKb());
    }
    std::printf("streamed %.1f s of sound: resident %ld KB after 46 s, at most %ld KB after\n",
                static_cast<double>(frames) / 22050, settled, highest);
    EXPECT_GE(parts.tracks.position(0), frames);
    EXPECT_GT(settled, 0);
    EXPECT_LE(highest - settled, 2048) << "resident memory grew by " << highest - settled << " KB";
}

} // namespace
