/*
 * Computes double-precision reference results for the FFT tests and measures how far
 * single-precision output strays from them. refDft does the transform. The two real-signal
 * functions wrap it, one by keeping the first half of a complex spectrum, the other by rebuilding
 * the full spectrum before transforming back.
 */
#include "fft_ref.hpp"

#include <cmath>
#include <numbers>
#include <random>

namespace orv::test {

namespace {

// w holds exp(sign*2*pi*i*k/N) for the top size N; a sub-transform of n points reads it
// with stride N/n (= stride here).
void fftRec(const Cd* x, std::size_t n, std::size_t stride, Cd* out, const Cd* w) {
    if (n == 1) {
        out[0] = x[0];
        return;
    }
    // Even-indexed inputs go to the first half of out and odd-indexed ones to the second. x is
    // only read, so out must not overlap it.
    fftRec(x, n / 2, 2 * stride, out, w);
    fftRec(x + stride, n / 2, 2 * stride, out + n / 2, w);
    for (std::size_t k = 0; k < n / 2; ++k) {
        // Both values are taken before out[k] is overwritten, since the difference needs the old
        // one.
        const Cd a = out[k], b = w[k * stride] * out[k + n / 2];
        out[k] = a + b;
        out[k + n / 2] = a - b;
    }
}

}  // namespace

void refDft(std::vector<Cd>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<Cd> out(n);
    if (n <= 512) {
        for (std::size_t k = 0; k < n; ++k) {
            Cd acc = 0;
            for (std::size_t j = 0; j < n; ++j) {
                // Whole turns are dropped to keep the angle small and accurate: for n=8, j=5, k=7,
                // 35 becomes 3.
                const std::size_t m = (j * k) % n;
                acc += x[j] * std::polar(1.0, sign * 2 * std::numbers::pi * double(m) / double(n));
            }
            out[k] = acc;
        }
    } else {
        std::vector<Cd> w(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k) {
            w[k] = std::polar(1.0, sign * 2 * std::numbers::pi * double(k) / double(n));
        }
        fftRec(x.data(), n, 1, out.data(), w.data());
    }
    x.swap(out);
}

std::vector<Cd> refRealSpectrum(const std::vector<float>& x, int sign) {
    std::vector<Cd> z(x.begin(), x.end());
    refDft(z, sign);
    z.resize(x.size() / 2 + 1);
    return z;
}

std::vector<double> refFromSpectrum(const std::vector<Cd>& spectrum, std::size_t n, int sign) {
    std::vector<Cd> full(n);
    for (std::size_t j = 0; j <= n / 2 && j < n; ++j)
        full[j] = spectrum[j];
    full[0] = spectrum[0].real();
    if (n >= 2) full[n / 2] = spectrum[n / 2].real();
    // The upper half mirrors the lower: for n=8, full[5] is the conjugate of spectrum[3].
    for (std::size_t j = n / 2 + 1; j < n; ++j)
        full[j] = std::conj(spectrum[n - j]);
    refDft(full, sign);
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = full[k].real();
    return out;
}

double relRms(const float* got, const double* want, std::size_t count) {
    double err = 0, ref = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = double{got[i]} - want[i];
        err += d * d;
        ref += want[i] * want[i];
    }
    return std::sqrt(err / ref);
}

}  // namespace orv::test
