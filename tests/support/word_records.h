// Records of 16-bit words, as a loader would return them, and the counting
// words that the mixing tests read positions from.
#pragma once

#include "sample/audio_sample.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A record of 16-bit words (interleaved when channels > 1); the caller owns
// it.
inline AudioSample makeWords(const std::vector<short>& words, uint16_t channels, uint32_t rate) {
    const uint32_t size = static_cast<uint32_t>(words.size() * 2);
    unsigned char* data = new unsigned char[size ? size : 1];
    if (size) std::memcpy(data, words.data(), size);
    return AudioSample(data, size, channels, rate, 16);
}

// Counting words: every channel of frame k holds k (plus 7 for the second
// channel), from frame `from` to frames - 1, so a frame heard names the
// frame read.
inline std::vector<short> counting(unsigned frames, unsigned channels = 1, unsigned from = 0) {
    std::vector<short> w;
    for (unsigned k = from; k < frames; ++k)
        for (unsigned c = 0; c < channels; ++c)
            w.push_back(static_cast<short>(k + 7 * c));
    return w;
}
