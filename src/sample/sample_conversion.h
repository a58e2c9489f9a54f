// The conversions of single sample values to signed 16 bits, shared by the
// store's width conversion (AudioSample::bitsPerSample) and the decoders,
// and the load volume's scaling, shared by the store (AudioSample::volume)
// and the streamed sounds, so that a sound decoded piece by piece and one
// loaded whole and stored end up with the same values.
#pragma once

#include <cmath>
#include <cstdint>

namespace sample_conversion {

// 8-bit WAV samples: unsigned bytes with 128 as the zero line.
inline int16_t from8(unsigned char b) {
    return static_cast<int16_t>((static_cast<int>(b) - 128) * 256);
}

// Float to 16 bits: within -1..1 the product with 32767 truncated toward
// zero. Samples beyond full scale (they reach here when a record is stored
// with volume 1 and so is never clamped by the scaling) are clipped to full
// scale; NaN becomes silence.
inline int16_t floatTo16(float f) {
    if (f > 1.0f) return 32767;
    if (f < -1.0f) return -32767;
    if (std::isnan(f)) return 0;
    return static_cast<int16_t>(f * 32767.0f);
}

// A signed integer sample of `bits` bits (17 to 32) as a float in -1..1:
// value / 2^(bits - 1), exactly (the divisor is a power of two).
inline float wideIntToFloat(int32_t value, unsigned bits) {
    return static_cast<float>(value) * (1.0f / static_cast<float>(1u << (bits - 1)));
}

// A signed integer sample of 4 to 32 bits as 16 bits: narrower ones are
// shifted up (8 bits: value * 256, as 8-bit WAV), wider ones go through
// the float conversion, as wide WAV samples do.
inline int16_t intTo16(int32_t value, unsigned bits) {
    if (bits <= 16) return static_cast<int16_t>(value * (1 << (16 - bits)));
    return floatTo16(wideIntToFloat(value, bits));
}

// Scales one integer sample by a load volume and clamps it to [lo, hi]:
// the product in single precision, truncated toward zero. A product that
// is not a number (a NaN factor) has no integer value; it becomes silence
// rather than undefined behaviour.
inline int scaleClamped(int value, float factor, int lo, int hi) {
    const float product = static_cast<float>(value) * factor;
    if (product > static_cast<float>(hi)) return hi;
    if (product < static_cast<float>(lo)) return lo;
    if (std::isnan(product)) return 0;
    return static_cast<int>(product);
}

} // namespace sample_conversion
