// A streamed sound held to the same sound loaded whole: two engines mixed
// side by side, buffer by buffer, at unit master volumes.
#pragma once

#include "mix/mix_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace streamed_against_loaded {

// Mixes one engine buffer.
inline std::vector<short> render(MixEngine& engine, unsigned frames) {
    std::vector<short> out(2 * static_cast<size_t>(frames));
    engine.render(MixContext{1.0f, 1.0f, engine.outputRate()}, out.data(), frames);
    return out;
}

// Mixes both engines in buffers of 1024 frames while the streamed one plays
// and asserts that each buffer is the same in both; compared counts them.
// Decoding may fall behind this loop, which mixes as fast as it can: the
// streamed sound then waits, and the loaded one waits with it (that buffer
// is not compared). Call it under ASSERT_NO_FATAL_FAILURE.
inline void mixSideBySide(MixEngine& streamed, MixEngine& loaded, unsigned& compared) {
    compared = 0;
    for (unsigned tries = 0; streamed.soundsPlaying() > 0; ++tries) {
        ASSERT_LT(tries, 20000u) << "the stream never caught up";
        const uint64_t missedBefore = streamed.streams().missedFrames();
        const std::vector<short> s = render(streamed, 1024);
        if (streamed.streams().missedFrames() != missedBefore) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ASSERT_EQ(s, render(loaded, 1024)) << "buffer " << compared;
        ++compared;
    }
}

} // namespace streamed_against_loaded
