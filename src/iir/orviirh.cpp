// Managed IIR filter: a host-held state that owns its coefficient and delay buffers.
#include <bit>
#include <climits>
#include <cstddef>

#include "frame/memory.hpp"
#include "frame/report_check.hpp"
#include "iir/iir.hpp"
#include "orv.h"
#include "vec/vec.hpp"

namespace {

constexpr const char* kFile = "orviirh";

// The complex kernels walk twice as many delay floats as a real state owns, so filtering
// refuses a state of the other kind. The kind lives in one extra float after the coefficients,
// in the buffer the state owns: spareWord belongs to the host, which may keep its own tag there.
enum SignalKind : int32_t { kKindReal = 0x7265616c, kKindComplex = 0x63706c78 };

void recordKind(float* tapBuf, std::size_t tapCount, SignalKind kind) {
    tapBuf[tapCount] = std::bit_cast<float>(static_cast<int32_t>(kind));
}

// The coefficient count of a set-up state, from its tap record: 2 * order + 2 floats for a
// direct form, 6 per section (order counts two delay elements per section) for a cascade.
std::size_t tapCountOf(const IirlTapState& tapSt) {
    const std::size_t order = static_cast<std::size_t>(tapSt.order);
    return tapSt.iirForm == IirFormBiquad ? 3 * order : 2 * order + 2;
}

SignalKind kindOf(const IirState* statePtr) {
    return static_cast<SignalKind>(
        std::bit_cast<int32_t>(statePtr->tapSt.taps[tapCountOf(statePtr->tapSt)]));
}

namespace checks = orv::checks;

enum class Form { Direct, Biquad };

void report(const checks::Check& c) {
    ORV_REPORT_CHECK(c, kFile);
}

// The four set-ups make the same checks in the same order, each under its own name.
struct SetUpChecks {
    const checks::Check &statePtr, &tapVals, &count, &iirType, &initialized, &memory;
};
#define ORV_SETUP_CHECKS(fn, countName)                                                    \
    SetUpChecks {                                                                          \
        fn::statePtr, fn::tapVals, fn::countName, fn::iirType, fn::initialized, fn::memory \
    }
constexpr SetUpChecks kRealInit = ORV_SETUP_CHECKS(checks::orvsIirInit, order);
constexpr SetUpChecks kCplxInit = ORV_SETUP_CHECKS(checks::orvcsIirInit, order);
constexpr SetUpChecks kRealInitBq = ORV_SETUP_CHECKS(checks::orvsIirInitBq, numQuads);
constexpr SetUpChecks kCplxInitBq = ORV_SETUP_CHECKS(checks::orvcsIirInitBq, numQuads);
#undef ORV_SETUP_CHECKS

// The state checks of freeing and filtering.
struct StateChecks {
    const checks::Check &statePtr, &marker;
};
constexpr StateChecks kFreeChecks{checks::orvIirFree::statePtr, checks::orvIirFree::marker};
constexpr StateChecks kRealFilter{checks::orvsbIir::statePtr, checks::orvsbIir::marker};
constexpr StateChecks kCplxFilter{checks::orvcsbIir::statePtr, checks::orvcsbIir::marker};

// Passes on a failure of the low-level call just made; true when there was one.
bool passOnFailure(const char* func) {
    if (orv::getErrorStatus() == 0) return false;
    ORV_REPORT(orv::StatusBacktrace, func, nullptr, kFile);
    return true;
}

void setUp(const SetUpChecks& c, int32_t iirType, const float* tapVals, int32_t count,
           IirState* statePtr, Form form, SignalKind kind) {
    const bool direct = form == Form::Direct;
    const char* func = c.statePtr.function;
    if (!statePtr) return report(c.statePtr);
    if (!tapVals) return report(c.tapVals);
    if (direct && count < 0) return report(c.count);
    if (!direct && count <= 0) return report(c.count);
    if (iirType != IirTypeArray && iirType != IirTypeArrayAlt) return report(c.iirType);
    if (statePtr->initMarker == IirInitMarker) return report(c.initialized);

    // Sizes in 64 bits: 2 * order + 2 and 6 * numQuads overflow 32 bits for large counts.
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t tapCount = direct ? 2 * n + 2 : 6 * n;
    const std::size_t dlyCount = direct ? n : 2 * n;
    float* tapBuf = orv::allocAlignedFloats(tapCount + 1);
    void* dlyBuf = kind == kKindComplex ? orv::allocAlignedPairs(dlyCount)
                                        : static_cast<void*>(orv::allocAlignedFloats(dlyCount));
    // The copy takes a 32-bit count; a coefficient array longer than that cannot be taken in,
    // whatever the heap granted.
    if (!tapBuf || !dlyBuf || tapCount > static_cast<std::size_t>(INT32_MAX)) {
        report(c.memory);
        orv::freeAligned(tapBuf);
        orv::freeAligned(dlyBuf);
        return;
    }

    statePtr->initMarker = IirInitMarker;
    recordKind(tapBuf, tapCount, kind);
    orv::orvsbCopy(tapVals, tapBuf, static_cast<int32_t>(tapCount));
    if (direct)
        orv::iirlInit(iirType, tapBuf, count, &statePtr->tapSt);
    else
        orv::iirlInitBq(iirType, tapBuf, count, &statePtr->tapSt);
    if (passOnFailure(func)) {
        orv::freeAligned(tapBuf);
        orv::freeAligned(dlyBuf);
        statePtr->initMarker = 0;
        return;
    }
    if (kind == kKindComplex)
        orv::orvcIirlInitDlyl(&statePtr->tapSt, static_cast<ComplexFloat*>(dlyBuf),
                              &statePtr->dlySt);
    else
        orv::iirlInitDlyl(&statePtr->tapSt, static_cast<float*>(dlyBuf), &statePtr->dlySt);
}

// The checks of orvIirFree and the two filtering operations; true when the state may be used.
bool stateReady(const StateChecks& c, const IirState* statePtr) {
    if (!statePtr) {
        report(c.statePtr);
        return false;
    }
    if (statePtr->initMarker != IirInitMarker) {
        report(c.marker);
        return false;
    }
    return true;
}

bool kindMatches(const checks::Check& mismatch, const IirState* statePtr, SignalKind wanted) {
    if (kindOf(statePtr) == wanted) return true;
    report(mismatch);
    return false;
}

}  // namespace

