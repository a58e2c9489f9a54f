// The SSE2 renderer (placeholder until the vector kernels land).
#include "device/mix_kernels.h"

void mixRenderSse2(const MixVoice* voices, unsigned nVoices, const MixContext& context, short* out,
                   unsigned frames) noexcept {
    mixRenderScalar(voices, nVoices, context, out, frames);
}
