// Real and CCS transforms of the smaller orders with any mix of flags, tables built and
// released between calls: results against a double-precision DFT within the transforms' error
// bound, refusals and table-only calls leave the buffer as it was.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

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
    if (!ccs) {
        for (std::size_t j = 0; j <= n / 2; ++j) {
            Cd acc = 0;
            for (std::size_t k = 0; k < n; ++k)
                acc += double{b[k]} * unitRoot(j * k, n, sign);
            out[2 * j] = scale * acc.real();
            out[2 * j + 1] = (j == 0 || 2 * j == n) ? 0.0 : scale * acc.imag();
        }
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            Cd acc = 0;
            for (std::size_t j = 0; j < n; ++j)
                acc += ccsValue(b, n, j) * unitRoot(j * k, n, sign);
            out[k] = scale * acc.real();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    for (int call = 0; call < 6 && in.left() > 0; ++call) {
        const uint8_t pick = in.byte();
        const int32_t order = pick < 8 ? in.range(-3, 40) : in.range(0, 10);
        int32_t flags = in.range(0, 31);
        // The buffers here hold up to order 10; a larger valid order may only release tables.
        if (order > 10 && order <= 31) flags |= FftFreeTables;
        const bool ccs = in.flag(), nullSamps = in.byte() == 0xFF;
        const std::size_t n = order >= 0 && order <= 10 ? std::size_t{1} << order : 0;
        Guarded<float> samps(n + 2);
        std::vector<float> input(n + 2);
        for (std::size_t i = 0; i < n + 2; ++i)
            samps[i] = input[i] = in.unit();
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
        FUZZ_CHECK(orv::fuzz::reportCount() == (refused ? 1 : 0));
        if (early || refused || n == 0) {
            if (!nullSamps) FUZZ_CHECK(samps.snapshot() == before);
            continue;
        }
        const int sign = forward ? -1 : 1;
        const double scale = inverse && !(flags & FftNoScaling) ? 1.0 / double(n) : 1.0;
        const std::vector<double> want = model(ccs, input, n, sign, scale);
        // Root-mean-square error against the size of the result, a few units of roundoff per
        // stage, and the places the call must not change exactly as they were.
        const std::size_t written = ccs ? n : n + 2;
        double err = 0, ref = 0;
        for (std::size_t i = 0; i < written; ++i) {
            err += (samps[i] - want[i]) * (samps[i] - want[i]);
            ref += want[i] * want[i];
        }
        FUZZ_CHECK(std::sqrt(err) <= 5e-7 * (order + 1) * std::sqrt(ref) + 1e-30);
        for (std::size_t i = written; i < n + 2; ++i)
            FUZZ_CHECK(samps[i] == input[i]);
        if (!ccs && n > 1)
            FUZZ_CHECK(orv::fuzz::bitsOf(samps[1]) == 0 && orv::fuzz::bitsOf(samps[n + 1]) == 0);
    }
    return 0;
}