extern "C" {

ORV_API void orvsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                         IirState* statePtr) noexcept {
    setUp(kRealInit, iirType, tapVals, order, statePtr, Form::Direct, kKindReal);
}

ORV_API void orvcsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                          IirState* statePtr) noexcept {
    setUp(kCplxInit, iirType, tapVals, order, statePtr, Form::Direct, kKindComplex);
}

ORV_API void orvsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                           IirState* statePtr) noexcept {
    setUp(kRealInitBq, iirType, tapVals, numQuads, statePtr, Form::Biquad, kKindReal);
}

ORV_API void orvcsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                            IirState* statePtr) noexcept {
    setUp(kCplxInitBq, iirType, tapVals, numQuads, statePtr, Form::Biquad, kKindComplex);
}

ORV_API void orvIirFree(IirState* statePtr) noexcept {
    if (!stateReady(kFreeChecks, statePtr)) return;
    orv::freeAligned(statePtr->tapSt.taps);
    orv::freeAligned(statePtr->dlySt.dlyl);
    // Cleared so that a stale copy of the addresses cannot be mistaken for live buffers.
    statePtr->tapSt.taps = nullptr;
    statePtr->dlySt.dlyl = nullptr;
    statePtr->initMarker = 0;
}

ORV_API void orvsbIir(IirState* statePtr, const float* inSamps, float* outSamps,
                      int32_t numIters) noexcept {
    if (!stateReady(kRealFilter, statePtr) ||
        !kindMatches(checks::orvsbIir::kind, statePtr, kKindReal))
        return;
    orv::iirlFilter(&statePtr->tapSt, &statePtr->dlySt, inSamps, outSamps, numIters);
    passOnFailure(kRealFilter.statePtr.function);
}

ORV_API void orvcsbIir(IirState* statePtr, const ComplexFloat* inSamps, ComplexFloat* outSamps,
                       int32_t numIters) noexcept {
    if (!stateReady(kCplxFilter, statePtr) ||
        !kindMatches(checks::orvcsbIir::kind, statePtr, kKindComplex))
        return;
    orv::orvcsbIirl(&statePtr->tapSt, &statePtr->dlySt, inSamps, outSamps, numIters);
    passOnFailure(kCplxFilter.statePtr.function);
}

}  // extern "C"
