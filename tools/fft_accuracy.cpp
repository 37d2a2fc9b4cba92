// FFT accuracy for the benchmark report: relative RMS error of orvsRealFft (forward) and
// orvsCcsFft (inverse) against a double-precision transform of the same single-precision input,
// order by order, beside FFTW's single-precision transforms of the same input when FFTW is
// built in (ORV_HAVE_FFTW). Prints one markdown table.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "orv.h"

#ifdef ORV_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using cd = std::complex<double>;

// Iterative radix-2 transform in double, every twiddle computed directly from its angle: its own
// error (about 1e-16 log2 n) is far below the single-precision errors it measures.
void referenceFft(std::vector<cd>& a, int sign) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::vector<cd> w(len / 2);
        for (size_t k = 0; k < len / 2; ++k)
            w[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k) /
                                       static_cast<double>(len));
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const cd u = a[i + k], v = a[i + k + len / 2] * w[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// Relative RMS distance of n values (float pairs or floats) from the reference.
template <class Get>
double relRms(size_t n, Get diffAndRef) {
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < n; ++i) {
        auto [d, r] = diffAndRef(i);
        err += d;
        ref += r;
    }
    return std::sqrt(err / ref);
}

uint64_t rngState = 0x2545F4914F6CDD1Dull;
float uniform() {  // xorshift64*, in [-1, 1)
    rngState ^= rngState >> 12;
    rngState ^= rngState << 25;
    rngState ^= rngState >> 27;
    const uint64_t r = rngState * 0x2545F4914F6CDD1Dull;
    return static_cast<float>(static_cast<double>(r >> 40) / 8388608.0 - 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int maxOrder = argc > 1 ? std::atoi(argv[1]) : 20;
#ifdef ORV_HAVE_FFTW
    std::printf("| order | n | orv forward | FFTW forward | orv inverse | FFTW inverse |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
#else
    std::printf("| order | n | orv forward | orv inverse |\n|---:|---:|---:|---:|\n");
#endif
    for (int order = 1; order <= maxOrder; ++order) {
        const size_t n = size_t{1} << order, bins = n / 2 + 1;
        std::vector<float> x(n);
        for (float& v : x)
            v = uniform();

        // Forward: the same float signal through each transform, against the double one.
        std::vector<cd> ref(x.begin(), x.end());
        referenceFft(ref, -1);
        std::vector<float> buf(x);
        buf.resize(n + 2);
        orvsRealFft(buf.data(), order, FftForward);
        const double orvFwd = relRms(bins, [&](size_t j) {
            return std::pair{std::norm(cd(buf[2 * j], buf[2 * j + 1]) - ref[j]), std::norm(ref[j])};
        });

        // Inverse: a single-precision CCS spectrum back to samples (scaled by 1/n).
        std::vector<float> ccs(n + 2);
        for (size_t j = 0; j < bins; ++j) {
            ccs[2 * j] = static_cast<float>(ref[j].real());
            ccs[2 * j + 1] = (j == 0 || j == n / 2) ? 0.0f : static_cast<float>(ref[j].imag());
        }
        std::vector<cd> full(n);
        for (size_t j = 0; j < bins; ++j) {
            full[j] = cd(ccs[2 * j], ccs[2 * j + 1]);
            if (j > 0 && j < n / 2) full[n - j] = std::conj(full[j]);
        }
        referenceFft(full, +1);
        std::vector<float> ibuf(ccs);
        orvsCcsFft(ibuf.data(), order, FftInverse);
        auto invErr = [&](const float* y, double scale) {
            return relRms(n, [&](size_t k) {
                const double r = full[k].real() / static_cast<double>(n);
                const double d = y[k] * scale - r;
                return std::pair{d * d, r * r};
            });
        };
        const double orvInv = invErr(ibuf.data(), 1.0);
        orvsRealFft(nullptr, order, FftFreeTables);
        orvsCcsFft(nullptr, order, FftFreeTables);

#ifdef ORV_HAVE_FFTW
        const int ni = static_cast<int>(n);
        float* in = fftwf_alloc_real(n + 2);
        fftwf_complex* out = fftwf_alloc_complex(bins);
        fftwf_plan fwd = fftwf_plan_dft_r2c_1d(ni, in, out, FFTW_ESTIMATE);
        for (size_t i = 0; i < n; ++i)
            in[i] = x[i];
        fftwf_execute(fwd);
        const double fftwFwd = relRms(bins, [&](size_t j) {
            return std::pair{std::norm(cd(out[j][0], out[j][1]) - ref[j]), std::norm(ref[j])};
        });
        fftwf_plan inv = fftwf_plan_dft_c2r_1d(ni, out, in, FFTW_ESTIMATE);
        for (size_t j = 0; j < bins; ++j) {  // c2r overwrites its input: load it after planning
            out[j][0] = ccs[2 * j];
            out[j][1] = ccs[2 * j + 1];
        }
        fftwf_execute(inv);
        // FFTW leaves the inverse unscaled; scale in float, as a host would.
        for (size_t i = 0; i < n; ++i)
            in[i] *= 1.0f / static_cast<float>(n);
        const double fftwInv = invErr(in, 1.0);
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(inv);
        fftwf_free(in);
        fftwf_free(out);
        std::printf("| %d | %zu | %.2e | %.2e | %.2e | %.2e |\n", order, n, orvFwd, fftwFwd, orvInv,
                    fftwInv);
#else
        std::printf("| %d | %zu | %.2e | %.2e |\n", order, n, orvFwd, orvInv);
#endif
    }
    return 0;
}
