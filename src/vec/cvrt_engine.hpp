// Constants and per-element steps of the conversions shared by every kernel version. The
// functions have internal linkage (each file compiles its own copy). The polynomials run on
// fused multiply-adds, std::fma here and vfmadd in the vector code, which round alike; every
// other step is a plain operation in the same order in both, so the versions agree bit for
// bit. Comparisons that may meet a NaN are the quiet built-ins (__builtin_isless and kin; the
// std:: wrappers are inline functions a tier file must not emit): the plain relational
// operators compile to signalling compares, which trap on a quiet NaN for a caller who
// unmasked the invalid-operation exception.
#pragma once

#include <cmath>
#include <cstring>

#include "orv.h"
#include "vec/cvrt_kernels.hpp"

namespace orv::cvrt {

// atan(u) = u + u z Q(z), z = u^2, |u| <= tan(pi/8): near-minimax fit of Q on [0, 0.17158];
// relative error of Q about 2^-48, which u z (at most 0.071 u) scales to 2^-52 of atan.
constexpr double kAtanQ[] = {0x1.74bbdc9bd8937p-6,  -0x1.6f4554e10d021p-5, 0x1.d5eb4c53c5c16p-5,
                             -0x1.105e3a71f0cd0p-4, 0x1.3b068e61396ddp-4,  -0x1.745c7f7b8c379p-4,
                             0x1.c71c6dd186305p-4,  -0x1.2492491dd42c9p-3, 0x1.9999999990a93p-3,
                             -0x1.5555555555546p-2};
// sin(r) = r + r z S(z) and cos(r) = 1 + z C(z), z = r^2, |r| <= pi/4 (fitted a little
// beyond, on [0, 1.001 (pi/4)^2]); errors of S and C below 2^-50 relative, scaled down by the
// factors z/6 and z/2 in the results.
constexpr double kSinS[] = {0x1.5e0a4fc16be59p-33,  -0x1.ae6008d114485p-26, 0x1.71de37946ed6dp-19,
                            -0x1.a01a019e820aep-13, 0x1.1111111110babp-7,   -0x1.5555555555555p-3};
constexpr double kCosC[] = {0x1.1c058aa4eca7ap-29,  -0x1.27e0f36aadca6p-22, 0x1.a019fc7759b50p-16,
                            -0x1.6c16c1691a7f8p-10, 0x1.555555555411dp-5,   -0x1.ffffffffffffap-2};

constexpr double kTanPi8 = 0x1.a827999fcef32p-2;
constexpr double kTan3Pi8 = 0x1.3504f333f9de6p+1;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kPio2 = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kPio2C1 + kPio2C2 + kPio2C3 + O(2^-117). C1 and C2 have 30 significant bits, so for
// |n| < 2^18 both n * C1 and n * C2 are exact, and x - n * C1 is exact too (both are
// multiples of 2^-29 and the difference is below 1).
constexpr double kPio2C1 = 0x1.921fb548p+0;
constexpr double kPio2C2 = -0x1.de973dc8p-31;
constexpr double kPio2C3 = -0x1.9d9cceba3f91fp-62;
// Phases from here up go through the exact reduction of reduceLargePhase.
constexpr double kSmallPhase = 0x1p18;
constexpr unsigned kPiFloatBits = 0x40490FDBu;

template <std::size_t N>
[[maybe_unused]] static inline double horner(const double (&c)[N], double z) {
    double p = c[0];
    for (std::size_t i = 1; i < N; ++i)
        p = std::fma(p, z, c[i]);
    return p;
}

[[maybe_unused]] static inline double atanSmall(double u) {
    const double z = u * u;
    return std::fma(u * z, horner(kAtanQ, z), u);
}

// atan2(im, re) for im neither zero nor NaN. One division: the ratio is chosen from the
// octant so that |u| <= tan(pi/8); a - b and a + b are exact there (a, b floats within a
// factor 2.5 of each other). Equal magnitudes, both infinite included, give exactly pi/4.
[[maybe_unused]] static inline double phaseOffAxis(double re, double im) {
    const double a = std::fabs(im), b = std::fabs(re);
    double num, den, base;
    if (a == b) {
        num = 0.0, den = 1.0, base = kPio4;
    } else if (__builtin_islessequal(a, kTanPi8 * b)) {
        num = a, den = b, base = 0.0;
    } else if (__builtin_isgreaterequal(a, kTan3Pi8 * b)) {
        num = -b, den = a, base = kPio2;
    } else {
        num = a - b, den = a + b, base = kPio4;
    }
    double t = base + atanSmall(num / den);
    if (__builtin_isless(re, 0.0)) t = kPi - t;
    return std::copysign(t, im);
}

[[maybe_unused]] static inline void toPolarOne(ComplexFloat c, float* mag, float* phase) {
    const float re = c.re, im = c.im;
    if (!__builtin_islessgreater(im, 0.0f)) {
        if (__builtin_isgreater(re, 0.0f)) {
            *mag = re;
            *phase = 0.0f;
        } else if (__builtin_isless(re, 0.0f)) {
            *mag = -re;
            float pi;
            std::memcpy(&pi, &kPiFloatBits, sizeof pi);
            *phase = pi;
        } else {
            *mag = 0.0f;
            *phase = 0.0f;
        }
        return;
    }
    const double r = re, i = im;  // the squares of floats are exact in double
    *mag = static_cast<float>(std::sqrt(r * r + i * i));
    *phase = static_cast<float>(phaseOffAxis(r, i));
}

// Quadrant q (0..3, as a double; NaN for a NaN or infinite phase) and reduced argument r.
[[maybe_unused]] static inline double reduceSmallPhase(double x, double* r) {
    const double n = std::floor(x * kTwoOverPi + 0.5);
    *r = ((x - n * kPio2C1) - n * kPio2C2) - n * kPio2C3;
    return n - 4.0 * std::floor(n * 0.25);
}

[[maybe_unused]] static inline bool isLargePhase(double x) {
    const double a = std::fabs(x);
    return __builtin_isgreaterequal(a, kSmallPhase) && __builtin_isless(a, INFINITY);
}

[[maybe_unused]] static inline void sinCosOfQuadrant(double q, double r, double* c, double* s) {
    const double z = r * r;
    const double sr = std::fma(r * z, horner(kSinS, z), r);
    const double cr = std::fma(z, horner(kCosC, z), 1.0);
    const bool odd = q == 1.0 || q == 3.0;
    const double cc = odd ? sr : cr;
    const double ss = odd ? cr : sr;
    *c = (q == 1.0 || q == 2.0) ? -cc : cc;
    *s = (q == 2.0 || q == 3.0) ? -ss : ss;
}

[[maybe_unused]] static inline void toCartOne(float mag, float phase, ComplexFloat* out) {
    const double x = phase;
    double r, c, s;
    const double q = isLargePhase(x) ? reduceLargePhase(phase, &r) : reduceSmallPhase(x, &r);
    sinCosOfQuadrant(q, r, &c, &s);
    const double m = mag;
    out->re = static_cast<float>(c * m);
    out->im = static_cast<float>(s * m);
}

}  // namespace orv::cvrt
