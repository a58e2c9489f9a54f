// The NEON renderer: the vector renderer on four lanes for 64-bit ARM,
// where NEON is always there. NEON has no gather, so interpolated reads
// load their words one by one, as on SSE2. Separate multiplies and adds
// only (no fused multiply-add: the build keeps -ffp-contract=off), so the
// sums are the reference's bit for bit.

#include "mix/mix_kernels.h"

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

namespace {

struct Neon {
    static constexpr MixIsa kIsa = MixIsa::Neon;
    static constexpr unsigned kLanes = 4;
    // interiorPair and interiorStereo read lane by lane, narrow or not.
    static constexpr bool kNarrowReads = false;
    using F = float32x4_t;
    using I = int32x4_t;

    static F fset(float x) { return vdupq_n_f32(x); }
    static F fload(const float* p) { return vld1q_f32(p); }
    static void fstore(float* p, F x) { vst1q_f32(p, x); }
    static F add(F a, F b) { return vaddq_f32(a, b); }
    static F sub(F a, F b) { return vsubq_f32(a, b); }
    static F mul(F a, F b) { return vmulq_f32(a, b); }
    // a where a > b, else b; b is never NaN.
    static F fmax(F a, F b) { return vmaxnmq_f32(a, b); }
    static F fselect(I mask, F a, F b) { return vbslq_f32(vreinterpretq_u32_s32(mask), a, b); }
    // Both round to nearest (int to float) and truncate (float to int) as
    // the scalar conversions do; only values in range reach them.
    static F cvtif(I x) { return vcvtq_f32_s32(x); }
    static I cvtfi(F x) { return vcvtq_s32_f32(x); }

    static I iset(int32_t x) { return vdupq_n_s32(x); }
    static I iramp() {
        static const int32_t ramp[4] = {0, 1, 2, 3};
        return vld1q_s32(ramp);
    }
    static I iadd(I a, I b) { return vaddq_s32(a, b); }
    static I isub(I a, I b) { return vsubq_s32(a, b); }
    static I iand(I a, I b) { return vandq_s32(a, b); }
    static I icmpgt(I a, I b) { return vreinterpretq_s32_u32(vcgtq_s32(a, b)); }
    static I icmplt(I a, I b) { return vreinterpretq_s32_u32(vcltq_s32(a, b)); }
    static I iselect(I mask, I a, I b) { return vbslq_s32(vreinterpretq_u32_s32(mask), a, b); }
    static I imulConst(I x, uint32_t factor) {
        return vreinterpretq_s32_u32(vmulq_n_u32(vreinterpretq_u32_s32(x), factor));
    }
    // The 32 bits starting at each lane's word index.
    static I gather32(const unsigned char* data, I wordIndex) {
        int32_t v[4];
        vst1q_s32(v, wordIndex);
        for (int32_t& e : v) {
            int32_t word;
            std::memcpy(&word, data + static_cast<size_t>(static_cast<uint32_t>(e)) * 2, 4);
            e = word;
        }
        return vld1q_s32(v);
    }
    static I lowWord(I x) { return vshrq_n_s32(vshlq_n_s32(x, 16), 16); }
    static I highWord(I x) { return vshrq_n_s32(x, 16); }
    static F loadMono(const unsigned char* p) {
        int16_t w[4];
        std::memcpy(w, p, sizeof w);
        return vcvtq_f32_s32(vmovl_s16(vld1_s16(w)));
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
        a = vcvtq_f32_s32(lowWord(word));
        b = vcvtq_f32_s32(highWord(word));
    }
    static bool contiguousPair(const unsigned char*, uint32_t, I, F&, F&) { return false; }
    static void loadStereo(const unsigned char* p, F& l, F& r) {
        int16_t w[8];
        std::memcpy(w, p, sizeof w);
        const int16x4x2_t x = vld2_s16(w);
        l = vcvtq_f32_s32(vmovl_s16(x.val[0]));
        r = vcvtq_f32_s32(vmovl_s16(x.val[1]));
    }
    // Clamped, NaN as 0, else truncated, as mixSumToShort does. NaN goes
    // first: the minimum and maximum pass a NaN on.
    static void storeFrames(const float* accL, const float* accR, short* out, unsigned m) {
        const F lo = vdupq_n_f32(-32768.0f), hi = vdupq_n_f32(32767.0f);
        unsigned j = 0;
        for (; j + 4 <= m; j += 4) {
            F l = vld1q_f32(accL + j), r = vld1q_f32(accR + j);
            l = vbslq_f32(vceqq_f32(l, l), l, vdupq_n_f32(0.0f));
            r = vbslq_f32(vceqq_f32(r, r), r, vdupq_n_f32(0.0f));
            l = vminq_f32(vmaxq_f32(l, lo), hi);
            r = vminq_f32(vmaxq_f32(r, lo), hi);
            int16x4x2_t frames;
            frames.val[0] = vmovn_s32(vcvtq_s32_f32(l));
            frames.val[1] = vmovn_s32(vcvtq_s32_f32(r));
            vst2_s16(out + 2 * j, frames);
        }
        for (; j < m; ++j) {
            out[2 * j] = mixSumToShort(accL[j]);
            out[2 * j + 1] = mixSumToShort(accR[j]);
        }
    }
    static void prefetch(const unsigned char* p) { __builtin_prefetch(p, 0, 3); }
};

#include "mix/mix_render_simd.h"

} // namespace

void mixRenderNeon(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept {
    renderSimd<Neon>(voices, nVoices, context, out, frames);
}
