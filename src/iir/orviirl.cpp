// Low-level IIR operations: coefficient set-up, delay-line set-up and block filtering.
#include <climits>

#include "frame/context.hpp"
#include "frame/memory.hpp"
#include "iir/iir.hpp"
#include "iir/iir_kernels.hpp"
#include "orv.h"

namespace {

constexpr const char* kFile = "orviirl";
constexpr const char* kTapNotReady = "structure *tapStPtr wasn't initialized";

// Neither below nor above zero: +0.0, -0.0 and every NaN fail.
bool failsZeroTest(float v) {
    return !(v < 0.0f) && !(v > 0.0f);
}

bool formAccepted(int32_t form) {
    return form >= 0 && form <= 3;
}

// The argument checks both coefficient set-ups share (record, array, count, type and a handed
// over array that is there); returns false after a report.
bool tapSetupArgsOk(const char* func, int32_t iirType, float* taps, bool countBad,
                    const char* countText, IirlTapState* tapStPtr) {
    const char* text = nullptr;
    if (!tapStPtr)
        text = "tapStPtr==0";
    else if (!taps)
        text = "taps==0";
    else if (countBad)
        text = countText;
    else if (iirType < 0 || iirType > 2)
        text = "iirType is out of range";
    else if (iirType == IirTypeHandOver && !*reinterpret_cast<float**>(taps))
        text = "*((float**)taps)==0";
    if (!text) return true;
    ORV_REPORT(orv::StatusBadArgument, func, text, kFile);
    return false;
}

// Fills the record and, for a handed-over array, takes it from the host's variable; returns the
// array the record now points to.
float* attachTaps(int32_t iirType, float* taps, int32_t order, int32_t form,
                  IirlTapState* tapStPtr) {
    tapStPtr->order = order;
    tapStPtr->taps = taps;
    tapStPtr->iirType = iirType;
    tapStPtr->iirForm = form;
    if (iirType == IirTypeHandOver) {
        float** hostVar = reinterpret_cast<float**>(taps);
        tapStPtr->taps = *hostVar;
        *hostVar = nullptr;
    }
    return tapStPtr->taps;
}

// The record checks that delay-line set-up and filtering share. A negative order can only come
// from a record the host wrote itself; it would make the kernels index before the delay array,
// so it is refused as an unusable record.
void checkTapRecord(const char* func, const IirlTapState* tapStPtr) {
    if (!tapStPtr->taps) ORV_REPORT(orv::StatusBadArgument, func, kTapNotReady, kFile);
    if (!formAccepted(tapStPtr->iirForm))
        ORV_REPORT(orv::StatusBadArgument, func, kTapNotReady, kFile);
    if (tapStPtr->order < 0) ORV_REPORT(orv::StatusBadArgument, func, kTapNotReady, kFile);
}

bool checkpointFailed() {
    return orv::getErrorStatus() < 0;
}

void initDlyl(const char* func, const IirlTapState* tapStPtr, void* dlyl, IirlDlyState* dlyStPtr,
              std::ptrdiff_t bytesPerElement) {
    if (!tapStPtr) ORV_REPORT(orv::StatusBadArgument, func, "tapStPtr==0", kFile);
    if (!dlyStPtr) ORV_REPORT(orv::StatusBadArgument, func, "dlyStPtr==0", kFile);
    // A missing record has been reported, which fails the checkpoint; the test of the pointers
    // themselves keeps them from being followed whatever the status says.
    if (!tapStPtr || !dlyStPtr || checkpointFailed()) return;
    checkTapRecord(func, tapStPtr);
    if (tapStPtr->order > 0 && !dlyl) ORV_REPORT(orv::StatusBadArgument, func, "dlyl==0", kFile);
    if (checkpointFailed()) return;
    dlyStPtr->dlyl = static_cast<float*>(dlyl);
    orv::fillBytes(dlyl, 0, static_cast<std::ptrdiff_t>(tapStPtr->order) * bytesPerElement);
}

// Runs the checks of both filtering operations; returns false when a checkpoint stops the call.
bool filterArgsOk(const char* func, const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                  const void* inSamps, const void* outSamps, int32_t numIters) {
    if (!tapStPtr) ORV_REPORT(orv::StatusBadArgument, func, "tapStPtr==0", kFile);
    if (!dlyStPtr) ORV_REPORT(orv::StatusBadArgument, func, "dlyStPtr==0", kFile);
    if (!inSamps) ORV_REPORT(orv::StatusBadArgument, func, "inSamps==0", kFile);
    if (!outSamps) ORV_REPORT(orv::StatusBadArgument, func, "outSamps==0", kFile);
    if (!tapStPtr || !dlyStPtr || !inSamps || !outSamps || checkpointFailed()) return false;
    checkTapRecord(func, tapStPtr);
    if (tapStPtr->order > 0 && !dlyStPtr->dlyl)
        ORV_REPORT(orv::StatusBadArgument, func, "structure *dlyStPtr wasn't initialized", kFile);
    if (numIters < 0) ORV_REPORT(orv::StatusBadArgument, func, "numIters < 0", kFile);
    return !checkpointFailed();
}

}  // namespace

