// Exported up- and down-sampling by an integer factor, with the phase carried by the host.
#include <climits>

#include "orv.h"
#include "frame/context.hpp"
#include "frame/memory.hpp"
#include "sampl/sampl_kernels.hpp"

namespace {

constexpr const char* kFile = "orvsampl";

// Both operations share the checks and their order; returns false after reporting.
bool checkArgs(const char* func, const float* src, int32_t srcLen, const float* dst,
               const int32_t* dstLen, int32_t factor, const int32_t* phase) noexcept {
    const char* text = nullptr;
    if (srcLen <= 0)
        text = "Invalid src array length";
    else if (!src || !dst)
        text = "Null buffer pointer";
    else if (!dstLen)
        text = "Null dstLen pointer";
    else if (!phase)
        text = "Null phase pointer";
    else if (factor <= 0 || *phase >= factor)  // a phase past the factor is the factor's fault
        text = "Invalid factor value";
    else if (*phase < 0)
        text = "Invalid phase value";
    if (!text) return true;
    ORV_REPORT(orv::StatusBadArgument, func, text, kFile);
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
    if (!checkArgs("orvsUpSample", src, srcLen, dst, dstLen, factor, phase)) return;
    // The output count must fit the 32-bit count the host receives; a wrapped product would
    // have the kernel write past any buffer the host could have sized from it.
    const int64_t outLen = static_cast<int64_t>(srcLen) * factor;
    if (outLen > INT32_MAX) {
        ORV_REPORT(orv::StatusBadArgument, "orvsUpSample", "srcLen*factor>INT32_MAX", kFile);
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
    if (!checkArgs("orvsDownSample", src, srcLen, dst, dstLen, factor, phase)) return;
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
