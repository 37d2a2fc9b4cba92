// Exported real-signal transforms: checks in their fixed order, then the engine.
#include <cstddef>

#include "fft/fft_kernels.hpp"
#include "fft/fft_tables.hpp"
#include "frame/report_check.hpp"
#include "orv.h"

namespace {

// Runs real-signal FFTs of 2^order points in place, borrowing a complex transform of half that
// length. One export transforms real samples and then splits the result into a half spectrum of
// n/2 + 1 complex values; the other merges such a spectrum first and then transforms it back to n
// real values. Both pass through one shared gate that handles table requests and reports failed
// checks, and they go on only when it returns true.
constexpr const char* kFile = "orvffts";

using orv::SplitKind;

// Both exports make the same checks in the same order, each under its own name.
struct FftChecks {
    const orv::checks::Check &orderLow, &orderHigh, &memory, &samps, &bothDirections, &noDirection;
};
#define ORV_FFT_CHECKS(fn)                                                                      \
    FftChecks {                                                                                 \
        fn::orderLow, fn::orderHigh, fn::memory, fn::samps, fn::bothDirections, fn::noDirection \
    }
constexpr FftChecks kRealChecks = ORV_FFT_CHECKS(orv::checks::orvsRealFft);
constexpr FftChecks kCcsChecks = ORV_FFT_CHECKS(orv::checks::orvsCcsFft);
#undef ORV_FFT_CHECKS

// The steps both exports share up to the transform. Returns the tables when the transform
// is to run (tbl untouched for orders 0 and 1, which need none).
bool checkAndAcquire(const FftChecks& checks, SplitKind kind, float* samps, int32_t order,
                     int32_t flags, orv::FftTables* tbl) {
    // Freeing wins over every other flag and comes before the checks, so samps may be null here.
    if (flags & FftFreeTables) {
        orv::releaseFftTables(order, kind);
        return false;
    }
    if (order < 0) {
        ORV_REPORT_CHECK(checks.orderLow, kFile);
        return false;
    }
    if (order > orv::kFftMaxOrder) {
        ORV_REPORT_CHECK(checks.orderHigh, kFile);
        return false;
    }
    // Tables are acquired before samps is looked at, so a tables-only call may pass null.
    if (order >= 2 && !orv::acquireFftTables(order, kind, tbl)) {
        ORV_REPORT_CHECK(checks.memory, kFile);
        return false;
    }
    if (flags & FftTablesOnly) return false;
    if (!samps) {
        ORV_REPORT_CHECK(checks.samps, kFile);
        return false;
    }
    if ((flags & FftForward) && (flags & FftInverse)) {
        ORV_REPORT_CHECK(checks.bothDirections, kFile);
        return false;
    }
    if (!(flags & FftForward) && !(flags & FftInverse)) {
        ORV_REPORT_CHECK(checks.noDirection, kFile);
        return false;
    }
    return true;
}

// Only an inverse is ever scaled; the no-scaling flag changes nothing on a forward call.
bool wantsScaling(int32_t flags) {
    return (flags & FftInverse) && !(flags & FftNoScaling);
}

float inverseOf(std::size_t n) {
    return static_cast<float>(1.0 / static_cast<double>(n));
}

}  // namespace

extern "C" ORV_API void orvsRealFft(float* samps, int32_t order, int32_t flags) noexcept {
    orv::FftTables tbl{};
    if (!checkAndAcquire(kRealChecks, SplitKind::Real, samps, order, flags, &tbl)) return;
    if (order == 0) {
        samps[1] = 0.0f;
        return;
    }
    // The buffer must hold n + 2 floats, since the spectrum has one complex value more than the n
    // samples fill.
    const std::size_t n = std::size_t{1} << order;
    const std::size_t h = n / 2;
    // The gate let exactly one direction flag through, so no forward flag means inverse.
    const int32_t dir = (flags & FftForward) ? 1 : -1;
    const orv::FftKernels& k = orv::fftKernels();
    auto* z = reinterpret_cast<ComplexFloat*>(samps);
    if (order >= 2) {
        orv::naturalFft(k, z, h, dir, tbl.bitRev, tbl.twiddles);
    }
    // Bin 0 and the Nyquist bin are both real and come from the first complex value: for order 1,
    // {3, 1} becomes {4, 0, 2, 0}.
    const double u = samps[0], v = samps[1];
    samps[0] = static_cast<float>(u + v);
    samps[1] = 0.0f;
    const double nyquist = u - v;
    if (order >= 2) k.realSplit(samps, h, dir, tbl.split);
    samps[n + 1] = 0.0f;
    samps[n] = static_cast<float>(nyquist);
    if (wantsScaling(flags)) orv::scaleFloats(samps, n + 2, inverseOf(n));
}

extern "C" ORV_API void orvsCcsFft(float* samps, int32_t order, int32_t flags) noexcept {
    orv::FftTables tbl{};
    if (!checkAndAcquire(kCcsChecks, SplitKind::Ccs, samps, order, flags, &tbl)) return;
    if (order == 0) return;
    const std::size_t n = std::size_t{1} << order;
    const std::size_t h = n / 2;
    const int32_t dir = (flags & FftForward) ? 1 : -1;
    // Both ends are read before the merge overwrites samps in place. For order 1, {4, 0, 2, 0}
    // gives u = 6 and v = 2, which an inverse scales by 1/2 to {3, 1}.
    const double u = double{samps[0]} + double{samps[n]};
    const double v = double{samps[0]} - double{samps[n]};
    if (order >= 2) {
        const orv::FftKernels& k = orv::fftKernels();
        k.ccsMerge(samps, samps, h, dir, tbl.split);
        samps[1] = static_cast<float>(v);
        samps[0] = static_cast<float>(u);
        auto* z = reinterpret_cast<ComplexFloat*>(samps);
        // The scaling rides on the transform's last sweep: the same bits, one trip through
        // the buffer fewer.
        orv::naturalFft(k, z, h, dir, tbl.bitRev, tbl.twiddles,
                        wantsScaling(flags) ? inverseOf(n) : 1.0f);
        return;
    }
    samps[0] = static_cast<float>(u);
    samps[1] = static_cast<float>(v);
    // Only order 1 gets here; larger orders were scaled inside the transform.
    if (wantsScaling(flags)) orv::scaleFloats(samps, n, inverseOf(n));
}
