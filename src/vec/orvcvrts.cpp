// Exported conversions of complex vectors between Cartesian and polar form.
#include "orv.h"
#include "vec/arg_checks.hpp"
#include "vec/cvrt_kernels.hpp"

namespace {
constexpr const char* kFile = "orvcvrts";
}

extern "C" {

ORV_API void orvcbCartToPolar(const ComplexFloat* src, float* mag, float* phase,
                              int32_t length) noexcept {
    if (!orv::vec::checksPass("orvcbCartToPolar", kFile, length, "length<=0",
                              {{src, "src==0"}, {mag, "mag==0"}, {phase, "phase==0"}}))
        return;
    orv::cvrtKernels().toPolar(src, mag, phase, length);
}

ORV_API void orvcbPolarToCart(const float* mag, const float* phase, ComplexFloat* dst,
                              int32_t length) noexcept {
    if (!orv::vec::checksPass("orvcbPolarToCart", kFile, length, "length<=0",
                              {{mag, "mag==0"}, {phase, "phase==0"}, {dst, "dst==0"}}))
        return;
    orv::cvrtKernels().toCart(mag, phase, dst, length);
}

}  // extern "C"
