// SampleDecoder's read loop, which every format's decoder shares.
#include "sample/sample_decoder.h"

#include <algorithm>
#include <memory>
#include <new>

size_t SampleDecoder::read(int16_t* out, size_t frames) noexcept {
    size_t got = 0;
    while (got < frames && !m_ended && m_position < m_frames) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(frames - got, m_frames - m_position));
        const size_t n = std::min(decode(out + got * m_channels, want), want);
        if (n == 0) {
            m_ended = true;
            break;
        }
        got += n;
        m_position += n;
    }
    return got;
}

bool SampleDecoder::rewind() noexcept {
    m_position = 0;
    m_ended = !restart();
    return !m_ended;
}

bool SampleDecoder::seek(uint64_t frame) noexcept {
    frame = std::min(frame, m_frames);
    // Frame 0 is a rewind: a fresh start decodes it as the first read did.
    if (frame > 0 && frame < m_frames && reposition(frame)) {
        m_position = frame;
        m_ended = false;
        return true;
    }
    if (!rewind()) return false;
    constexpr size_t kPiece = 1024;
    std::unique_ptr<int16_t[]> scratch(new (std::nothrow) int16_t[kPiece * m_channels]);
    if (!scratch) return false;
    while (m_position < frame) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, frame - m_position));
        if (read(scratch.get(), want) < want) return false;
    }
    return true;
}
