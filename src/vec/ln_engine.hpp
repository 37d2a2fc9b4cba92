// Constants and per-element steps of the logarithm shared by every kernel version. All
// functions here have internal linkage, so each tier's file gets its own copy and no code
// built for one tier can stand in for another's or the baseline one at link time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orv::ln {

// 2 artanh(s) = c1 s + c3 s^3 + ... + c9 s^9 on |s| < 0.1716 (fitted, close to 2/(2j+1)).
constexpr double kC1 = 2.000000000046727;
constexpr double kC3 = 0.666666635059382;
constexpr double kC5 = 0.4000059794795;
constexpr double kC7 = 0.28525381498;
constexpr double kC9 = 0.2376245609;
constexpr double kLn2 = 0.6931471805599453;
// Top 20 fraction bits of 1.4142131805419922, just below sqrt(2): mantissas at or above it
// are halved so that m stays in [sqrt(2)/2, sqrt(2)) and |s| small.
constexpr uint32_t kSplit = 0x6A09E;
// Stand-in mantissa of a lane whose element has a fixed result. It still enters the one
// division the group shares, so it is part of every other lane's bits: the largest double
// below 1 keeps w = m + 1 near 2, like an ordinary lane's.
constexpr double kPlaceholderM = 0x1.fffffffffffffp-1;

constexpr uint32_t kNegResult = 0xFFC00000u;

[[maybe_unused]] static inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

[[maybe_unused]] static inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Positive, finite and non-zero: the elements whose result is computed.
[[maybe_unused]] static inline bool isOrdinary(float x) {
    const int32_t b = static_cast<int32_t>(bitsOf(x));
    return b > 0 && b < 0x7F800000;
}

// The fixed result of a non-ordinary element. Both zeros give -infinity, like a direct
// logarithm; a NaN keeps its sign and payload and is made quiet.
[[maybe_unused]] static inline float specialResult(float x) {
    const uint32_t u = bitsOf(x);
    const uint32_t a = u & 0x7FFFFFFFu;
    if (a > 0x7F800000u) return floatOf(u | 0x00400000u);
    if (a == 0) return -INFINITY;
    if (u & 0x80000000u) return floatOf(kNegResult);
    return INFINITY;
}

// x = m * 2^k with m in [0.7071065902709961, 1.4142131805419922); exact.
[[maybe_unused]] static inline void decompose(float x, double* m, double* k) {
    const double d = x;
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    const int32_t e = static_cast<int32_t>(b >> 52);
    const uint32_t f = static_cast<uint32_t>(b >> 32) & 0xFFFFFu;
    const int32_t bias = f < kSplit ? 1023 : 1022;
    b = (b & 0x000FFFFFFFFFFFFFull) | (static_cast<uint64_t>(bias) << 52);
    std::memcpy(m, &b, sizeof b);
    *k = e - bias;
}

// One lane of the block path once its reciprocal of m + 1 is known.
[[maybe_unused]] static inline double lanePoly(double m, double k, double recip) {
    const double s = (m - 1.0) * recip;
    const double z = s * s;
    const double p = (((kC9 * z + kC7) * z + kC5) * z + kC3) * z + kC1;
    const double sRounded = static_cast<float>(s);
    return sRounded * p + k * kLn2;
}

// One group of the block path: indices i, i - 1, i - 2, i - 3 (lanes 1 to 4). All four are
// read before any is written, so dst may be src.
[[maybe_unused]] static inline void blockGroup(const float* src, float* dst, std::ptrdiff_t i) {
    float x[4];
    double m[4], k[4], w[4];
    for (int l = 0; l < 4; ++l)
        x[l] = src[i - l];
    for (int l = 0; l < 4; ++l) {
        if (isOrdinary(x[l])) {
            decompose(x[l], &m[l], &k[l]);
        } else {
            m[l] = kPlaceholderM;
            k[l] = 0.0;
        }
        w[l] = m[l] + 1.0;
    }
    const double p = w[1] * w[0];
    const double q = w[2] * w[3];
    const double r = 1.0 / (p * q);
    const double qr = q * r;
    const double pr = p * r;
    const double recip[4] = {w[1] * qr, w[0] * qr, w[3] * pr, w[2] * pr};
    for (int l = 0; l < 4; ++l) {
        const float y = static_cast<float>(lanePoly(m[l], k[l], recip[l]));
        dst[i - l] = isOrdinary(x[l]) ? y : specialResult(x[l]);
    }
}

// The few elements the groups leave over: the logarithm taken directly, as ln 2 * log2 x.
[[maybe_unused]] static inline float shortPath(float x) {
    if (!isOrdinary(x)) return specialResult(x);
    return static_cast<float>(kLn2 * std::log2(static_cast<double>(x)));
}

// Elements r - 1 down to 0, where r = n mod 4 for n >= 4 and r = n otherwise.
[[maybe_unused]] static inline void shortTail(const float* src, float* dst, std::ptrdiff_t r) {
    for (std::ptrdiff_t i = r - 1; i >= 0; --i)
        dst[i] = shortPath(src[i]);
}

[[maybe_unused]] static inline std::ptrdiff_t shortCount(std::ptrdiff_t n) {
    return n <= 3 ? n : n % 4;
}

}  // namespace orv::ln
