// Scaling (exported) and the float copy that other families use.
#include "orv.h"
#include "frame/context.hpp"
#include "vec/elem_kernels.hpp"
#include "vec/vec.hpp"

namespace {
constexpr const char* kFile = "orvarith";
}

namespace orv {

void orvsbCopy(const float* src, float* dst, int32_t n) noexcept {
    if (n <= 0) {
        ORV_REPORT(StatusBadArgument, "orvsbCopy", "n<=0", kFile);
        return;
    }
    if (!src) {
        ORV_REPORT(StatusBadArgument, "orvsbCopy", "src==0", kFile);
        return;
    }
    if (!dst) {
        ORV_REPORT(StatusBadArgument, "orvsbCopy", "dst==0", kFile);
        return;
    }
    elemKernels().copy(src, dst, n);
}

}  // namespace orv

extern "C" ORV_API void orvsbMpy1(float value, float* dst, int32_t n) noexcept {
    if (n <= 0) {
        ORV_REPORT(orv::StatusBadArgument, "orvsbMpy1", "n<=0", kFile);
        return;
    }
    if (!dst) {
        ORV_REPORT(orv::StatusBadArgument, "orvsbMpy1", "dst==0", kFile);
        return;
    }
    orv::elemKernels().mpy(value, dst, n);
}
