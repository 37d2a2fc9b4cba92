// Kernel of the vector logarithm; one table per instruction set. The caller has set the
// floating-point environment (round to nearest, exceptions masked) before calling.
#pragma once

#include <cstddef>

namespace orv {

struct LnKernels {
    void (*ln)(const float* src, float* dst, std::ptrdiff_t n);
};

extern const LnKernels kLnScalar;
namespace avx2 {
extern const LnKernels kLnAvx2;
}
namespace avx512 {
extern const LnKernels kLnAvx512;
}
namespace neon {
extern const LnKernels kLnNeon;
}

const LnKernels& lnKernels() noexcept;

}  // namespace orv
