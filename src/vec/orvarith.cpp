// Scaling (exported) and the float copy that other families use.
#include "orv.h"
#include "vec/arg_checks.hpp"
#include "vec/elem_kernels.hpp"
#include "vec/vec.hpp"

namespace {
constexpr const char* kFile = "orvarith";
}

namespace orv {

void orvsbCopy(const float* src, float* dst, int32_t n) noexcept {
    namespace c = checks::orvsbCopy;
    // A failed check returns before the kernel runs, so dst keeps its contents even when the error
    // handler returns.
    if (!vec::checksPass(kFile, n, c::n, {{src, c::src}, {dst, c::dst}})) return;
    elemKernels().copy(src, dst, n);
}

}  // namespace orv

extern "C" ORV_API void orvsbMpy1(float value, float* dst, int32_t n) noexcept {
    namespace c = orv::checks::orvsbMpy1;
    // Only n and dst are checked; value goes to the kernel as it is, NaN and infinity included.
    if (!orv::vec::checksPass(kFile, n, c::n, {{dst, c::dst}})) return;
    orv::elemKernels().mpy(value, dst, n);
}
