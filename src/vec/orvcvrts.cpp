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
    namespace c = orv::checks::orvcbCartToPolar;
    // Each pointer is paired with its own check entry, and a failure returns before either output
    // is written, also when the error handler returns.
    if (!orv::vec::checksPass(kFile, length, c::length,
                              {{src, c::src}, {mag, c::mag}, {phase, c::phase}}))
        return;
    orv::cvrtKernels().toPolar(src, mag, phase, length);
}

ORV_API void orvcbPolarToCart(const float* mag, const float* phase, ComplexFloat* dst,
                              int32_t length) noexcept {
    namespace c = orv::checks::orvcbPolarToCart;
    // Here mag and phase are the inputs and dst is the only output, so the entries come from this
    // function's own set, not from orvcbCartToPolar.
    if (!orv::vec::checksPass(kFile, length, c::length,
                              {{mag, c::mag}, {phase, c::phase}, {dst, c::dst}}))
        return;
    orv::cvrtKernels().toCart(mag, phase, dst, length);
}

}  // extern "C"
