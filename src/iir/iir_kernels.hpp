// Filtering kernels of the IIR family; one table per instruction set.
//
// Every kernel evaluates the same double-precision expressions in the same grouping and rounds
// to single precision only where a value is stored (output or delay line), so all versions give
// identical bits. The entry points have checked the records; a kernel trusts its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/tiers.hpp"

namespace orv {

// taps: the normalised coefficient layout of the record; order: the record's order (direct form
// order N, or 2 * sections); dly: order delay elements (floats, or re/im float pairs for the
// complex kernels); in/out: n samples (floats, or re/im pairs). out may equal in.
using IirKernelFn = void (*)(const float* taps, int32_t order, float* dly, const float* in,
                             float* out, std::ptrdiff_t n);

struct IirKernels {
    IirKernelFn realDirect;
    IirKernelFn realBiquad;
    IirKernelFn cplxDirect;
    IirKernelFn cplxBiquad;
};

ORV_KERNEL_TABLES(IirKernels, kIir, avx2);

const IirKernels& iirKernels() noexcept;

}  // namespace orv
