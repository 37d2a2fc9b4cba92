// Double-precision references for the FFT tests.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "test_support.hpp"

namespace orv::test {

using Cd = std::complex<double>;

// In-place DFT of x with exponent sign `sign` (-1 forward): an O(n^2) sum for small sizes, a
// plain recursive radix-2 FFT with directly evaluated twiddles above.
void refDft(std::vector<Cd>& x, int sign);

// CCS spectrum X[0..n/2] of a real signal, sign as above.
std::vector<Cd> refRealSpectrum(const std::vector<float>& x, int sign);

// Real signal x[k] = sum_j X[j] exp(sign*2*pi*i*j*k/n) for a CCS spectrum of n/2 + 1 values
// extended by conjugate symmetry (only the real parts of X[0] and X[n/2] used).
std::vector<double> refFromSpectrum(const std::vector<Cd>& spectrum, std::size_t n, int sign);

// sqrt(sum |a - b|^2 / sum |b|^2) over the given values.
double relRms(const float* got, const double* want, std::size_t count);

// Accuracy bound of the single-precision transforms: about twice the unit roundoff per
// stage, log2(n) stages.
inline double rmsBound(int order) {
    return 1.2e-7 * (order < 1 ? 1 : order);
}

}  // namespace orv::test
