// Exported FIR operations: record set-up and block filtering. Checks first, then the kernel.
#include <cstdint>

#include "firl/firl_kernels.hpp"
#include "frame/memory.hpp"
#include "frame/report_check.hpp"
#include "orv.h"

namespace {

namespace checks = orv::checks;

constexpr const char* kFile = "orvfirl";

void reject(const checks::Check& c) {
    ORV_REPORT_CHECK(c, kFile);
}

// The rate fields are the host's to write. A factor below 1 would divide by zero in the
// delay length and in the kernels' phase arithmetic; a phase outside its factor would start
// the kernels' counters off the grid and read outside the arrays. Both functions that read the
// fields have checks of the same names for them.
const checks::Check* badFactor(const FirlTapState* t, const checks::Check& interp,
                               const checks::Check& decim) {
    if (t->interpFactor < 1) return &interp;
    if (t->decimFactor < 1) return &decim;
    return nullptr;
}

const checks::Check* badPhase(const FirlTapState* t) {
    if (t->interpPhase < 0 || t->interpPhase >= t->interpFactor)
        return &checks::orvsbFirl::interpPhase;
    if (t->decimPhase < 0 || t->decimPhase >= t->decimFactor) return &checks::orvsbFirl::decimPhase;
    return nullptr;
}

}  // namespace

extern "C" {

ORV_API void orvsFirlSetTaps(const float* taps, FirlTapState* tapStPtr) noexcept {
    if (!tapStPtr) return reject(checks::orvsFirlSetTaps::tapStPtr);
    const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(tapStPtr->tapsLen) * 4;
    if (!taps)
        orv::fillBytes(tapStPtr->taps, 0, bytes);
    else if (taps != tapStPtr->taps)
        orv::copyBytes(tapStPtr->taps, taps, bytes);
    tapStPtr->filterMode = 1;
}

ORV_API void orvsFirlInit(float* taps, int32_t tapsLen, FirlTapState* tapStPtr) noexcept {
    namespace c = checks::orvsFirlInit;
    if (!taps) return reject(c::taps);
    if (!tapStPtr) return reject(c::tapStPtr);
    if (tapsLen <= 0) return reject(c::tapsLen);
    tapStPtr->taps = taps;
    tapStPtr->tapsLen = tapsLen;
    tapStPtr->interpFactor = 1;
    tapStPtr->interpPhase = 0;
    tapStPtr->decimFactor = 1;
    tapStPtr->decimPhase = 0;
    tapStPtr->multiRate = 0;
    tapStPtr->filterMode = 0;
    tapStPtr->reserved = 0;
    orvsFirlSetTaps(taps, tapStPtr);
}

ORV_API void orvsFirlInitDlyl(const FirlTapState* tapStPtr, float* dlyl,
                              FirlDlyState* dlyStPtr) noexcept {
    namespace c = checks::orvsFirlInitDlyl;
    if (!dlyl) return reject(c::dlyl);
    if (!dlyStPtr) return reject(c::dlyStPtr);
    if (!tapStPtr) return reject(c::tapStPtr);
    int32_t len = tapStPtr->tapsLen;
    if (tapStPtr->multiRate != 0) {
        if (const checks::Check* bad = badFactor(tapStPtr, c::interpFactor, c::decimFactor))
            return reject(*bad);
        const int32_t u = tapStPtr->interpFactor;
        len = len / u + (len % u != 0 ? 1 : 0);
    }
    dlyStPtr->dlyl = dlyl;
    dlyStPtr->dlylLen = len;
    dlyStPtr->filterMode = 0;
}

ORV_API void orvsFirlSetDlyl(const FirlTapState* tapStPtr, const float* dlyl,
                             FirlDlyState* dlyStPtr) noexcept {
    if (!dlyStPtr) return reject(checks::orvsFirlSetDlyl::dlyStPtr);
    if (!tapStPtr) return reject(checks::orvsFirlSetDlyl::tapStPtr);
    float* d = dlyStPtr->dlyl;
    const int32_t len = dlyStPtr->dlylLen;
    // In single-rate filtering the last element is overwritten before it is read, so only
    // len - 1 values of history are loaded.
    const int32_t m = tapStPtr->multiRate == 0 ? len - 1 : len;
    if (!dlyl) {
        orv::fillBytes(d, 0, static_cast<std::ptrdiff_t>(len) * 4);
    } else if (dlyl == d) {
        if (dlyStPtr->filterMode != 0) return;  // already live state in filtering order
        for (int32_t i = 0; i < m / 2; ++i) {
            const float a = d[i];
            d[i] = d[m - 1 - i];
            d[m - 1 - i] = a;
        }
    } else {
        for (int32_t i = 0; i < m; ++i)
            d[i] = dlyl[m - 1 - i];
    }
    dlyStPtr->filterMode = 1;
}

ORV_API void orvsbFirl(const FirlTapState* tapStPtr, FirlDlyState* dlyStPtr, const float* inSamps,
                       float* outSamps, int32_t numIters) noexcept {
    namespace c = checks::orvsbFirl;
    if (!dlyStPtr) return reject(c::dlyStPtr);
    if (!tapStPtr) return reject(c::tapStPtr);
    if (!inSamps) return reject(c::inSamps);
    if (!outSamps) return reject(c::outSamps);
    if (numIters <= 0) return reject(c::numIters);
    if (dlyStPtr->filterMode != 1) return reject(c::dlyMode);
    if (tapStPtr->filterMode != 1) return reject(c::tapMode);
    const orv::FirKernels& k = orv::firKernels();
    if (tapStPtr->multiRate == 0) {
        // The single-rate kernel runs over the delay record's length, which reads past the taps
        // when the records come from different filters.
        if (dlyStPtr->dlylLen != tapStPtr->tapsLen) return reject(c::dlylLen);
        return k.singleRate(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
    }

    if (const checks::Check* bad = badFactor(tapStPtr, c::interpFactor, c::decimFactor))
        return reject(*bad);
    if (const checks::Check* bad = badPhase(tapStPtr)) return reject(*bad);
    // The multirate kernels read ceil(tapsLen / interpFactor) delay elements; a longer record
    // keeps its extra elements unread.
    const int32_t u = tapStPtr->interpFactor;
    const int64_t need = (static_cast<int64_t>(tapStPtr->tapsLen) + u - 1) / u;
    if (dlyStPtr->dlylLen < need) return reject(c::multiDlylLen);
    // D * n inputs are read and U * n outputs written; both must be addressable by a count of
    // the interface's width.
    const int64_t inputs = static_cast<int64_t>(tapStPtr->decimFactor) * numIters;
    const int64_t outputs = static_cast<int64_t>(tapStPtr->interpFactor) * numIters;
    if (inputs > INT32_MAX || outputs > INT32_MAX) return reject(c::count);
    if (tapStPtr->interpFactor == 1)
        k.decimating(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
    else
        k.polyphase(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
}

}  // extern "C"
