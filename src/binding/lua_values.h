// Conversions between Lua's numbers and the device's values. Pure functions
// without any Lua call, so that they can be checked on their own.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mix/sound_ref.h"

namespace ombrix_lua {

// A Lua number to the nearest single-precision value, unlimited: beyond the
// float range it becomes an infinity; infinities and NaN pass through.
inline float toFloat(double value) {
    return static_cast<float>(value);
}

// A Lua number to an integer as a 5.1 interpreter converts it on x86-64:
// truncated toward zero. NaN and numbers outside the 64-bit range give what
// the processor's conversion gives for them there, -2^63 (0 modulo 2^32).
inline long long truncateToInteger(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return LLONG_MIN;
    return static_cast<long long>(value);
}

// The number of frames of a table whose largest positive whole-number key
// is largestKey (0 when it has none): that key, or 2^32 for any larger one,
// which no sample can hold.
inline std::size_t tableFrames(double largestKey) {
    if (!(largestKey >= 1.0)) return 0;
    if (largestKey >= 4294967296.0) return static_cast<std::size_t>(4294967296ull);
    return static_cast<std::size_t>(largestKey);
}

// The most channels a table's frames may hold, as many as the decoders
// give (7.1).
constexpr unsigned kMaxTableChannels = 8;

// Whether channels is a channel count a table's frames may have: a whole
// number from 1 to kMaxTableChannels. NaN and 2.5 are not.
inline bool tableChannelsValid(double channels) {
    return channels >= 1.0 && channels <= kMaxTableChannels && channels == std::floor(channels);
}

// Whether a table of entries values (tableFrames) holds whole frames of
// channels interleaved values, channels being valid.
inline bool tableChannelsFit(double channels, std::size_t entries) {
    return tableChannelsValid(channels) && entries % static_cast<std::size_t>(channels) == 0;
}

// An integer from the interpreter to the device's unsigned 32-bit value,
// taken modulo 2^32 (two's complement on the way: -1 gives 4294967295).
inline unsigned toUnsigned(long long value) {
    return static_cast<uint32_t>(static_cast<unsigned long long>(value));
}

// An integer from the interpreter as the sound it names. Below 2^32 a sound
// id, taken modulo 2^32 like every other id (-1 gives 4294967295); from
// 2^32 on a handle: the id in its low 32 bits and the count of its track's
// sounds above them (one beyond 2^20 - 1 names no sound).
inline SoundRef soundRef(long long value) {
    if (value < (1LL << 32)) return SoundRef(toUnsigned(value));
    const uint64_t bits = static_cast<uint64_t>(value);
    return SoundRef(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
}

// One table entry of "sampleFromMemory" as a signed 16-bit value. The
// comparisons and the product are single precision; -1.0 gives -32767 and
// only values below it give -32768.
inline int16_t sampleValue(double entry) {
    const float x = toFloat(entry);
    if (x < -1.0f) return -32768;
    if (x >= 1.0f) return 32767;
    if (std::isnan(x)) return 0;
    return static_cast<int16_t>(x * 32767.0f);
}

// Seconds for "sleep" to whole microseconds: limited to 0..4294967295 and
// truncated toward zero. NaN, like anything at or below 0, sleeps 0.
inline uint32_t sleepMicroseconds(double seconds) {
    const double us = seconds * 1000000.0;
    if (!(us > 0.0)) return 0; // also NaN
    if (us >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(us);
}

// The same time for a device that renders it rather than waiting (a
// file): the seconds as they are, not cut to whole microseconds, so that
// many short sleeps add up to one long one, with the same limits.
inline double renderedSeconds(double seconds) {
    if (!(seconds > 0.0)) return 0.0; // also NaN
    if (seconds >= 4294.967295) return 4294.967295;
    return seconds;
}

// Frames of a stored sample for "sampleProperties": size / channels /
// (bits / 8), each an unsigned integer division. False when a divisor is 0
// (a record with no channels or under 8 bits per sample has no frame count).
inline bool frameCount(uint32_t size, uint32_t channels, uint32_t bitsPerSample, uint32_t* frames) {
    if (channels == 0 || bitsPerSample / 8 == 0) return false;
    *frames = size / channels / (bitsPerSample / 8);
    return true;
}

// Copies a message into a fixed buffer, cut to fit, always terminated.
inline void copyMessage(char* buffer, std::size_t capacity, const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

} // namespace ombrix_lua
