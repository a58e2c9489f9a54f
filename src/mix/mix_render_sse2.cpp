// The SSE2 renderer: the vector renderer on four lanes. SSE2 has no
// gather, so interpolated reads load their words one by one.

#include "mix/mix_kernels.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "mix/mix_render_x86.h"

namespace {

struct Sse2 {
    static constexpr MixIsa kIsa = MixIsa::Sse2;
    static constexpr unsigned kLanes = 4;
    // interiorPair and interiorStereo read lane by lane, narrow or not.
    static constexpr bool kNarrowReads = false;
    using F = __m128;
    using I = __m128i;

    static F fset(float x) { return _mm_set1_ps(x); }
    static F fload(const float* p) { return _mm_loadu_ps(p); }
    static void fstore(float* p, F x) { _mm_storeu_ps(p, x); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    // a where a > b, else b; b is never NaN.
    static F fmax(F a, F b) { return _mm_max_ps(a, b); }
    static F fselect(I mask, F a, F b) {
        const F m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    }
    static F cvtif(I x) { return _mm_cvtepi32_ps(x); }
    static I cvtfi(F x) { return _mm_cvttps_epi32(x); }

    static I iset(int32_t x) { return _mm_set1_epi32(x); }
    static I iramp() { return _mm_setr_epi32(0, 1, 2, 3); }
    static I iadd(I a, I b) { return _mm_add_epi32(a, b); }
    static I isub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I iand(I a, I b) { return _mm_and_si128(a, b); }
    static I icmpgt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static I icmplt(I a, I b) { return _mm_cmplt_epi32(a, b); }
    static I iselect(I mask, I a, I b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static I imulConst(I x, uint32_t factor) {
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), x);
        for (int32_t& e : v)
            e = static_cast<int32_t>(static_cast<uint32_t>(e) * factor);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    }
    // The 32 bits starting at each lane's word index.
    static I gather32(const unsigned char* data, I wordIndex) {
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), wordIndex);
        for (int32_t& e : v) {
            int32_t word;
            std::memcpy(&word, data + static_cast<size_t>(static_cast<uint32_t>(e)) * 2, 4);
            e = word;
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    }
    static I lowWord(I x) { return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16); }
    static I highWord(I x) { return _mm_srai_epi32(x, 16); }
    static F loadMono(const unsigned char* p) {
        const I x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    }
    // The 32 bits (both words) of stereo frames k and k + 1 of every lane,
    // k + 1 known to be in the data.
    static void interiorStereo(const unsigned char* data, I k, bool, I& a, I& b) {
        const I words = iadd(k, k);
        a = gather32(data, words);
        b = gather32(data, iadd(words, iset(2)));
    }
    // Mono words k and k + 1 of every lane, k + 1 known to be in the data.
    static void interiorPair(const unsigned char* data, I k, bool, F& a, F& b) {
        const I word = gather32(data, k);
        a = _mm_cvtepi32_ps(lowWord(word));
        b = _mm_cvtepi32_ps(highWord(word));
    }
    // No variable permute in SSE2: always the per-lane reads.
    static bool contiguousPair(const unsigned char*, uint32_t, I, F&, F&) { return false; }
    static void loadStereo(const unsigned char* p, F& l, F& r) {
        const I x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        l = _mm_cvtepi32_ps(lowWord(x));
        r = _mm_cvtepi32_ps(highWord(x));
    }
    static void storeFrames(const float* accL, const float* accR, short* out, unsigned m) {
        mixStoreFramesX86(accL, accR, out, m);
    }
    static void prefetch(const unsigned char* p) { mixPrefetchX86(p); }
};

#include "mix/mix_render_simd.h"

} // namespace

void mixRenderSse2(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept {
    renderSimd<Sse2>(voices, nVoices, context, out, frames);
}
