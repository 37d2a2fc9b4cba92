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
    if (!vec::checksPass("orvsbCopy", kFile, n, "n<=0", {{src, "src==0"}, {dst, "dst==0"}})) return;
    elemKernels().copy(src, dst, n);
}

}  // namespace orv

extern "C" ORV_API void orvsbMpy1(float value, float* dst, int32_t n) noexcept {
    if (!orv::vec::checksPass("orvsbMpy1", kFile, n, "n<=0", {{dst, "dst==0"}})) return;
    orv::elemKernels().mpy(value, dst, n);
}
