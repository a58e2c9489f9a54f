// SampleDecoder's read loop, which every format's decoder shares.
#include "sample/sample_decoder.h"

#include <algorithm>
#include <memory>
#include <new>

size_t SampleDecoder::read(int16_t* out, size_t frames) noexcept {
    size_t got = 0;
    while (got < frames && !ended && position < frames_) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(frames - got, frames_ - position));
        // decode may give fewer frames than wanted, so the loop asks again; the cap keeps position
        // from passing frames_.
        const size_t n = std::min(decode(out + got * channels_, want), want);
        if (n == 0) {
            // Remembered, so that later reads return 0 without calling decode until a rewind or
            // seek clears it.
            ended = true;
            break;
        }
        got += n;
        position += n;
    }
    return got;
}

bool SampleDecoder::rewind() noexcept {
    position = 0;
    // A failed restart leaves ended set, so read gives nothing.
    ended = !restart();
    return !ended;
}

bool SampleDecoder::seek(uint64_t frame) noexcept {
    frame = std::min(frame, frames_);
    // Frame 0 is a rewind: a fresh start decodes it as the first read did.
    if (frame > 0 && frame < frames_ && reposition(frame)) {
        position = frame;
        ended = false;
        return true;
    }
    // Also the way after a failed reposition, which may have moved the reader, and for frame ==
    // frames_, which decodes the whole stream.
    if (!rewind()) return false;
    constexpr size_t kPiece = 1024;
    std::unique_ptr<int16_t[]> scratch(new (std::nothrow) int16_t[kPiece * channels_]);
    if (!scratch) return false;
    while (position < frame) {
        // For frame 2500 the pieces are 1024, 1024 and 452; read itself advances position.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, frame - position));
        if (read(scratch.get(), want) < want) return false;
    }
    return true;
}
