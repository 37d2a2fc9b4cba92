// Exported conversions of complex vectors between Cartesian and polar form.
#include "orv.h"
#include "frame/context.hpp"
#include "vec/cvrt_kernels.hpp"

namespace {

constexpr const char* kFile = "orvcvrts";

struct PointerCheck {
    const void* ptr;
    const char* text;
};

// The count first, then the three pointers in the order given; false after reporting.
bool checksPass(const char* func, int32_t length, const PointerCheck (&ptrs)[3]) noexcept {
    if (length <= 0) {
        ORV_REPORT(orv::StatusBadArgument, func, "length<=0", kFile);
        return false;
    }
    for (const PointerCheck& c : ptrs) {
        if (!c.ptr) {
            ORV_REPORT(orv::StatusBadArgument, func, c.text, kFile);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

ORV_API void orvcbCartToPolar(const ComplexFloat* src, float* mag, float* phase,
                              int32_t length) noexcept {
    if (!checksPass("orvcbCartToPolar", length,
                    {{src, "src==0"}, {mag, "mag==0"}, {phase, "phase==0"}}))
        return;
    orv::cvrtKernels().toPolar(src, mag, phase, length);
}

ORV_API void orvcbPolarToCart(const float* mag, const float* phase, ComplexFloat* dst,
                              int32_t length) noexcept {
    if (!checksPass("orvcbPolarToCart", length,
                    {{mag, "mag==0"}, {phase, "phase==0"}, {dst, "dst==0"}}))
        return;
    orv::cvrtKernels().toCart(mag, phase, dst, length);
}

}  // extern "C"
