// Kernels of the Cartesian-polar conversions; one table per instruction set.
#pragma once

#include <cstddef>

#include "orv.h"

#include "frame/tiers.hpp"

namespace orv {

struct CvrtKernels {
    void (*toPolar)(const ComplexFloat* src, float* mag, float* phase, std::ptrdiff_t n);
    void (*toCart)(const float* mag, const float* phase, ComplexFloat* dst, std::ptrdiff_t n);
};

ORV_KERNEL_TABLES(CvrtKernels, kCvrt, avx2, avx512, neon);

const CvrtKernels& cvrtKernels() noexcept;

// x - q * pi/2 - r = 0 (mod 2 pi) for a finite float x with |x| >= cvrt::kSmallPhase:
// returns the quadrant q in 0..3 (as a double) and stores r, |r| <= pi/4. Exact integer
// arithmetic on 2/pi; built without vector flags and called by every kernel version, so
// large phases reduce identically everywhere.
double reduceLargePhase(float x, double* r) noexcept;

}  // namespace orv
