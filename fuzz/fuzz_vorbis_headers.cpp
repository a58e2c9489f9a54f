// The Vorbis header check on bytes in memory; what it accepts goes on to
// the decoder, as loadOgg would send it.
#include "sample/vorbis_header_check.h"

#include <cstdint>
#include <cstdlib>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

// Every decoded value is read, so that a short output buffer shows.
volatile short g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!vorbisHeadersAcceptable(data, size)) return 0;
    int channels = 0, rate = 0;
    short* out = nullptr;
    int frames = stb_vorbis_decode_memory(data, int(size), &channels, &rate, &out);
    if (frames > 0 && out) {
        short sum = 0;
        for (long i = 0; i < long(frames) * channels; ++i)
            sum = short(sum + out[i]);
        g_sink = sum;
    }
    std::free(out);
    return 0;
}
