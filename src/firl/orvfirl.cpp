// Exported FIR operations: record set-up and block filtering. Checks first, then the kernel.
#include <cstdint>

#include "firl/firl_kernels.hpp"
#include "frame/context.hpp"
#include "frame/memory.hpp"
#include "orv.h"

namespace {

constexpr const char* kFile = "orvfirl";
constexpr const char* kNullBuffer = "Null buffer pointer";
constexpr const char* kBadLength = "Invalid array length";
constexpr const char* kNotFilterMode = "Not filter mode";

void reject(const char* func, const char* text) {
    ORV_REPORT(orv::StatusBadArgument, func, text, kFile);
}

// The rate fields are the host's to write. A factor below 1 would divide by zero in the
// delay length and in the kernels' phase arithmetic; a phase outside its factor would start
// the kernels' counters off the grid and read outside the arrays.
const char* badFactor(const FirlTapState* t) {
    if (t->interpFactor < 1) return "interpFactor<1";
    if (t->decimFactor < 1) return "decimFactor<1";
    return nullptr;
}

const char* badPhase(const FirlTapState* t) {
    if (t->interpPhase < 0 || t->interpPhase >= t->interpFactor) return "interpPhase out of range";
    if (t->decimPhase < 0 || t->decimPhase >= t->decimFactor) return "decimPhase out of range";
    return nullptr;
}

}  // namespace

extern "C" {

ORV_API void orvsFirlSetTaps(const float* taps, FirlTapState* tapStPtr) noexcept {
    if (!tapStPtr) return reject("orvsFirlSetTaps", kNullBuffer);
    const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(tapStPtr->tapsLen) * 4;
    if (!taps)
        orv::fillBytes(tapStPtr->taps, 0, bytes);
    else if (taps != tapStPtr->taps)
        orv::copyBytes(tapStPtr->taps, taps, bytes);
    tapStPtr->filterMode = 1;
}

ORV_API void orvsFirlInit(float* taps, int32_t tapsLen, FirlTapState* tapStPtr) noexcept {
    if (!taps) return reject("orvsFirlInit", kNullBuffer);
    if (!tapStPtr) return reject("orvsFirlInit", kNullBuffer);
    if (tapsLen <= 0) return reject("orvsFirlInit", kBadLength);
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
    if (!dlyl) return reject("orvsFirlInitDlyl", kNullBuffer);
    if (!dlyStPtr) return reject("orvsFirlInitDlyl", kNullBuffer);
    if (!tapStPtr) return reject("orvsFirlInitDlyl", kNullBuffer);
    int32_t len = tapStPtr->tapsLen;
    if (tapStPtr->multiRate != 0) {
        if (const char* text = badFactor(tapStPtr)) return reject("orvsFirlInitDlyl", text);
        const int32_t u = tapStPtr->interpFactor;
        len = len / u + (len % u != 0 ? 1 : 0);
    }
    dlyStPtr->dlyl = dlyl;
    dlyStPtr->dlylLen = len;
    dlyStPtr->filterMode = 0;
}

ORV_API void orvsFirlSetDlyl(const FirlTapState* tapStPtr, const float* dlyl,
                             FirlDlyState* dlyStPtr) noexcept {
    if (!dlyStPtr) return reject("orvsFirlSetDlyl", kNullBuffer);
    if (!tapStPtr) return reject("orvsFirlSetDlyl", kNullBuffer);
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
    constexpr const char* kFunc = "orvsbFirl";
    if (!dlyStPtr) return reject(kFunc, kNullBuffer);
    if (!tapStPtr) return reject(kFunc, kNullBuffer);
    if (!inSamps) return reject(kFunc, kNullBuffer);
    if (!outSamps) return reject(kFunc, kNullBuffer);
    if (numIters <= 0) return reject(kFunc, kBadLength);
    if (dlyStPtr->filterMode != 1) return reject(kFunc, kNotFilterMode);
    if (tapStPtr->filterMode != 1) return reject(kFunc, kNotFilterMode);
    const orv::FirKernels& k = orv::firKernels();
    if (tapStPtr->multiRate == 0)
        return k.singleRate(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);

    if (const char* text = badFactor(tapStPtr)) return reject(kFunc, text);
    if (const char* text = badPhase(tapStPtr)) return reject(kFunc, text);
    // D * n inputs are read and U * n outputs written; both must be addressable by a count of
    // the interface's width.
    const int64_t inputs = static_cast<int64_t>(tapStPtr->decimFactor) * numIters;
    const int64_t outputs = static_cast<int64_t>(tapStPtr->interpFactor) * numIters;
    if (inputs > INT32_MAX || outputs > INT32_MAX) return reject(kFunc, kBadLength);
    if (tapStPtr->interpFactor == 1)
        k.decimating(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
    else
        k.polyphase(tapStPtr, dlyStPtr, inSamps, outSamps, numIters);
}

}  // extern "C"
