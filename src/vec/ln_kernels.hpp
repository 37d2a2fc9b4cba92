// Kernel of the vector logarithm; one table per instruction set. The caller has set the
// floating-point environment (round to nearest, exceptions masked) before calling.
#pragma once

#include <cstddef>

#include "frame/tiers.hpp"

namespace orv {

struct LnKernels {
    void (*ln)(const float* src, float* dst, std::ptrdiff_t n);
};

ORV_KERNEL_TABLES(LnKernels, kLn, avx2, avx512, neon);

const LnKernels& lnKernels() noexcept;

}  // namespace orv
