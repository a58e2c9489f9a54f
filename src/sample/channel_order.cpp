// vorbisToWavOrder: one table per channel count.
#include "sample/channel_order.h"

#include <cstring>

namespace {

// kFrom[channels][i]: the Vorbis channel that becomes WAV channel i.
//   3: L C R                      -> L R C
//   5: FL C FR BL BR              -> FL FR C BL BR
//   6: FL C FR BL BR LFE          -> FL FR C LFE BL BR
//   7: FL C FR SL SR BC LFE       -> FL FR C LFE BC SL SR
//   8: FL C FR SL SR BL BR LFE    -> FL FR C LFE BL BR SL SR
constexpr unsigned char kFrom[9][8] = {
    {},
    {},
    {},
    {0, 2, 1},
    {},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

} // namespace

void vorbisToWavOrder(int16_t* samples, size_t frames, unsigned channels) noexcept {
    if (channels < 3 || channels > 8 || channels == 4) return;
    const unsigned char* from = kFrom[channels];
    int16_t frame[8];
    for (size_t f = 0; f < frames; ++f) {
        int16_t* p = samples + f * channels;
        std::memcpy(frame, p, channels * sizeof *p);
        for (unsigned i = 0; i < channels; ++i)
            p[i] = frame[from[i]];
    }
}
