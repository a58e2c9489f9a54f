// loadOgg: decodes an Ogg Vorbis file whole through stb_vorbis.
#include "sample/ogg_loader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "sample/audio_sample.h"
#include "sample/vorbis_header_check.h"

AudioSample* loadOgg(const std::string& fileName) {
    // The decoder trusts the header packets; crafted ones corrupt its
    // memory. Only files whose headers pass the check reach it.
    if (!vorbisHeadersAcceptable(fileName)) return nullptr;

    int channels = 0;
    int sampleRate = 0;
    short* decoded = nullptr;
    const int frames =
        stb_vorbis_decode_filename(fileName.c_str(), &channels, &sampleRate, &decoded);
    if (frames < 0) return nullptr;

    // The record's fields are 16 and 32 bits wide; a decode that does not
    // fit them (or names no channel at all) cannot be played.
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 2u;
    if (channels < 1 || channels > UINT16_MAX || sampleRate < 0 || bytes > UINT32_MAX) {
        std::free(decoded);
        return nullptr;
    }

    unsigned char* data = new (std::nothrow) unsigned char[bytes];
    if (!data) {
        std::free(decoded);
        return nullptr;
    }
    if (bytes > 0) std::memcpy(data, decoded, bytes);
    std::free(decoded);

    AudioSample* sample = new (std::nothrow)
        AudioSample(data, static_cast<uint32_t>(bytes), static_cast<uint16_t>(channels),
                    static_cast<uint32_t>(sampleRate), 16);
    if (!sample) delete[] data;
    return sample;
}
