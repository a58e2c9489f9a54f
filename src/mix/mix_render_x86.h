// The pieces the SSE2 and AVX2 renderers share: the conversion of a
// chunk's sums to interleaved 16-bit frames and the prefetch. Included by
// those two files only, after <emmintrin.h> or <immintrin.h>, so each
// compiles them for its own instruction set.
#pragma once

#include "mix/mix_kernels.h"

// Converts m frames of sums to interleaved 16-bit frames: clamped, NaN as
// 0, else truncated, as mixSumToShort does.
static inline void mixStoreFramesX86(const float* accL, const float* accR, short* out, unsigned m) {
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    unsigned j = 0;
    for (; j + 4 <= m; j += 4) {
        __m128 l = _mm_loadu_ps(accL + j), r = _mm_loadu_ps(accR + j);
        l = _mm_andnot_ps(_mm_cmpunord_ps(l, l), l);
        r = _mm_andnot_ps(_mm_cmpunord_ps(r, r), r);
        l = _mm_min_ps(_mm_max_ps(l, lo), hi);
        r = _mm_min_ps(_mm_max_ps(r, lo), hi);
        const __m128i l16 = _mm_packs_epi32(_mm_cvttps_epi32(l), _mm_setzero_si128());
        const __m128i r16 = _mm_packs_epi32(_mm_cvttps_epi32(r), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi16(l16, r16));
    }
    for (; j < m; ++j) {
        out[2 * j] = mixSumToShort(accL[j]);
        out[2 * j + 1] = mixSumToShort(accR[j]);
    }
}

// Asks for the 64-byte line at p in every cache level.
static inline void mixPrefetchX86(const unsigned char* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}
