// Exported element operations: absolute value, threshold, square root.
#include "orv.h"
#include "vec/arg_checks.hpp"
#include "vec/elem_kernels.hpp"

namespace {

constexpr const char* kFile = "orvvec";

// x87 code computes in extended precision unless told otherwise; SSE square roots are single
// precision already, so only a 32-bit x87 build has a control setting to change. Only the
// precision field is touched: the rounding mode and exception masks stay the caller's.
class SinglePrecisionScope {
  public:
#if defined(__i386__) && !defined(__SSE2_MATH__)
    SinglePrecisionScope() noexcept {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        unsigned short cw = static_cast<unsigned short>(saved_ & ~0x0300u);
        __asm__ volatile("fldcw %0" : : "m"(cw));
    }
    ~SinglePrecisionScope() {
        __asm__ volatile("fldcw %0" : : "m"(saved_));
    }

  private:
    unsigned short saved_;
#endif
};

}  // namespace

extern "C" {

ORV_API void orvsbAbs1(float* vec, int32_t len) noexcept {
    namespace c = orv::checks::orvsbAbs1;
    if (!orv::vec::checksPass(kFile, len, c::len, {{vec, c::vec}})) return;
    orv::elemKernels().abs(vec, len);
}

ORV_API void orvsbThresh1(float* vec, int32_t len, float threshold, int32_t relation) noexcept {
    namespace c = orv::checks::orvsbThresh1;
    if (!orv::vec::checksPass(kFile, len, c::len, {{vec, c::vec}})) return;
    orv::elemKernels().thresh(vec, len, threshold, relation);
}

ORV_API void orvsbSqrt1(float* vec, int32_t len) noexcept {
    namespace c = orv::checks::orvsbSqrt1;
    if (!orv::vec::checksPass(kFile, len, c::len, {{vec, c::vec}})) return;
    bool negative;
    {
        [[maybe_unused]] SinglePrecisionScope scope;
        negative = orv::elemKernels().sqrt(vec, len);
    }
    if (negative) ORV_REPORT_CHECK(c::negative, kFile);
}

}  // extern "C"
