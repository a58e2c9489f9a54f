// The renderers this processor runs, for the tests that hold every one of
// them to the same output, and their names for traces and test names.
#pragma once

#include "mix/mix_kernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<MixIsa> availableRenderers() {
    std::vector<MixIsa> isas;
    for (MixIsa isa : {MixIsa::Scalar, MixIsa::Sse2, MixIsa::Avx2, MixIsa::Neon})
        if (mixIsaAvailable(isa)) isas.push_back(isa);
    return isas;
}

inline const char* rendererName(MixIsa isa) {
    switch (isa) {
    case MixIsa::Scalar:
        return "Scalar";
    case MixIsa::Sse2:
        return "Sse2";
    case MixIsa::Avx2:
        return "Avx2";
    case MixIsa::Neon:
        return "Neon";
    }
    return "Unknown";
}

// The name of a test run on one renderer, for INSTANTIATE_TEST_SUITE_P.
inline std::string rendererTestName(const ::testing::TestParamInfo<MixIsa>& info) {
    return rendererName(info.param);
}
