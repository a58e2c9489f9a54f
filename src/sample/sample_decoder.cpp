// SampleDecoder's read loop, which every format's decoder shares.
#include "sample/sample_decoder.h"

#include <algorithm>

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
