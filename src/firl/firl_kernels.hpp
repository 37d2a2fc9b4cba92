// FIR block kernels; one table per instruction set, all with the same signature.
#pragma once

#include <cstdint>

#include "orv.h"

namespace orv {

using FirKernel = void (*)(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in,
                           float* out, int32_t n);

struct FirKernels {
    FirKernel singleRate;  // firSingleRateKernel
    FirKernel decimating;  // firDecimatingKernel: multirate, interpFactor 1
    FirKernel polyphase;   // firPolyphaseKernel: multirate, interpFactor above 1
};

extern const FirKernels kFirScalar;
namespace avx2 {
extern const FirKernels kFirAvx2;
}
namespace neon {
extern const FirKernels kFirNeon;
}

const FirKernels& firKernels() noexcept;

}  // namespace orv
