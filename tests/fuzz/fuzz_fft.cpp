// Real and CCS transforms of every order up to 2^22 points with any mix of flags, tables built
// and released between calls, heap failures, any floating-point environment, buffers starting
// anywhere a float may and values of every class: results against a double-precision
// transform within the transforms' error bound, refusals and table-only calls leave the buffer
// as it was.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "fft/fft_tables.hpp"
#include "fuzz_support.hpp"
#include "orv.h"

namespace {

using orv::fuzz::Guarded;
using orv::fuzz::Input;
using Cd = std::complex<double>;

Cd unitRoot(std::size_t k, std::size_t n, int sign) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k % n) / static_cast<double>(n);
    return {std::cos(a), sign * std::sin(a)};
}

// In-place transform of a power-of-two length in double: sum_k a[k] e^(sign 2 pi i jk/n).
void referenceFft(std::vector<Cd>& a, int sign) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    std::vector<Cd> roots(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        roots[k] = unitRoot(k, n, sign);
    for (std::size_t len = 2; len <= n; len <<= 1)
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Cd t = roots[k * (n / len)] * a[i + k + len / 2];
                a[i + k + len / 2] = a[i + k] - t;
                a[i + k] += t;
            }
}

// X[j] of a CCS buffer for any j < n, by conjugate symmetry; the imaginary places of X[0] and
// X[n/2] are ignored.
Cd ccsValue(const std::vector<float>& b, std::size_t n, std::size_t j) {
    const bool mirrored = 2 * j > n;
    const std::size_t m = mirrored ? n - j : j;
    const double im = (m == 0 || 2 * m == n) ? 0.0 : b[2 * m + 1];
    const Cd v(b[2 * m], im);
    return mirrored ? std::conj(v) : v;
}

// The n + 2 floats the call should leave, in double; the places a call leaves alone keep the
// input.
std::vector<double> model(bool ccs, const std::vector<float>& b, std::size_t n, int sign,
                          double scale) {
    std::vector<double> out(b.begin(), b.end());
    if (n == 1) {  // order 0: the real transform only clears X[0]'s imaginary place
        if (!ccs) out[1] = 0.0;
        return out;
    }
    std::vector<Cd> a(n);
    for (std::size_t k = 0; k < n; ++k)
        a[k] = ccs ? ccsValue(b, n, k) : Cd(b[k], 0.0);
    referenceFft(a, sign);
    if (!ccs) {
        for (std::size_t j = 0; j <= n / 2; ++j) {
            out[2 * j] = scale * a[j].real();
            out[2 * j + 1] = (j == 0 || 2 * j == n) ? 0.0 : scale * a[j].imag();
        }
    } else {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = scale * a[k].real();
    }
    return out;
}

// Most calls stay small and fast; some reach the radix-2 passes, the super-blocks and the wide
// bit-reversal tiles of the large orders, a very few the three-pass sweeps beyond the caches
// (2^21 complex points and more); a few are out of range.
constexpr int32_t kMaxOrder = 22;
int32_t pickOrder(Input& in) {
    const uint8_t pick = in.byte();
    if (pick < 8) return in.range(-3, 40);
    if (pick < 24) return in.range(13, 20);
    if (pick < 28) return in.range(21, kMaxOrder);
    return in.range(0, 12);
}

