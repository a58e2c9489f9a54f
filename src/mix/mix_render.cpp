// The reference renderer, written as the mix is defined (frame after frame,
// voice after voice), and the choice of renderer for this processor.

#include "mix/mix_kernels.h"

#ifdef OMBRIX_ROUTE_COUNTERS
#include <atomic>
#endif

// The vector renderers are built for their own processors only
// (src/CMakeLists.txt picks the files); elsewhere they do not exist and
// the reference renderer is chosen.
#if defined(__x86_64__)
#define MIX_X86_RENDERERS 1
#else
#define MIX_X86_RENDERERS 0
#endif
#if defined(__aarch64__)
#define MIX_NEON_RENDERER 1
#else
#define MIX_NEON_RENDERER 0
#endif

// Build and processor both decide: the macros' 0 or 1 answers for SSE2 and NEON, and AVX2 alone
// needs a question at run time.
bool mixIsaAvailable(MixIsa isa) noexcept {
    switch (isa) {
    case MixIsa::Scalar:
        return true;
    case MixIsa::Sse2:
        return MIX_X86_RENDERERS;
    case MixIsa::Avx2:
#if MIX_X86_RENDERERS
        // The name "avx2" is known to this builtin only on x86, so the preprocessor, not an if,
        // has to hide the call elsewhere.
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case MixIsa::Neon:
        return MIX_NEON_RENDERER; // part of every 64-bit ARM processor
    }
    return false;
}

// Tried from widest to narrowest. On x86-64 the SSE2 test always succeeds, so Scalar is left for
// processors with neither macro set.
MixIsa mixIsaBest() noexcept {
    if (mixIsaAvailable(MixIsa::Avx2)) return MixIsa::Avx2;
    if (mixIsaAvailable(MixIsa::Sse2)) return MixIsa::Sse2;
    if (mixIsaAvailable(MixIsa::Neon)) return MixIsa::Neon;
    return MixIsa::Scalar;
}

// Voices are added in array order, and that order is part of the result because float addition
// rounds: 1e8f + 1 - 1e8f gives 0, while 1e8f - 1e8f + 1 gives 1.
void mixRenderScalar(const MixVoice* voices, unsigned nVoices, const MixContext& context,
                     short* out, unsigned frames) noexcept {
    for (uint32_t i = 0; i < frames; ++i) {
        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        for (unsigned t = 0; t < nVoices; ++t) {
            if (voices[t].ramp)
                mixRampedFrame(voices[t], context, i, sumLeft, sumRight);
            else
                mixFrame(voices[t], context, i, sumLeft, sumRight);
        }
        // The master gain multiplies the finished sums, once per frame; null lines leave them as
        // they are.
        if (context.masterLines) {
            sumLeft *= mixLineAt(context.masterLines[0], i);
            sumRight *= mixLineAt(context.masterLines[1], i);
        }
        // Frame 3 fills out[6] and out[7], so out must hold 2 * frames shorts. Widening before
        // doubling keeps the index from wrapping at 32 bits.
        out[2 * static_cast<size_t>(i)] = mixSumToShort(sumLeft);
        out[2 * static_cast<size_t>(i) + 1] = mixSumToShort(sumRight);
    }
}

void mixRender(MixIsa isa, const MixVoice* voices, unsigned nVoices, const MixContext& context,
               short* out, unsigned frames) noexcept {
    switch (isa) {
#if MIX_X86_RENDERERS
    case MixIsa::Avx2:
        // Asked again on each call, since a caller may name any renderer and AVX2 instructions
        // fault on a processor that lacks them.
        if (mixIsaAvailable(MixIsa::Avx2)) {
            mixRenderAvx2(voices, nVoices, context, out, frames);
            return;
        }
        break;
    case MixIsa::Sse2:
        mixRenderSse2(voices, nVoices, context, out, frames);
        return;
#endif
#if MIX_NEON_RENDERER
    case MixIsa::Neon:
        mixRenderNeon(voices, nVoices, context, out, frames);
        return;
#endif
    // Takes Scalar and any renderer whose case this build leaves out; both end in the reference
    // renderer below.
    default:
        break;
    }
    mixRenderScalar(voices, nVoices, context, out, frames);
}

#ifdef OMBRIX_ROUTE_COUNTERS
namespace {
// Relaxed: tests read them only after the mixing they count.
std::atomic<uint64_t> routeCounts[kMixIsaCount][kMixRouteCount];
// Kept as "off" so that zeroed static storage means every route starts allowed.
std::atomic<bool> routeOff[kMixRouteCount];
} // namespace

void mixRouteAllow(MixRoute route, bool allowed) noexcept {
    routeOff[static_cast<unsigned>(route)].store(!allowed, std::memory_order_relaxed);
}

bool mixRouteAllowed(MixRoute route) noexcept {
    return !routeOff[static_cast<unsigned>(route)].load(std::memory_order_relaxed);
}

uint64_t mixRouteCount(MixIsa isa, MixRoute route) noexcept {
    return routeCounts[static_cast<unsigned>(isa)][static_cast<unsigned>(route)].load(
        std::memory_order_relaxed);
}

// Clears the counts one at a time and leaves the allowed routes unchanged.
void mixRouteCountsReset() noexcept {
    for (auto& isa : routeCounts)
        for (auto& count : isa)
            count.store(0, std::memory_order_relaxed);
}

void mixRouteCounted(MixIsa isa, MixRoute route) noexcept {
    routeCounts[static_cast<unsigned>(isa)][static_cast<unsigned>(route)].fetch_add(
        1, std::memory_order_relaxed);
}
#endif
