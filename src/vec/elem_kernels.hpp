// Element-wise kernels of the real vector operations; one table per instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/tiers.hpp"

namespace orv {

struct ElemKernels {
    void (*abs)(float* vec, std::ptrdiff_t n);
    void (*thresh)(float* vec, std::ptrdiff_t n, float threshold, int32_t relation);
    // Returns true when an element compared below zero (and was left as it was).
    bool (*sqrt)(float* vec, std::ptrdiff_t n);
    void (*mpy)(float value, float* dst, std::ptrdiff_t n);
    void (*copy)(const float* src, float* dst, std::ptrdiff_t n);
};

ORV_KERNEL_TABLES(ElemKernels, kElem, avx2, avx512, neon);

const ElemKernels& elemKernels() noexcept;

}  // namespace orv
