#include <cstdint>

#include "frame/dispatch.hpp"
#include "vec/cvrt_engine.hpp"
#include "vec/cvrt_kernels.hpp"

namespace orv {

namespace {

// Bits of 2/pi after the binary point, most significant first, behind one zero word so that a
// window may start up to 32 bits before the point.
constexpr uint32_t kTwoOverPiBits[] = {0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1,
                                       0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB,
                                       0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA};

void toPolarScalar(const ComplexFloat* src, float* mag, float* phase, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        cvrt::toPolarOne(src[i], &mag[i], &phase[i]);
}

void toCartScalar(const float* mag, const float* phase, ComplexFloat* dst, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        cvrt::toCartOne(mag[i], phase[i], &dst[i]);
}

}  // namespace

// |x| = M 2^E with M < 2^24. With b_i the bits of 2/pi (b_1 first), x 2/pi mod 4 needs only
// the bits i >= E - 1 (earlier ones weigh a multiple of 4), and 128 of them take it to
// 2^-102. Taking those bits as an integer W with b_(E-1) worth 2^127, x 2/pi = M W 2^-126
// (mod 4): the low 128 bits of the product M W, computed exactly in 32-bit limbs.
double reduceLargePhase(float x, double* r) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t mant = (bits & 0x7FFFFFu) | 0x800000u;
    const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127 - 23;
    // Bit b_i sits at position i + 31 of the table; the window starts at i = e - 1.
    const int start = e + 30;
    const int word = start / 32, shift = start % 32;
    uint32_t w[4];  // w[0] most significant
    for (int j = 0; j < 4; ++j) {
        const uint64_t pair =
            (static_cast<uint64_t>(kTwoOverPiBits[word + j]) << 32) | kTwoOverPiBits[word + j + 1];
        w[j] = static_cast<uint32_t>(pair >> (32 - shift));
    }
    uint32_t p[4];
    uint64_t carry = 0;
    for (int j = 3; j >= 0; --j) {
        const uint64_t t = static_cast<uint64_t>(mant) * w[j] + carry;
        p[j] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    // Round to the nearest quadrant: add one half (2^125) and split off the top two bits.
    uint64_t hi = (static_cast<uint64_t>(p[0]) << 32) | p[1];
    uint64_t lo = (static_cast<uint64_t>(p[2]) << 32) | p[3];
    hi += 1ull << 61;
    const uint32_t quadrant = static_cast<uint32_t>(hi >> 62);
    // The remaining 126 bits minus one half: the fraction f in [-1/2, 1/2) in units of 2^-126.
    hi = (hi & ((1ull << 62) - 1)) - (1ull << 61);
    const bool negative = static_cast<int64_t>(hi) < 0;
    if (negative) {  // two's-complement negation of the 128-bit value
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    // Normalise so the top bit is set and convert the top 64 bits (the rest is below 2^-63
    // relative): f is good to one rounding however many leading bits cancelled.
    int lead = 0;
    if (hi == 0) {
        hi = lo;
        lo = 0;
        lead = 64;
    }
    int z = 0;
    while (z < 63 && !(hi >> (63 - z) & 1))
        ++z;
    if (z) {
        hi = (hi << z) | (lo >> (64 - z));
    }
    lead += z;
    double f = std::ldexp(static_cast<double>(hi), -62 - lead);
    if (negative) f = -f;
    uint32_t q = quadrant;
    if (bits & 0x80000000u) {
        f = -f;
        q = (4 - q) & 3;
    }
    *r = f * cvrt::kPio2 + f * cvrt::kPio2Lo;
    return static_cast<double>(q);
}

const CvrtKernels scalar::kCvrt = {toPolarScalar, toCartScalar};

const CvrtKernels& cvrtKernels() noexcept {
    return pickKernels<CvrtKernels>();
}

}  // namespace orv