extern "C" {

ORV_API void orvsIirlInit(int32_t iirType, float* taps, int32_t order,
                          IirlTapState* tapStPtr) noexcept {
    if (!tapSetupArgsOk("orvsIirlInit", iirType, taps, order < 0, "order < 0", tapStPtr)) return;
    float* t = attachTaps(iirType, taps, order, IirFormDirect, tapStPtr);
    const std::ptrdiff_t N = order;
    if (failsZeroTest(t[N + 1])) {
        ORV_REPORT(orv::StatusBadArgument, "orvsIirlInit", "taps[order+1] equals zero", kFile);
        return;
    }
    const double r = 1.0 / static_cast<double>(t[N + 1]);
    t[0] = static_cast<float>(static_cast<double>(t[0]) * r);
    // Increasing k reads each denominator value before the position below it is overwritten.
    for (std::ptrdiff_t k = 1; k <= N; ++k) {
        t[k] = static_cast<float>(static_cast<double>(t[k]) * r);
        t[N + k] = static_cast<float>(static_cast<double>(t[N + k + 1]) * r);
    }
}

ORV_API void orvsIirlInitBq(int32_t iirType, float* taps, int32_t numQuads,
                            IirlTapState* tapStPtr) noexcept {
    if (!tapSetupArgsOk("orvsIirlInitBq", iirType, taps, numQuads <= 0, "numQuads <= 0", tapStPtr))
        return;
    // The record's order is 2 * numQuads; a count whose double does not fit is refused rather
    // than stored wrapped.
    if (numQuads > INT32_MAX / 2) {
        ORV_REPORT(orv::StatusBadArgument, "orvsIirlInitBq", "numQuads is out of range", kFile);
        return;
    }
    float* t = attachTaps(iirType, taps, 2 * numQuads, IirFormBiquad, tapStPtr);
    double g = 1.0;
    for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
        const float* src = t + 6 * q;
        if (failsZeroTest(src[0]) || failsZeroTest(src[3])) {
            ORV_REPORT(orv::StatusBadArgument, "orvsIirlInitBq", "taps[?] equals zero", kFile);
            return;
        }
        const double b0 = src[0], b1 = src[1], b2 = src[2];
        const double a0 = src[3], a1 = src[4], a2 = src[5];
        const double ra = 1.0 / a0, rb = 1.0 / b0;
        // 4q + 4 < 6q + 6: the compacted section never reaches a later section's values.
        float* dst = t + 1 + 4 * q;
        dst[0] = static_cast<float>(a1 * ra);
        dst[1] = static_cast<float>(a2 * ra);
        dst[2] = static_cast<float>(b1 * rb);
        dst[3] = static_cast<float>(b2 * rb);
        g = g * (b0 * ra);
    }
    t[0] = static_cast<float>(g);
}

ORV_API void orvsIirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl,
                              IirlDlyState* dlyStPtr) noexcept {
    initDlyl("orvsIirlInitDlyl", tapStPtr, dlyl, dlyStPtr, sizeof(float));
}

ORV_API void orvsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                       const float* inSamps, float* outSamps, int32_t numIters) noexcept {
    if (!filterArgsOk("orvsbIirl", tapStPtr, dlyStPtr, inSamps, outSamps, numIters)) return;
    if (numIters == 0) return;
    const orv::IirKernels& k = orv::iirKernels();
    const orv::IirKernelFn fn = tapStPtr->iirForm == IirFormBiquad ? k.realBiquad : k.realDirect;
    fn(tapStPtr->taps, tapStPtr->order, dlyStPtr->dlyl, inSamps, outSamps, numIters);
}

}  // extern "C"

namespace orv {

void orvcIirlInitDlyl(const IirlTapState* tapStPtr, ComplexFloat* dlyl,
                      IirlDlyState* dlyStPtr) noexcept {
    initDlyl("orvcIirlInitDlyl", tapStPtr, dlyl, dlyStPtr, sizeof(ComplexFloat));
}

void orvcsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                const ComplexFloat* inSamps, ComplexFloat* outSamps, int32_t numIters) noexcept {
    if (!filterArgsOk("orvcsbIirl", tapStPtr, dlyStPtr, inSamps, outSamps, numIters)) return;
    if (numIters == 0) return;
    const IirKernels& k = iirKernels();
    const IirKernelFn fn = tapStPtr->iirForm == IirFormBiquad ? k.cplxBiquad : k.cplxDirect;
    fn(tapStPtr->taps, tapStPtr->order, dlyStPtr->dlyl, reinterpret_cast<const float*>(inSamps),
       reinterpret_cast<float*>(outSamps), numIters);
}

}  // namespace orv
