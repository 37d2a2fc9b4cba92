/*
 * Runs the logarithm from the last index down in steps of four, leaves the count r to shortTail,
 * and selects the kernel table for callers.
 */
#include "frame/dispatch.hpp"
#include "vec/ln_engine.hpp"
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

const LnKernels scalar::kLn = {lnScalar};

const LnKernels& lnKernels() noexcept {
    return pickKernels<LnKernels>();
}

}  // namespace orv
