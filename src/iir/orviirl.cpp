// Low-level IIR operations: coefficient set-up, delay-line set-up and block filtering.
#include <climits>

#include "frame/memory.hpp"
#include "frame/report_check.hpp"
#include "iir/iir.hpp"
#include "iir/iir_kernels.hpp"
#include "orv.h"

namespace {

namespace checks = orv::checks;

constexpr const char* kFile = "orviirl";

// The rows of the checks that several functions make in the same order, each under its own name.
struct TapSetupChecks {
    const checks::Check &tapStPtr, &taps, &count, &iirType, &handOver;
};
struct DlySetupChecks {
    const checks::Check &tapStPtr, &dlyStPtr, &tapRecord, &dlyl;
};
struct FilterChecks {
    const checks::Check &tapStPtr, &dlyStPtr, &inSamps, &outSamps, &tapRecord, &dlyRecord,
        &numIters;
};
#define ORV_DLY_CHECKS(fn)                                  \
    DlySetupChecks {                                        \
        fn::tapStPtr, fn::dlyStPtr, fn::tapRecord, fn::dlyl \
    }
#define ORV_FILTER_CHECKS(fn)                                                                \
    FilterChecks {                                                                           \
        fn::tapStPtr, fn::dlyStPtr, fn::inSamps, fn::outSamps, fn::tapRecord, fn::dlyRecord, \
            fn::numIters                                                                     \
    }
constexpr TapSetupChecks kInitChecks{checks::orvsIirlInit::tapStPtr, checks::orvsIirlInit::taps,
                                     checks::orvsIirlInit::order, checks::orvsIirlInit::iirType,
                                     checks::orvsIirlInit::handOver};
constexpr TapSetupChecks kInitBqChecks{
    checks::orvsIirlInitBq::tapStPtr, checks::orvsIirlInitBq::taps,
    checks::orvsIirlInitBq::numQuads, checks::orvsIirlInitBq::iirType,
    checks::orvsIirlInitBq::handOver};
constexpr DlySetupChecks kRealDlyChecks = ORV_DLY_CHECKS(checks::orvsIirlInitDlyl);
constexpr DlySetupChecks kCplxDlyChecks = ORV_DLY_CHECKS(checks::orvcIirlInitDlyl);
constexpr FilterChecks kRealFilterChecks = ORV_FILTER_CHECKS(checks::orvsbIirl);
constexpr FilterChecks kCplxFilterChecks = ORV_FILTER_CHECKS(checks::orvcsbIirl);
#undef ORV_DLY_CHECKS
#undef ORV_FILTER_CHECKS

void report(const checks::Check& c) {
    ORV_REPORT_CHECK(c, kFile);
}

// Neither below nor above zero: +0.0, -0.0 and every NaN fail.
bool failsZeroTest(float v) {
    return !(v < 0.0f) && !(v > 0.0f);
}

bool formAccepted(int32_t form) {
    return form >= 0 && form <= 3;
}

// The argument checks both coefficient set-ups share (record, array, count, type and a handed
// over array that is there); returns false after a report.
bool tapSetupArgsOk(const TapSetupChecks& c, int32_t iirType, float* taps, bool countBad,
                    IirlTapState* tapStPtr) {
    const checks::Check* bad = nullptr;
    if (!tapStPtr)
        bad = &c.tapStPtr;
    else if (!taps)
        bad = &c.taps;
    else if (countBad)
        bad = &c.count;
    else if (iirType < 0 || iirType > 2)
        bad = &c.iirType;
    else if (iirType == IirTypeHandOver && !*reinterpret_cast<float**>(taps))
        bad = &c.handOver;
    if (!bad) return true;
    report(*bad);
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
void checkTapRecord(const checks::Check& tapRecord, const IirlTapState* tapStPtr) {
    if (!tapStPtr->taps) report(tapRecord);
    if (!formAccepted(tapStPtr->iirForm)) report(tapRecord);
    if (tapStPtr->order < 0) report(tapRecord);
}

bool checkpointFailed() {
    return orv::getErrorStatus() < 0;
}

void initDlyl(const DlySetupChecks& c, const IirlTapState* tapStPtr, void* dlyl,
              IirlDlyState* dlyStPtr, std::ptrdiff_t bytesPerElement) {
    if (!tapStPtr) report(c.tapStPtr);
    if (!dlyStPtr) report(c.dlyStPtr);
    // A missing record has been reported, which fails the checkpoint; the test of the pointers
    // themselves keeps them from being followed whatever the status says.
    if (!tapStPtr || !dlyStPtr || checkpointFailed()) return;
    checkTapRecord(c.tapRecord, tapStPtr);
    if (tapStPtr->order > 0 && !dlyl) report(c.dlyl);
    if (checkpointFailed()) return;
    dlyStPtr->dlyl = static_cast<float*>(dlyl);
    orv::fillBytes(dlyl, 0, static_cast<std::ptrdiff_t>(tapStPtr->order) * bytesPerElement);
}

// Runs the checks of both filtering operations; returns false when a checkpoint stops the call.
bool filterArgsOk(const FilterChecks& c, const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                  const void* inSamps, const void* outSamps, int32_t numIters) {
    if (!tapStPtr) report(c.tapStPtr);
    if (!dlyStPtr) report(c.dlyStPtr);
    if (!inSamps) report(c.inSamps);
    if (!outSamps) report(c.outSamps);
    if (!tapStPtr || !dlyStPtr || !inSamps || !outSamps || checkpointFailed()) return false;
    checkTapRecord(c.tapRecord, tapStPtr);
    if (tapStPtr->order > 0 && !dlyStPtr->dlyl) report(c.dlyRecord);
    if (numIters < 0) report(c.numIters);
    return !checkpointFailed();
}

}  // namespace

namespace orv {

void iirlInit(int32_t iirType, float* taps, int32_t order, IirlTapState* tapStPtr) noexcept {
    if (!tapSetupArgsOk(kInitChecks, iirType, taps, order < 0, tapStPtr)) return;
    float* t = attachTaps(iirType, taps, order, IirFormDirect, tapStPtr);
    const std::ptrdiff_t N = order;
    if (failsZeroTest(t[N + 1])) {
        report(checks::orvsIirlInit::a0);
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

void iirlInitBq(int32_t iirType, float* taps, int32_t numQuads, IirlTapState* tapStPtr) noexcept {
    if (!tapSetupArgsOk(kInitBqChecks, iirType, taps, numQuads <= 0, tapStPtr)) return;
    // The record's order is 2 * numQuads; a count whose double does not fit is refused rather
    // than stored wrapped.
    if (numQuads > INT32_MAX / 2) {
        report(checks::orvsIirlInitBq::range);
        return;
    }
    float* t = attachTaps(iirType, taps, 2 * numQuads, IirFormBiquad, tapStPtr);
    double g = 1.0;
    for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
        const float* src = t + 6 * q;
        if (failsZeroTest(src[0]) || failsZeroTest(src[3])) {
            report(checks::orvsIirlInitBq::zero);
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

void iirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl, IirlDlyState* dlyStPtr) noexcept {
    initDlyl(kRealDlyChecks, tapStPtr, dlyl, dlyStPtr, sizeof(float));
}

void orvcIirlInitDlyl(const IirlTapState* tapStPtr, ComplexFloat* dlyl,
                      IirlDlyState* dlyStPtr) noexcept {
    initDlyl(kCplxDlyChecks, tapStPtr, dlyl, dlyStPtr, sizeof(ComplexFloat));
}

void iirlFilter(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr, const float* inSamps,
                float* outSamps, int32_t numIters) noexcept {
    if (!filterArgsOk(kRealFilterChecks, tapStPtr, dlyStPtr, inSamps, outSamps, numIters)) return;
    if (numIters == 0) return;
    const IirKernels& k = iirKernels();
    const IirKernelFn fn = tapStPtr->iirForm == IirFormBiquad ? k.realBiquad : k.realDirect;
    fn(tapStPtr->taps, tapStPtr->order, dlyStPtr->dlyl, inSamps, outSamps, numIters);
}

void orvcsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                const ComplexFloat* inSamps, ComplexFloat* outSamps, int32_t numIters) noexcept {
    if (!filterArgsOk(kCplxFilterChecks, tapStPtr, dlyStPtr, inSamps, outSamps, numIters)) return;
    if (numIters == 0) return;
    const IirKernels& k = iirKernels();
    const IirKernelFn fn = tapStPtr->iirForm == IirFormBiquad ? k.cplxBiquad : k.cplxDirect;
    fn(tapStPtr->taps, tapStPtr->order, dlyStPtr->dlyl, reinterpret_cast<const float*>(inSamps),
       reinterpret_cast<float*>(outSamps), numIters);
}

}  // namespace orv

extern "C" {

ORV_API void orvsIirlInit(int32_t iirType, float* taps, int32_t order,
                          IirlTapState* tapStPtr) noexcept {
    orv::iirlInit(iirType, taps, order, tapStPtr);
}

ORV_API void orvsIirlInitBq(int32_t iirType, float* taps, int32_t numQuads,
                            IirlTapState* tapStPtr) noexcept {
    orv::iirlInitBq(iirType, taps, numQuads, tapStPtr);
}

ORV_API void orvsIirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl,
                              IirlDlyState* dlyStPtr) noexcept {
    orv::iirlInitDlyl(tapStPtr, dlyl, dlyStPtr);
}

ORV_API void orvsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                       const float* inSamps, float* outSamps, int32_t numIters) noexcept {
    orv::iirlFilter(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
}

}  // extern "C"
