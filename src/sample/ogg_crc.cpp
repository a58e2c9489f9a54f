// oggCrc: a table a byte at a time, and on x86-64 the folding of 64 bytes
// at a time by carry-less multiplication (Intel, "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ Instruction", 2009), for a checksum
// whose first byte is the most significant.
#include "sample/ogg_crc.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OMBRIX_OGG_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

// The polynomial with its x^32 term.
constexpr uint64_t kPoly = 0x104C11DB7ULL;

struct Table {
    uint32_t entry[256];
    constexpr Table() : entry() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << 24;
            for (int i = 0; i < 8; ++i)
                r = (r & 0x80000000u) ? (r << 1) ^ static_cast<uint32_t>(kPoly) : r << 1;
            entry[b] = r;
        }
    }
};
constexpr Table kTable;

uint32_t bytewise(uint32_t crc, const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ kTable.entry[(crc >> 24) ^ data[i]];
    return crc;
}

#ifdef OMBRIX_OGG_CRC_CLMUL

// x^n mod P, a polynomial of degree below 32.
constexpr uint64_t xPowMod(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ULL << 32)) r ^= kPoly;
    }
    return r;
}

// floor(x^64 / P), of degree 32: Barrett's constant for the last step.
constexpr uint64_t barrettMu() {
    // Long division of x^64 by P, one bit of the quotient at a time.
    uint64_t quotient = 0;
    unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
    for (int shift = 32; shift >= 0; --shift) {
        if (rest & (static_cast<unsigned __int128>(1) << (32 + shift))) {
            rest ^= static_cast<unsigned __int128>(kPoly) << shift;
            quotient |= 1ULL << shift;
        }
    }
    return quotient;
}

// The pairs (x^(n + 64) mod P, x^n mod P) that fold a block n bits on, and
// the constants of the last steps.
constexpr uint64_t k576 = xPowMod(576), k512 = xPowMod(512), k448 = xPowMod(448),
                   k384 = xPowMod(384), k320 = xPowMod(320), k256 = xPowMod(256),
                   k192 = xPowMod(192), k128 = xPowMod(128), k96 = xPowMod(96), k64 = xPowMod(64),
                   kMu = barrettMu();

// A block of 16 bytes as one polynomial of degree below 128: the first
// byte's first bit is x^127.
__attribute__((target("sse4.1,pclmul"))) inline __m128i load(const unsigned char* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// a * x^(128 k) reduced to below 96 bits, congruent mod P, with the pair
// (x^(128 k + 64) mod P, x^(128 k) mod P) in the high and low halves of k.
__attribute__((target("sse4.1,pclmul"))) inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

__attribute__((target("sse4.1,pclmul"))) inline __m128i pair(uint64_t high, uint64_t low) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

__attribute__((target("sse4.1,pclmul"))) inline __m128i low(uint64_t value) {
    return _mm_set_epi64x(0, static_cast<long long>(value));
}

// size is a multiple of 16, at least 64.
__attribute__((target("sse4.1,pclmul"))) uint32_t folded(uint32_t crc, const unsigned char* data,
                                                         size_t size) {
    const __m128i by512 = pair(k576, k512), by384 = pair(k448, k384), by256 = pair(k320, k256),
                  by128 = pair(k192, k128);
    // The checksum so far is the first 32 bits of what follows, added.
    __m128i a0 = _mm_xor_si128(load(data), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i a1 = load(data + 16), a2 = load(data + 32), a3 = load(data + 48);
    size_t at = 64;
    for (; at + 64 <= size; at += 64) {
        a0 = _mm_xor_si128(fold(a0, by512), load(data + at));
        a1 = _mm_xor_si128(fold(a1, by512), load(data + at + 16));
        a2 = _mm_xor_si128(fold(a2, by512), load(data + at + 32));
        a3 = _mm_xor_si128(fold(a3, by512), load(data + at + 48));
    }
    __m128i a = _mm_xor_si128(_mm_xor_si128(fold(a0, by384), fold(a1, by256)),
                              _mm_xor_si128(fold(a2, by128), a3));
    for (; at < size; at += 16)
        a = _mm_xor_si128(fold(a, by128), load(data + at));
    // The checksum is a * x^32 mod P. a * x^32 = hi * x^96 + lo * x^32:
    // below 96 bits as hi * (x^96 mod P) + lo * x^32.
    const uint64_t hi = static_cast<uint64_t>(_mm_extract_epi64(a, 1));
    const uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(a));
    __m128i r = _mm_clmulepi64_si128(low(hi), low(k96), 0x00);
    r = _mm_xor_si128(
        r, _mm_set_epi64x(static_cast<long long>(lo >> 32), static_cast<long long>(lo << 32)));
    // Then below 64 bits: its top 32 (x^64 and up) times x^64 mod P.
    const uint64_t top = static_cast<uint64_t>(_mm_extract_epi64(r, 1)); // below 2^32
    const __m128i t128 = _mm_xor_si128(_mm_clmulepi64_si128(low(top), low(k64), 0x00),
                                       low(static_cast<uint64_t>(_mm_cvtsi128_si64(r))));
    const uint64_t t = static_cast<uint64_t>(_mm_cvtsi128_si64(t128));
    // Barrett: q = floor(floor(t / x^32) * mu / x^32), t - q * P below x^32.
    const uint64_t q = static_cast<uint64_t>(
                           _mm_cvtsi128_si64(_mm_clmulepi64_si128(low(t >> 32), low(kMu), 0x00))) >>
                       32;
    const uint64_t qp =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(low(q), low(kPoly), 0x00)));
    return static_cast<uint32_t>(t ^ qp);
}

// The runtime's constructor has read the processor's features already.
bool detectFast() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

} // namespace

bool oggCrcIsFast() {
#ifdef OMBRIX_OGG_CRC_CLMUL
    static const bool fast = detectFast();
    return fast;
#else
    return false;
#endif
}

uint32_t oggCrc(uint32_t crc, const unsigned char* data, size_t size) {
#ifdef OMBRIX_OGG_CRC_CLMUL
    if (size >= 64 && oggCrcIsFast()) {
        const size_t whole = size & ~static_cast<size_t>(15);
        crc = folded(crc, data, whole);
        data += whole;
        size -= whole;
    }
#endif
    return bytewise(crc, data, size);
}