// One table of the cache loaded or released on its own, or the whole cache released, as the
// library's other paths do: the transforms after it must not notice.
void cacheStep(Input& in) {
    const int32_t k = in.range(-1, 21);
    const bool inRange = k >= 0 && k <= 31;
    void* got = nullptr;
    switch (in.range(0, 10)) {
        case 0:
            got = orv::loadBitRevTbl(k);
            break;
        case 1:
            got = orv::loadCplxTwdTbl(k);
            break;
        case 2:
            got = orv::loadBigTwdTbl(k);
            break;
        case 3:
            got = orv::loadRealTwdTbl(k);
            break;
        case 4:
            got = orv::loadCcsTwdTbl(k);
            break;
        case 5:
            return orv::freeBitRevTbl(k);
        case 6:
            return orv::freeCplxTwdTbl(k);
        case 7:
            return orv::freeBigTwdTbl(k);
        case 8:
            return orv::freeRealTwdTbl(k);
        case 9:
            return orv::freeCcsTwdTbl(k);
        default:
            return orv::freeAllTwdTbls();
    }
    if (!inRange) FUZZ_CHECK(got == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const orv::fuzz::FpEnvScope env(in);
    const orv::fuzz::HeapFailures heap(in);
    std::size_t points = 0;  // bounds the work of one input
    for (int call = 0; call < 6 && in.left() > 0 && points <= (1u << 20); ++call) {
        if (in.byte() < 24) cacheStep(in);
        const int32_t order = pickOrder(in);
        int32_t flags = in.range(0, 31);
        // The buffers here hold up to kMaxOrder; a larger valid order may only release tables.
        if (order > kMaxOrder && order <= 31) flags |= FftFreeTables;
        const bool ccs = in.flag(), nullSamps = in.byte() == 0xFF;
        const bool wild = in.byte() < 64;
        const std::size_t lead = in.byte() % 16;
        const std::size_t n = order >= 0 && order <= kMaxOrder ? std::size_t{1} << order : 0;
        points += n;
        Guarded<float> samps(n + 2, lead);
        std::vector<float> input(n + 2);
        orv::fuzz::Stream values(in, wild);
        for (std::size_t i = 0; i < n + 2; ++i)
            samps[i] = input[i] = values.next();
        const auto before = samps.snapshot();

        orv::fuzz::beforeCall();
        (ccs ? orvsCcsFft : orvsRealFft)(nullSamps ? nullptr : samps.data(), order, flags);
        FUZZ_CHECK(samps.guardIntact());
        const bool forward = flags & FftForward, inverse = flags & FftInverse;
        const bool early =
            (flags & FftFreeTables) || ((flags & FftTablesOnly) && order >= 0 && order <= 31);
        const bool refused = !(flags & FftFreeTables) &&
                             (order < 0 || order > 31 ||
                              (!(flags & FftTablesOnly) && (nullSamps || forward == inverse)));
        // Tables that cannot be had for want of memory are reported, and nothing is written.
        if (orv::fuzz::reportCount() == 1 && orv::fuzz::lastReported() == orv::StatusOutOfMemory) {
            FUZZ_CHECK(order >= 2 && !(flags & FftFreeTables) && samps.snapshot() == before);
            continue;
        }
        FUZZ_CHECK(orv::fuzz::reportCount() == (refused ? 1 : 0));
        if (early || refused || n == 0) {
            if (!nullSamps) FUZZ_CHECK(samps.snapshot() == before);
            continue;
        }
        // Values of every class: the model follows finite sums that cannot overflow.
        double peak = 0;
        for (float v : input)
            peak = std::isfinite(v) ? std::max(peak, double{std::fabs(v)}) : HUGE_VAL;
        if (peak * static_cast<double>(n) > 1e36) continue;
        const int sign = forward ? -1 : 1;
        const double scale = inverse && !(flags & FftNoScaling) ? 1.0 / double(n) : 1.0;
        const std::vector<double> want = model(ccs, input, n, sign, scale);
        // Root-mean-square error against the size of the result, a few units of roundoff per
        // stage (twice that when rounding is directed), subnormals that FTZ or DAZ may flush,
        // and the places the call must not change exactly as they were.
        const std::size_t written = ccs ? n : n + 2;
        double err = 0, ref = 0;
        for (std::size_t i = 0; i < written; ++i) {
            err += (samps[i] - want[i]) * (samps[i] - want[i]);
            ref += want[i] * want[i];
        }
        const double rel = (env.nearest() ? 5e-7 : 1e-6) * (order + 1);
        const double flushed = env.flushes() ? 0x1p-120 * static_cast<double>(n) : 0.0;
        FUZZ_CHECK(std::sqrt(err) <= rel * std::sqrt(ref) + flushed + 1e-30);
        for (std::size_t i = written; i < n + 2; ++i)
            FUZZ_CHECK(orv::fuzz::sameFloat(samps[i], input[i]));
        if (!ccs && n > 1)
            FUZZ_CHECK(orv::fuzz::bitsOf(samps[1]) == 0 && orv::fuzz::bitsOf(samps[n + 1]) == 0);
    }
    return 0;
}
