#include "frame/dispatch.hpp"
#include "vec/ln_common.hpp"
#include "vec/ln_kernels.hpp"

namespace orv {

namespace {

void lnScalar(const float* src, float* dst, std::ptrdiff_t n) {
    const std::ptrdiff_t r = ln::shortCount(n);
    for (std::ptrdiff_t i = n - 1; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLnScalar = {lnScalar};

const LnKernels& lnKernels() noexcept {
    return pickKernels(kLnScalar, {.avx2 = ORV_AVX2_TABLE(avx2::kLnAvx2),
                                   .avx512 = ORV_AVX512_TABLE(avx512::kLnAvx512),
                                   .neon = ORV_NEON_TABLE(neon::kLnNeon)});
}

}  // namespace orv
