// FIR block kernels; one table per instruction set, all with the same signature.
#pragma once

#include <cstdint>

#include "orv.h"

#include "frame/tiers.hpp"

namespace orv {

using FirKernel = void (*)(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in,
                           float* out, int32_t n);

struct FirKernels {
    FirKernel singleRate;  // firSingleRateKernel
    FirKernel decimating;  // firDecimatingKernel: multirate, interpFactor 1
    FirKernel polyphase;   // firPolyphaseKernel: multirate, interpFactor above 1
};

ORV_KERNEL_TABLES(FirKernels, kFir, avx2, avx512, neon);

const FirKernels& firKernels() noexcept;

}  // namespace orv
