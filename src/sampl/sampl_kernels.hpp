// Kernels of up- and down-sampling by an integer factor > 1; one table per instruction set.
#pragma once

#include <cstdint>

namespace orv {

struct SamplKernels {
    // dst[phase + k * factor] = src[k] for k < n, zeros elsewhere in dst[0, n * factor).
    // Written from the last group down, so dst may be src (expansion in place).
    void (*up)(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase);
    // dst[m] = src[phase + m * factor] while that index is below n; returns the count m.
    // Every write lands at or before the sample it copies, so dst may be src.
    int64_t (*down)(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase);
};

extern const SamplKernels kSamplScalar;
namespace avx2 {
extern const SamplKernels kSamplAvx2;
}
namespace avx512 {
extern const SamplKernels kSamplAvx512;
}
namespace neon {
extern const SamplKernels kSamplNeon;
}

const SamplKernels& samplKernels() noexcept;

}  // namespace orv
