// Single WAV sample values as the record holds them and as 16 bits: the
// one place that reads each encoding, for the WAV reader and the decoder.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "sample/sample_conversion.h"
#include "sample/wav_format.h"

// Sample i of a wide encoding (24- or 32-bit integer, 32- or 64-bit float)
// as a float: integers as value / 2^23 and value / 2^31, 64-bit floats
// narrowed. Little-endian host assumed for the float encodings, as for the
// rest of the record.
inline float wavSampleToFloat(const unsigned char* data, uint32_t i, WavEncoding encoding) {
    switch (encoding) {
    case WavEncoding::Signed24: {
        const unsigned char* p = data + 3u * i;
        const uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16);
        // Sign-extend from bit 23.
        const int32_t v = static_cast<int32_t>(raw ^ 0x800000u) - 0x800000;
        return sample_conversion::wideIntToFloat(v, 24);
    }
    case WavEncoding::Signed32: {
        const unsigned char* p = data + 4u * i;
        const uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16) |
                             (static_cast<uint32_t>(p[3]) << 24);
        return sample_conversion::wideIntToFloat(static_cast<int32_t>(raw), 32);
    }
    case WavEncoding::Float32: {
        float f;
        std::memcpy(&f, data + 4u * i, sizeof f);
        return f;
    }
    case WavEncoding::Float64: {
        double d;
        std::memcpy(&d, data + 8u * i, sizeof d);
        // Narrowed within float's range (a double beyond it has no float
        // value); NaN stays NaN, and both clip to full scale in the end.
        if (d > FLT_MAX) return FLT_MAX;
        if (d < -FLT_MAX) return -FLT_MAX;
        return static_cast<float>(d);
    }
    default:
        return 0.0f;
    }
}

// Sample i of any encoding as 16 bits, exactly as the record that the WAV
// reader makes of it is converted by the store.
inline int16_t wavSampleTo16(const unsigned char* data, uint32_t i, WavEncoding encoding) {
    switch (encoding) {
    case WavEncoding::Unsigned8:
        return sample_conversion::from8(data[i]);
    case WavEncoding::Signed16: {
        int16_t v;
        std::memcpy(&v, data + 2u * i, sizeof v);
        return v;
    }
    default:
        return sample_conversion::floatTo16(wavSampleToFloat(data, i, encoding));
    }
}
