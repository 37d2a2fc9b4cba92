// NEON logarithm: the block path's groups of four, two groups at a time. Register c holds
// lane 4 - c of both groups, so a group's arithmetic maps onto register arithmetic unchanged,
// operation for operation (no fused multiply-add), and one division serves both groups, each
// lane still taking the one division of its own group.

#include <arm_neon.h>

#include "vec/ln_engine.hpp"
#include "vec/ln_kernels.hpp"

namespace orv::neon {

namespace {

using f64 = float64x2_t;

// 1022 << 52 | kSplit << 32: the pattern of 0.7071065902709961, the bottom of m's range.
constexpr int64_t kSplitLow = (int64_t{1022} << 52) | (int64_t{ln::kSplit} << 32);

// The decomposition as one subtraction: with L the pattern of 0.7071065902709961, x - L has
// k in its top bits and m - L in the rest, because the fraction of x is at or above that of
// L exactly when its top 20 bits are at or above the split (L's low 32 bits are zero); a
// fraction below it borrows from the exponent, which is the k - 1 / doubled-m case. The
// values equal those of the field-by-field decomposition bit for bit. Lanes whose element is
// not ordinary get the placeholder mantissa and k = 0.
void decompose2(f64 d, f64* m, f64* k) {
    const int64x2_t b = vreinterpretq_s64_f64(d);
    const int64x2_t t = vsubq_s64(b, vdupq_n_s64(kSplitLow));
    const int64x2_t mb =
        vaddq_s64(vandq_s64(t, vdupq_n_s64(0x000FFFFFFFFFFFFFll)), vdupq_n_s64(kSplitLow));
    // Positive, finite and non-zero: as a pattern, above zero and below infinity's.
    const uint64x2_t ord =
        vandq_u64(vcgtzq_s64(b), vcltq_s64(b, vdupq_n_s64(0x7FF0000000000000ll)));
    *m = vbslq_f64(ord, vreinterpretq_f64_s64(mb), vdupq_n_f64(ln::kPlaceholderM));
    *k = vreinterpretq_f64_u64(
        vandq_u64(ord, vreinterpretq_u64_f64(vcvtq_f64_s64(vshrq_n_s64(t, 52)))));
}

// y = s' P(s^2) + k ln 2 with s' = s rounded to float (lanePoly).
f64 lanePoly2(f64 m, f64 k, f64 recip) {
    const f64 s = vmulq_f64(vsubq_f64(m, vdupq_n_f64(1.0)), recip);
    const f64 z = vmulq_f64(s, s);
    f64 p = vaddq_f64(vmulq_f64(vdupq_n_f64(ln::kC9), z), vdupq_n_f64(ln::kC7));
    p = vaddq_f64(vmulq_f64(p, z), vdupq_n_f64(ln::kC5));
    p = vaddq_f64(vmulq_f64(p, z), vdupq_n_f64(ln::kC3));
    p = vaddq_f64(vmulq_f64(p, z), vdupq_n_f64(ln::kC1));
    const f64 sRounded = vcvt_f64_f32(vcvt_f32_f64(s));
    return vaddq_f64(vmulq_f64(sRounded, p), vmulq_f64(k, vdupq_n_f64(ln::kLn2)));
}

// Positive, finite, non-zero floats (the ones with a computed result).
uint32x4_t ordinary4(float32x4_t x) {
    const int32x4_t u = vreinterpretq_s32_f32(x);
    return vandq_u32(vcgtzq_s32(u), vcltq_s32(u, vdupq_n_s32(0x7F800000)));
}

// Fixed results of four elements (specialResult).
float32x4_t specials4(float32x4_t x) {
    const uint32x4_t u = vreinterpretq_u32_f32(x);
    const uint32x4_t a = vandq_u32(u, vdupq_n_u32(0x7FFFFFFFu));
    const uint32x4_t expAll = vdupq_n_u32(0x7F800000u);
    uint32x4_t r = expAll;  // +infinity, the only other case
    r = vbslq_u32(vcltzq_s32(vreinterpretq_s32_u32(u)), vdupq_n_u32(ln::kNegResult), r);
    r = vbslq_u32(vceqzq_u32(a), vdupq_n_u32(0xFF800000u), r);
    r = vbslq_u32(vcgtq_u32(a, expAll), vorrq_u32(u, vdupq_n_u32(0x00400000u)), r);
    return vreinterpretq_f32_u32(r);
}

// Elements base .. base + 7: the groups with top indices base + 3 and base + 7. Both are
// read before either is written, so dst may be src.
void groupPair(const float* src, float* dst, std::ptrdiff_t base) {
    const float32x4_t lo = vld1q_f32(src + base), hi = vld1q_f32(src + base + 4);
    const f64 d0 = vcvt_f64_f32(vget_low_f32(lo)), d1 = vcvt_high_f64_f32(lo);
    const f64 d2 = vcvt_f64_f32(vget_low_f32(hi)), d3 = vcvt_high_f64_f32(hi);
    // x[c] = elements base + c and base + 4 + c: lane 4 - c of the two groups.
    const f64 x[4] = {vzip1q_f64(d0, d2), vzip2q_f64(d0, d2), vzip1q_f64(d1, d3),
                      vzip2q_f64(d1, d3)};
    f64 m[4], k[4], w[4];
    for (int c = 0; c < 4; ++c) {
        decompose2(x[c], &m[c], &k[c]);
        w[c] = vaddq_f64(m[c], vdupq_n_f64(1.0));
    }
    // In the element code's lane numbering w[l] is w[3 - l] here: p = w1 * w0, q = w2 * w3.
    const f64 p = vmulq_f64(w[2], w[3]);
    const f64 q = vmulq_f64(w[1], w[0]);
    const f64 r = vdivq_f64(vdupq_n_f64(1.0), vmulq_f64(p, q));
    const f64 qr = vmulq_f64(q, r), pr = vmulq_f64(p, r);
    const f64 y0 = lanePoly2(m[0], k[0], vmulq_f64(w[1], pr));
    const f64 y1 = lanePoly2(m[1], k[1], vmulq_f64(w[0], pr));
    const f64 y2 = lanePoly2(m[2], k[2], vmulq_f64(w[3], qr));
    const f64 y3 = lanePoly2(m[3], k[3], vmulq_f64(w[2], qr));
    float32x4_t outLo = vcvt_high_f32_f64(vcvt_f32_f64(vzip1q_f64(y0, y1)), vzip1q_f64(y2, y3));
    float32x4_t outHi = vcvt_high_f32_f64(vcvt_f32_f64(vzip2q_f64(y0, y1)), vzip2q_f64(y2, y3));
    const uint32x4_t ordLo = ordinary4(lo), ordHi = ordinary4(hi);
    if (vminvq_u32(vandq_u32(ordLo, ordHi)) == 0) {
        outLo = vbslq_f32(ordLo, outLo, specials4(lo));
        outHi = vbslq_f32(ordHi, outHi, specials4(hi));
    }
    vst1q_f32(dst + base, outLo);
    vst1q_f32(dst + base + 4, outHi);
}

void lnNeon(const float* src, float* dst, std::ptrdiff_t n) {
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t i = n - 1;
    for (; i - 7 >= r; i -= 8)
        groupPair(src, dst, i - 7);
    for (; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLn = {lnNeon};

}  // namespace orv::neon
