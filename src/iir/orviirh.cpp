// Managed IIR filter: a host-held state that owns its coefficient and delay buffers.
#include <bit>
#include <climits>
#include <cstddef>

#include "frame/context.hpp"
#include "frame/memory.hpp"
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

enum class Form { Direct, Biquad };

void report(int32_t status, const char* func, const char* text) {
    ORV_REPORT(status, func, text, kFile);
}

// Passes on a failure of the low-level call just made; true when there was one.
bool passOnFailure(const char* func) {
    if (orv::getErrorStatus() == 0) return false;
    report(orv::StatusBacktrace, func, nullptr);
    return true;
}

void setUp(const char* func, int32_t iirType, const float* tapVals, int32_t count,
           IirState* statePtr, Form form, SignalKind kind) {
    const bool direct = form == Form::Direct;
    if (!statePtr) return report(orv::StatusBadArgument, func, "statePtr==0");
    if (!tapVals) return report(orv::StatusBadArgument, func, "tapVals==0");
    if (direct && count < 0) return report(orv::StatusBadArgument, func, "order < 0");
    if (!direct && count <= 0) return report(orv::StatusBadArgument, func, "numQuads <= 0");
    if (iirType != IirTypeArray && iirType != IirTypeArrayAlt)
        return report(orv::StatusBadArgument, func, "iirType is out of range");
    if (statePtr->initMarker == IirInitMarker)
        return report(
            orv::StatusBadArgument, func,
            "IIR filter state structure is already initialized! Use orvIirFree to free it");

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
        report(orv::StatusOutOfMemory, func, "insufficiency of memory for IIR filter state");
        orv::freeAligned(tapBuf);
        orv::freeAligned(dlyBuf);
        return;
    }

    statePtr->initMarker = IirInitMarker;
    recordKind(tapBuf, tapCount, kind);
    orv::orvsbCopy(tapVals, tapBuf, static_cast<int32_t>(tapCount));
    if (direct)
        orvsIirlInit(iirType, tapBuf, count, &statePtr->tapSt);
    else
        orvsIirlInitBq(iirType, tapBuf, count, &statePtr->tapSt);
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
        orvsIirlInitDlyl(&statePtr->tapSt, static_cast<float*>(dlyBuf), &statePtr->dlySt);
}

// The checks of orvIirFree and the two filtering operations; true when the state may be used.
bool stateReady(const char* func, const IirState* statePtr) {
    if (!statePtr) {
        report(orv::StatusBadArgument, func, "statePtr==0");
        return false;
    }
    if (statePtr->initMarker != IirInitMarker) {
        report(orv::StatusBadArgument, func, "IIR filter wasn't initialized");
        return false;
    }
    return true;
}

bool kindMatches(const char* func, const IirState* statePtr, SignalKind wanted) {
    if (kindOf(statePtr) == wanted) return true;
    report(orv::StatusBadArgument, func,
           wanted == kKindReal ? "IIR filter state is for complex signals"
                               : "IIR filter state is for real signals");
    return false;
}

}  // namespace

extern "C" {

ORV_API void orvsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                         IirState* statePtr) noexcept {
    setUp("orvsIirInit", iirType, tapVals, order, statePtr, Form::Direct, kKindReal);
}

ORV_API void orvcsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                          IirState* statePtr) noexcept {
    setUp("orvcsIirInit", iirType, tapVals, order, statePtr, Form::Direct, kKindComplex);
}

ORV_API void orvsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                           IirState* statePtr) noexcept {
    setUp("orvsIirInitBq", iirType, tapVals, numQuads, statePtr, Form::Biquad, kKindReal);
}

ORV_API void orvcsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                            IirState* statePtr) noexcept {
    setUp("orvcsIirInitBq", iirType, tapVals, numQuads, statePtr, Form::Biquad, kKindComplex);
}

ORV_API void orvIirFree(IirState* statePtr) noexcept {
    if (!stateReady("orvIirFree", statePtr)) return;
    orv::freeAligned(statePtr->tapSt.taps);
    orv::freeAligned(statePtr->dlySt.dlyl);
    // Cleared so that a stale copy of the addresses cannot be mistaken for live buffers.
    statePtr->tapSt.taps = nullptr;
    statePtr->dlySt.dlyl = nullptr;
    statePtr->initMarker = 0;
}

ORV_API void orvsbIir(IirState* statePtr, const float* inSamps, float* outSamps,
                      int32_t numIters) noexcept {
    if (!stateReady("orvsbIir", statePtr) || !kindMatches("orvsbIir", statePtr, kKindReal)) return;
    orvsbIirl(&statePtr->tapSt, &statePtr->dlySt, inSamps, outSamps, numIters);
    passOnFailure("orvsbIir");
}

ORV_API void orvcsbIir(IirState* statePtr, const ComplexFloat* inSamps, ComplexFloat* outSamps,
                       int32_t numIters) noexcept {
    if (!stateReady("orvcsbIir", statePtr) || !kindMatches("orvcsbIir", statePtr, kKindComplex))
        return;
    orv::orvcsbIirl(&statePtr->tapSt, &statePtr->dlySt, inSamps, outSamps, numIters);
    passOnFailure("orvcsbIir");
}

}  // extern "C"
