// NEON Cartesian-polar conversions: four elements as two registers of doubles, over the
// shared arithmetic of vec/cvrt_impl.hpp; this file holds the structure loads and stores, the
// real axis on the floats' patterns and the quadrant.
//
// NEON's ordered comparisons (FCMGE, FCMGT) signal on a quiet NaN, where the element code's
// are quiet. Sign and range tests are therefore made on the bit patterns as integers (here
// and in the lane layer's comparisons), and the only floating-point comparison left is the
// equality one (FCMEQ), which is quiet.

#include <arm_neon.h>

#include "frame/lanes/lanes_neon.hpp"
#include "vec/cvrt_engine.hpp"
#include "vec/cvrt_impl.hpp"
#include "vec/cvrt_kernels.hpp"

namespace orv::neon {

namespace {

using f64 = float64x2_t;
using u64 = uint64x2_t;
using Cvrt = CvrtImpl<F64>;

// Four elements: re and im as floats, deinterleaved.
void polar4(float32x4_t re, float32x4_t im, float* mag, float* phase) {
    const uint32x4_t reBits = vreinterpretq_u32_f32(re), imBits = vreinterpretq_u32_f32(im);
    const uint32x4_t absMask = vdupq_n_u32(0x7FFFFFFFu), infBits = vdupq_n_u32(0x7F800000u);
    // re non-zero and not NaN; negative with the sign bit.
    const uint32x4_t reAbs = vandq_u32(reBits, absMask);
    const uint32x4_t reSome = vcltq_u32(vsubq_u32(reAbs, vdupq_n_u32(1)), infBits);
    const uint32x4_t reNeg =
        vandq_u32(reSome, vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(reBits), 31)));
    // The real axis: im zero or NaN.
    const uint32x4_t imAbs = vandq_u32(imBits, absMask);
    const uint32x4_t axis = vorrq_u32(vceqzq_u32(imAbs), vcgtq_u32(imAbs, infBits));

    const f64 r0 = F64::widenLow(re), r1 = F64::widenHigh(re);
    const f64 i0 = F64::widenLow(im), i1 = F64::widenHigh(im);
    float32x4_t m = F64::narrow2(Cvrt::magnitude(r0, i0), Cvrt::magnitude(r1, i1));
    float32x4_t p = F64::narrow2(Cvrt::phase(r0, i0), Cvrt::phase(r1, i1));

    const float32x4_t axisMag = vreinterpretq_f32_u32(vandq_u32(reAbs, reSome));
    const float32x4_t axisPhase =
        vreinterpretq_f32_u32(vandq_u32(reNeg, vdupq_n_u32(cvrt::kPiFloatBits)));
    m = vbslq_f32(axis, axisMag, m);
    p = vbslq_f32(axis, axisPhase, p);
    vst1q_f32(mag, m);
    vst1q_f32(phase, p);
}

void toPolarNeon(const ComplexFloat* src, float* mag, float* phase, std::ptrdiff_t n) {
    const float* s = reinterpret_cast<const float*>(src);
    std::ptrdiff_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const float32x4x2_t c = vld2q_f32(s + 2 * k);
        polar4(c.val[0], c.val[1], mag + k, phase + k);
    }
    for (; k < n; ++k)
        cvrt::toPolarOne(src[k], &mag[k], &phase[k]);
}

// Quadrant q (0..3 as a double, NaN for a NaN or infinite phase) and reduced phase r of two
// lanes (reduceSmallPhase); lanes with 2^18 <= |phase| < infinity are redone by the caller.
void reduce2(f64 x, f64* q, f64* r) {
    const f64 n = Cvrt::reduce(x, r);
    *q = vsubq_f64(n, vmulq_f64(vdupq_n_f64(4.0), vrndmq_f64(vmulq_f64(n, vdupq_n_f64(0.25)))));
}

