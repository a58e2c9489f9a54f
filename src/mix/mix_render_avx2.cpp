// The AVX2 renderer: the vector renderer on eight lanes, with hardware
// gathers for the interpolated reads. Compiled for AVX2 here only; the
// mixer picks it at run time when the processor has AVX2.

#include "mix/mix_kernels.h"

#include <immintrin.h>

#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "mix/mix_render_x86.h"

namespace {

struct Avx2 {
    static constexpr MixIsa kIsa = MixIsa::Avx2;
    static constexpr unsigned kLanes = 8;
    // interiorPair and interiorStereo read fewer words when narrow.
    static constexpr bool kNarrowReads = true;
    using F = __m256;
    using I = __m256i;

    static F fset(float x) { return _mm256_set1_ps(x); }
    static F fload(const float* p) { return _mm256_loadu_ps(p); }
    static void fstore(float* p, F x) { _mm256_storeu_ps(p, x); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // a where a > b, else b; b is never NaN.
    static F fmax(F a, F b) { return _mm256_max_ps(a, b); }
    static F fselect(I mask, F a, F b) { return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(mask)); }
    static F cvtif(I x) { return _mm256_cvtepi32_ps(x); }
    static I cvtfi(F x) { return _mm256_cvttps_epi32(x); }

    static I iset(int32_t x) { return _mm256_set1_epi32(x); }
    static I iramp() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static I iadd(I a, I b) { return _mm256_add_epi32(a, b); }
    static I isub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I iand(I a, I b) { return _mm256_and_si256(a, b); }
    static I icmpgt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I icmplt(I a, I b) { return _mm256_cmpgt_epi32(b, a); }
    static I iselect(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
    static I imulConst(I x, uint32_t factor) {
        return _mm256_mullo_epi32(x, _mm256_set1_epi32(static_cast<int32_t>(factor)));
    }
    static I gather32(const unsigned char* data, I wordIndex) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), wordIndex, 2);
    }
    static I lowWord(I x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16); }
    static I highWord(I x) { return _mm256_srai_epi32(x, 16); }
    static F loadMono(const unsigned char* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x));
    }
    // Mono words k and k + 1 of every lane from one load of 16 words at the
    // first lane's frame k0, when every lane's k lies in k0 .. k0 + 14 and
    // k0 + 16 <= length (so every lane interpolates inside the data).
    // Gathers cost far more than this load and four permutes.
    static bool contiguousPair(const unsigned char* data, uint32_t length, I k, F& a, F& b) {
        const int32_t k0 = _mm256_cvtsi256_si32(k);
        if (k0 < 0 || static_cast<int64_t>(k0) + 16 > static_cast<int64_t>(length)) return false;
        const I rel = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
        const I outside = _mm256_or_si256(_mm256_cmpgt_epi32(rel, _mm256_set1_epi32(14)),
                                          _mm256_cmpgt_epi32(_mm256_setzero_si256(), rel));
        if (!_mm256_testz_si256(outside, outside)) return false;
        permutePair(data + 2 * static_cast<size_t>(k0), rel, a, b);
        return true;
    }
    // Mono words k and k + 1 of every lane, the lanes known to lie within
    // k0 .. k0 + 14 of the first lane's k0 (within k0 .. k0 + 7 when
    // narrow) and k0 + 16 within the data.
    static void interiorPair(const unsigned char* data, I k, bool narrow, F& a, F& b) {
        const int32_t k0 = _mm256_cvtsi256_si32(k);
        const I rel = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
        const unsigned char* p = data + 2 * static_cast<size_t>(k0);
        if (!narrow) {
            permutePair(p, rel, a, b);
            return;
        }
        // Words k0 .. k0 + 7 for a, k0 + 1 .. k0 + 8 for b: one permute each.
        const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        a = _mm256_permutevar8x32_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(wa)), rel);
        b = _mm256_permutevar8x32_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(wb)), rel);
    }
    // The 32 bits (both words) of stereo frames k and k + 1 of every lane,
    // the lanes known to lie within k0 .. k0 + 14 of the first lane's k0
    // (within k0 .. k0 + 7 when narrow) and k0 + 16 within the data: one
    // or two loads and permutes of whole frames in place of two gathers.
    static void interiorStereo(const unsigned char* data, I k, bool narrow, I& a, I& b) {
        const int32_t k0 = _mm256_cvtsi256_si32(k);
        const I rel = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
        const unsigned char* p = data + 4 * static_cast<size_t>(k0);
        const I lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (narrow) {
            // Frames k0 .. k0 + 7 for a, k0 + 1 .. k0 + 8 for b.
            const I next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
            a = _mm256_permutevar8x32_epi32(lo, rel);
            b = _mm256_permutevar8x32_epi32(next, rel);
            return;
        }
        const I hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const I seven = _mm256_set1_epi32(7);
        const I relB = _mm256_add_epi32(rel, _mm256_set1_epi32(1));
        a = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, rel),
                               _mm256_permutevar8x32_epi32(hi, rel),
                               _mm256_cmpgt_epi32(rel, seven));
        b = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, relB),
                               _mm256_permutevar8x32_epi32(hi, relB),
                               _mm256_cmpgt_epi32(relB, seven));
    }
    static void permutePair(const unsigned char* p, I rel, F& a, F& b) {
        const I words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const F lo = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(words)));
        const F hi = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(words, 1)));
        const I seven = _mm256_set1_epi32(7);
        const I relB = _mm256_add_epi32(rel, _mm256_set1_epi32(1));
        a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, rel), _mm256_permutevar8x32_ps(hi, rel),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(rel, seven)));
        b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, relB), _mm256_permutevar8x32_ps(hi, relB),
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(relB, seven)));
    }
    static void loadStereo(const unsigned char* p, F& l, F& r) {
        const I x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        l = _mm256_cvtepi32_ps(lowWord(x));
        r = _mm256_cvtepi32_ps(highWord(x));
    }
    // As mixStoreFramesX86, eight frames at a time: with one voice the
    // conversion is near half of a buffer's work.
    static void storeFrames(const float* accL, const float* accR, short* out, unsigned m) {
        const F lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
        // Within each half: the four left words, then the four right ones,
        // to left, right, left, right...
        const I interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                              0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        unsigned j = 0;
        for (; j + 8 <= m; j += 8) {
            F l = _mm256_loadu_ps(accL + j), r = _mm256_loadu_ps(accR + j);
            l = _mm256_andnot_ps(_mm256_cmp_ps(l, l, _CMP_UNORD_Q), l);
            r = _mm256_andnot_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q), r);
            l = _mm256_min_ps(_mm256_max_ps(l, lo), hi);
            r = _mm256_min_ps(_mm256_max_ps(r, lo), hi);
            // In range: the saturating pack keeps every value.
            const I words = _mm256_packs_epi32(_mm256_cvttps_epi32(l), _mm256_cvttps_epi32(r));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j),
                                _mm256_shuffle_epi8(words, interleave));
        }
        mixStoreFramesX86(accL + j, accR + j, out + 2 * j, m - j);
    }
    static void prefetch(const unsigned char* p) { mixPrefetchX86(p); }
};

#include "mix/mix_render_simd.h"

} // namespace

void mixRenderAvx2(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept {
    renderSimd<Avx2>(voices, nVoices, context, out, frames);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
