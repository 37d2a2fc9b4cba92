#include "design.hpp"

#include <cmath>
#include <complex>

namespace demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0; the series converges quickly for the
// arguments a Kaiser window needs (beta below about 15).
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

std::complex<double> unitDelay(double freqHz, double rateHz) {
    return std::polar(1.0, -2.0 * kPi * freqHz / rateHz);
}

}  // namespace

FirDesign kaiserLowPass(double cutoffHz, double transitionHz, double attenuationDb, double rateHz,
                        double gain) {
    const double a = attenuationDb;
    double beta = 0.0;
    if (a > 50.0)
        beta = 0.1102 * (a - 8.7);
    else if (a >= 21.0)
        beta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    // An odd length keeps the delay a whole number of samples.
    const double width = 2.0 * kPi * transitionHz / rateHz;
    int span = static_cast<int>(std::ceil((a - 7.95) / (2.285 * width)));
    if (span % 2) ++span;
    const int len = span + 1;

    std::vector<double> h(len);
    const double fc = cutoffHz / rateHz;
    double sum = 0.0;
    for (int i = 0; i < len; ++i) {
        const double t = i - span / 2.0;
        const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * t) / (kPi * t);
        const double r = 2.0 * i / span - 1.0;
        h[i] = sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
        sum += h[i];
    }
    FirDesign d{std::vector<float>(len), beta};
    for (int i = 0; i < len; ++i)
        d.taps[i] = static_cast<float>(h[i] * gain / sum);
    return d;
}

std::vector<float> butterworthLowPass(int order, double cutoffHz, double rateHz) {
    // Analogue prototype: conjugate pole pairs at angles (2k + 1) pi / (2 order) from the
    // imaginary axis, each pair a section s^2 + 2 sin(angle) s + 1. With K = tan(pi fc / fs) the
    // bilinear transform maps the section to K^2 (1 + z^-1)^2 over the polynomial below.
    const double k = std::tan(kPi * cutoffHz / rateHz);
    std::vector<float> c;
    for (int i = 0; i < order / 2; ++i) {
        const double damp = 2.0 * std::sin(kPi * (2 * i + 1) / (2.0 * order));
        const double a0 = 1.0 + damp * k + k * k;
        const double a1 = 2.0 * (k * k - 1.0);
        const double a2 = 1.0 - damp * k + k * k;
        // Normalising by a0 here keeps every coefficient near 1 in single precision.
        const double g = k * k / a0;
        const double sec[6] = {g, 2.0 * g, g, 1.0, a1 / a0, a2 / a0};
        for (double v : sec)
            c.push_back(static_cast<float>(v));
    }
    return c;
}

double firGainDb(const std::vector<float>& taps, double freqHz, double rateHz) {
    // Deep in the stopband the sum cancels to 1e-4 of its terms, so each power of z is taken
    // directly rather than by repeated multiplication.
    const double w = 2.0 * kPi * freqHz / rateHz;
    std::complex<double> h = 0.0;
    for (size_t k = 0; k < taps.size(); ++k)
        h += static_cast<double>(taps[k]) * std::polar(1.0, -w * static_cast<double>(k));
    return 20.0 * std::log10(std::abs(h));
}

double biquadGainDb(const std::vector<float>& sections, double freqHz, double rateHz) {
    const std::complex<double> z1 = unitDelay(freqHz, rateHz), z2 = z1 * z1;
    double db = 0.0;
    for (size_t s = 0; s + 6 <= sections.size(); s += 6) {
        const float* c = &sections[s];
        const std::complex<double> num = double(c[0]) + double(c[1]) * z1 + double(c[2]) * z2;
        const std::complex<double> den = double(c[3]) + double(c[4]) * z1 + double(c[5]) * z2;
        db += 20.0 * std::log10(std::abs(num / den));
    }
    return db;
}

}  // namespace demo
