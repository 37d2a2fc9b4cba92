// The real FFT in C++: a tone's spectrum through the std::complex<float> view, and back.
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <orv.hpp>

int main() {
    const std::size_t n = 1024;
    orv::RealFft fft(n);  // builds the tables of this size now
    std::vector<float> x(n);
    const double pi = 3.14159265358979323846;
    for (std::size_t k = 0; k < n; ++k)
        x[k] = static_cast<float>(std::cos(2 * pi * 50 * static_cast<double>(k) / n));

    // Out of place: n samples in, n/2 + 1 complex values out.
    std::vector<std::complex<float>> spectrum(fft.spectrum_size());
    fft.forward(x, spectrum);
    std::size_t peak = 0;
    for (std::size_t j = 1; j < spectrum.size(); ++j)
        if (std::abs(spectrum[j]) > std::abs(spectrum[peak])) peak = j;
    bool bad = peak != 50 || std::fabs(std::abs(spectrum[peak]) - n / 2.0f) > 1e-2f;
    std::printf("peak at bin %zu, magnitude %.3f (n/2 = %zu)\n", peak,
                static_cast<double>(std::abs(spectrum[peak])), n / 2);

    // In place over n + 2 floats, the same spectrum seen as complex values without a cast.
    std::vector<float> buf(fft.buffer_size());
    std::copy(x.begin(), x.end(), buf.begin());
    fft.forward(buf);
    bad |= fft.spectrum(buf)[50] != spectrum[50];
    fft.inverse(buf);  // scaled by 1/n
    // A comparison rather than std::fmax: GCC 12 for aarch64 crashes vectorising an fmax
    // reduction over floats widened to double. Written this way a NaN also counts as an error.
    double err = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = std::fabs(static_cast<double>(buf[k] - x[k]));
        if (!(d <= err)) err = d;
    }
    bad |= !(err <= 1e-5);
    std::printf("round trip max error %.2e\n", err);

    try {
        orv::RealFft odd(1000);
        bad = true;
    } catch (const orv::Error& e) {
        std::printf("refused: %s\n", e.what());
    }
    return bad ? 1 : 0;
}