// cos and sin of q pi/2 + r (sinCosOfQuadrant), times the magnitudes.
void cart2(f64 q, f64 r, f64 m, f64* re, f64* im) {
    f64 srs[1], crs[1];
    Cvrt::sinCos<1>({r}, srs, crs);
    const f64 sr = srs[0], cr = crs[0];
    const u64 q1 = vceqq_f64(q, vdupq_n_f64(1.0)), q2 = vceqq_f64(q, vdupq_n_f64(2.0));
    const u64 q3 = vceqq_f64(q, vdupq_n_f64(3.0));
    const u64 odd = vorrq_u64(q1, q3);
    const f64 cc = vbslq_f64(odd, sr, cr);
    const f64 ss = vbslq_f64(odd, cr, sr);
    const f64 c = vbslq_f64(vorrq_u64(q1, q2), vnegq_f64(cc), cc);
    const f64 s = vbslq_f64(vorrq_u64(q2, q3), vnegq_f64(ss), ss);
    *re = vmulq_f64(c, m);
    *im = vmulq_f64(s, m);
}

// The exact reduction for the lanes of a pair with a large phase (rare).
[[gnu::noinline]] void largeLanes(const float* phase, uint64_t large0, uint64_t large1, f64* q,
                                  f64* r) {
    double qs[2], rs[2];
    vst1q_f64(qs, *q);
    vst1q_f64(rs, *r);
    if (large0) qs[0] = reduceLargePhase(phase[0], &rs[0]);
    if (large1) qs[1] = reduceLargePhase(phase[1], &rs[1]);
    *q = vld1q_f64(qs);
    *r = vld1q_f64(rs);
}

void cart4(const float* mag, const float* phase, float* d) {
    const float32x4_t pf = vld1q_f32(phase);
    const uint32x4_t pAbs = vandq_u32(vreinterpretq_u32_f32(pf), vdupq_n_u32(0x7FFFFFFFu));
    const uint32x4_t large = vandq_u32(vcgeq_u32(pAbs, vdupq_n_u32(0x48800000u)),  // 2^18
                                       vcltq_u32(pAbs, vdupq_n_u32(0x7F800000u)));
    f64 q0, r0, q1, r1;
    reduce2(vcvt_f64_f32(vget_low_f32(pf)), &q0, &r0);
    reduce2(vcvt_high_f64_f32(pf), &q1, &r1);
    if (vmaxvq_u32(large) != 0) {
        const uint64x2_t l0 = vmovl_u32(vget_low_u32(large)), l1 = vmovl_high_u32(large);
        largeLanes(phase, vgetq_lane_u64(l0, 0), vgetq_lane_u64(l0, 1), &q0, &r0);
        largeLanes(phase + 2, vgetq_lane_u64(l1, 0), vgetq_lane_u64(l1, 1), &q1, &r1);
    }
    const float32x4_t mf = vld1q_f32(mag);
    f64 re0, im0, re1, im1;
    cart2(q0, r0, vcvt_f64_f32(vget_low_f32(mf)), &re0, &im0);
    cart2(q1, r1, vcvt_high_f64_f32(mf), &re1, &im1);
    float32x4x2_t out;
    out.val[0] = vcvt_high_f32_f64(vcvt_f32_f64(re0), re1);
    out.val[1] = vcvt_high_f32_f64(vcvt_f32_f64(im0), im1);
    vst2q_f32(d, out);
}

void toCartNeon(const float* mag, const float* phase, ComplexFloat* dst, std::ptrdiff_t n) {
    float* d = reinterpret_cast<float*>(dst);
    std::ptrdiff_t k = 0;
    for (; k + 4 <= n; k += 4)
        cart4(mag + k, phase + k, d + 2 * k);
    for (; k < n; ++k)
        cvrt::toCartOne(mag[k], phase[k], &dst[k]);
}

}  // namespace

const CvrtKernels kCvrt = {toPolarNeon, toCartNeon};

}  // namespace orv::neon
