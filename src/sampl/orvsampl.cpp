// Exported up- and down-sampling by an integer factor, with the phase carried by the host.
#include <climits>

#include "orv.h"
#include "frame/memory.hpp"
#include "frame/report_check.hpp"
#include "sampl/sampl_kernels.hpp"

namespace {

constexpr const char* kFile = "orvsampl";

// Both operations make the same checks in the same order, each under its own name; returns
// false after reporting.
struct ResampleChecks {
    const orv::checks::Check &srcLen, &buffer, &dstLen, &phasePtr, &factor, &phase;
};
#define ORV_RESAMPLE_CHECKS(fn)                                                 \
    ResampleChecks {                                                            \
        fn::srcLen, fn::buffer, fn::dstLen, fn::phasePtr, fn::factor, fn::phase \
    }
constexpr ResampleChecks kUpChecks = ORV_RESAMPLE_CHECKS(orv::checks::orvsUpSample);
constexpr ResampleChecks kDownChecks = ORV_RESAMPLE_CHECKS(orv::checks::orvsDownSample);
#undef ORV_RESAMPLE_CHECKS

bool checkArgs(const ResampleChecks& checks, const float* src, int32_t srcLen, const float* dst,
               const int32_t* dstLen, int32_t factor, const int32_t* phase) noexcept {
    const orv::checks::Check* bad = nullptr;
    if (srcLen <= 0)
        bad = &checks.srcLen;
    else if (!src || !dst)
        bad = &checks.buffer;
    else if (!dstLen)
        bad = &checks.dstLen;
    else if (!phase)
        bad = &checks.phasePtr;
    else if (factor <= 0 || *phase >= factor)  // a phase past the factor is the factor's fault
        bad = &checks.factor;
    else if (*phase < 0)
        bad = &checks.phase;
    if (!bad) return true;
    ORV_REPORT_CHECK(*bad, kFile);
    return false;
}

void copyBlock(const float* src, float* dst, int32_t n) noexcept {
    orv::copyBytes(dst, src,
                   static_cast<std::ptrdiff_t>(n) * static_cast<std::ptrdiff_t>(sizeof(float)));
}

}  // namespace

extern "C" {

ORV_API void orvsUpSample(const float* src, int32_t srcLen, float* dst, int32_t* dstLen,
                          int32_t factor, int32_t* phase) noexcept {
    if (!checkArgs(kUpChecks, src, srcLen, dst, dstLen, factor, phase)) return;
    // The output count must fit the 32-bit count the host receives; a wrapped product would
    // have the kernel write past any buffer the host could have sized from it.
    const int64_t outLen = static_cast<int64_t>(srcLen) * factor;
    if (outLen > INT32_MAX) {
        ORV_REPORT_CHECK(orv::checks::orvsUpSample::outLen, kFile);
        return;
    }
    *dstLen = static_cast<int32_t>(outLen);
    if (factor == 1) {
        copyBlock(src, dst, srcLen);
        return;
    }
    orv::samplKernels().up(src, dst, srcLen, factor, *phase);
}

ORV_API void orvsDownSample(const float* src, int32_t srcLen, float* dst, int32_t* dstLen,
                            int32_t factor, int32_t* phase) noexcept {
    if (!checkArgs(kDownChecks, src, srcLen, dst, dstLen, factor, phase)) return;
    if (factor == 1) {
        *dstLen = srcLen;
        copyBlock(src, dst, srcLen);
        return;
    }
    const int32_t p = *phase;
    const int64_t m = p < srcLen ? orv::samplKernels().down(src, dst, srcLen, factor, p) : 0;
    // The next kept sample is p + m * factor in this block's indexing; 64-bit because it may
    // pass INT32_MAX, while the difference to srcLen is below factor again.
    *phase = static_cast<int32_t>(p + m * factor - srcLen);
    *dstLen = static_cast<int32_t>(m);
}

}  // extern "C"
