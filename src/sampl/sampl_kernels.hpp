// Kernels of up- and down-sampling by an integer factor > 1; one table per instruction set.
#pragma once

#include <cstdint>

#include "frame/tiers.hpp"

namespace orv {

struct SamplKernels {
    // dst[phase + k * factor] = src[k] for k < n, zeros elsewhere in dst[0, n * factor).
    // Written from the last group down, so dst may be src (expansion in place).
    void (*up)(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase);
    // dst[m] = src[phase + m * factor] while that index is below n; returns the count m.
    // Every write lands at or before the sample it copies, so dst may be src.
    int64_t (*down)(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase);
};

ORV_KERNEL_TABLES(SamplKernels, kSampl, avx2, avx512, neon);

const SamplKernels& samplKernels() noexcept;

}  // namespace orv
