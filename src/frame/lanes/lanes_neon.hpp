// The NEON (Advanced SIMD, aarch64) lane layer: registers of four floats, two doubles and two
// interleaved complex floats. No masked loads: tails go through the one-lane layer (Tail).
// Like every lane layer, each operation rounds exactly as its name says and none regroups a
// sum; fma is fused and is used only where that gives the baseline's bits.
//
// Everything here has internal linkage inside orv::neon (tools/check-isolation.sh).
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "frame/lanes/lanes_common.hpp"

namespace orv::neon {
namespace {

// Four floats.
struct F32 {
    using V = float32x4_t;
    using Bits = int32x4_t;
    using Mask = uint32x4_t;
    static constexpr std::ptrdiff_t kLanes = 4;
    static constexpr std::size_t kAlign = 16;
    static constexpr bool kMaskedTails = false;
    static constexpr bool kAlignHeads = false;  // unaligned stores cost the same here

    ORV_LANE_FN V zero() { return vdupq_n_f32(0.0f); }
    ORV_LANE_FN V set1(float x) { return vdupq_n_f32(x); }
    ORV_LANE_FN V load(const float* p) { return vld1q_f32(p); }
    ORV_LANE_FN V loadu(const float* p) { return vld1q_f32(p); }
    ORV_LANE_FN void store(float* p, V v) { vst1q_f32(p, v); }
    ORV_LANE_FN void storeu(float* p, V v) { vst1q_f32(p, v); }

    ORV_LANE_FN V add(V a, V b) { return vaddq_f32(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return vsubq_f32(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return vmulq_f32(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return vfmaq_f32(c, a, b); }  // a*b + c, one rounding
    ORV_LANE_FN V sqrt(V a) { return vsqrtq_f32(a); }

    ORV_LANE_FN V abs(V a) { return vabsq_f32(a); }
    ORV_LANE_FN V flip(V v, Mask signs) {
        return vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(v), signs));
    }
    ORV_LANE_FN Bits bits(V v) { return vreinterpretq_s32_f32(v); }
    ORV_LANE_FN V fromBits(Bits b) { return vreinterpretq_f32_s32(b); }
    ORV_LANE_FN Bits set1Bits(int32_t x) { return vdupq_n_s32(x); }

    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return vcgtq_s32(a, b); }
    ORV_LANE_FN Mask ltBits(Bits a, Bits b) { return vcltq_s32(a, b); }
    ORV_LANE_FN Mask geZeroBits(Bits a) { return vcgezq_s32(a); }
    ORV_LANE_FN Mask ltZeroBits(Bits a) { return vcltzq_s32(a); }
    ORV_LANE_FN Mask ltQuiet(V a, V b) { return vcltq_f32(a, b); }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return vandq_u32(a, b); }
    ORV_LANE_FN Mask maskOr(Mask a, Mask b) { return vorrq_u32(a, b); }
    ORV_LANE_FN Mask noLanes() { return vdupq_n_u32(0); }
    ORV_LANE_FN bool any(Mask m) { return vmaxvq_u32(m) != 0; }
    ORV_LANE_FN bool all(Mask m) { return vminvq_u32(m) != 0; }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return vbslq_f32(m, b, a); }
    ORV_LANE_FN V bitOr(V a, V b) { return fromBits(vorrq_s32(bits(a), bits(b))); }
    ORV_LANE_FN Mask allLanes() { return vdupq_n_u32(~0u); }

    // Element-sweep operations with a `live` mask (every lane, on this layer). Lanes below
    // zero (negative, neither -0.0 nor NaN), from the pattern: FCMLT would raise the invalid
    // flag on a quiet NaN, where the element loop's quiet comparison raises none. The square
    // root of the lanes outside `skip`, which keep x and raise no flag; a product.
    ORV_LANE_FN Mask belowZero(Mask, V x) {
        const uint32x4_t u = vreinterpretq_u32_f32(x);
        const uint32x4_t a = vandq_u32(u, vdupq_n_u32(0x7FFFFFFFu));
        const uint32x4_t some = vcltq_u32(vsubq_u32(a, vdupq_n_u32(1)), vdupq_n_u32(0x7F800000u));
        return vandq_u32(some, vcltzq_s32(vreinterpretq_s32_u32(u)));
    }
    ORV_LANE_FN V sqrtExcept(Mask skip, Mask, V x) {
        return vbslq_f32(
            skip, x, vsqrtq_f32(vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(x), skip))));
    }
    ORV_LANE_FN V mulLive(Mask, V a, V b) { return mul(a, b); }
};

// Two doubles, and the two floats of one such register.
struct F64 {
    using V = float64x2_t;
    using Half = float32x2_t;
    using Bits = int64x2_t;  // the same lanes as signed 64-bit integers
    using Mask = uint64x2_t;
    static constexpr std::ptrdiff_t kLanes = 2;
    static constexpr std::size_t kAlign = 16;

    ORV_LANE_FN V zero() { return vdupq_n_f64(0.0); }
    ORV_LANE_FN V set1(double x) { return vdupq_n_f64(x); }
    ORV_LANE_FN V bcast(const double* p) { return vld1q_dup_f64(p); }
    ORV_LANE_FN V load(const double* p) { return vld1q_f64(p); }
    ORV_LANE_FN V loadu(const double* p) { return vld1q_f64(p); }
    ORV_LANE_FN void store(double* p, V v) { vst1q_f64(p, v); }
    ORV_LANE_FN void storeu(double* p, V v) { vst1q_f64(p, v); }
    // (a0, b0) and (a1, b1): the rows of the 2x2 transpose of rows a and b.
    ORV_LANE_FN V lows(V a, V b) { return vzip1q_f64(a, b); }
    ORV_LANE_FN V highs(V a, V b) { return vzip2q_f64(a, b); }
    // Lanes l = a[l * s].
    ORV_LANE_FN V strided(const double* a, std::ptrdiff_t s) {
        return vcombine_f64(vld1_f64(a), vld1_f64(a + s));
    }

    ORV_LANE_FN V add(V a, V b) { return vaddq_f64(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return vsubq_f64(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return vmulq_f64(a, b); }
    ORV_LANE_FN V div(V a, V b) { return vdivq_f64(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return vfmaq_f64(c, a, b); }
    // a*b + c where the product a*b is exact (a float times a float widened to double): fused
    // or not it rounds once, so it gives the bits of the baseline's separate operations.
    ORV_LANE_FN V mulAdd(V a, V b, V c) { return vfmaq_f64(c, a, b); }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return vbslq_f64(m, b, a); }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return vandq_u64(a, b); }
    ORV_LANE_FN V sqrt(V a) { return vsqrtq_f64(a); }
    ORV_LANE_FN V floor(V a) { return vrndmq_f64(a); }
    ORV_LANE_FN V abs(V a) { return vabsq_f64(a); }
    ORV_LANE_FN V neg(V a) { return vnegq_f64(a); }
    ORV_LANE_FN V andNot(Mask m, V v) {  // zero where m
        return vreinterpretq_f64_u64(vbicq_u64(vreinterpretq_u64_f64(v), m));
    }
    // t with the sign of s.
    ORV_LANE_FN V copySign(V t, V s) { return vbslq_f64(vdupq_n_u64(0x8000000000000000ull), s, t); }
    // Comparisons that raise no flag on a quiet NaN: FCMEQ is quiet, but the ordered FCMGE and
    // FCMGT signal, so the others compare patterns. a == b; a <= c and a >= c for a >= 0 not
    // NaN and c >= 0 or NaN (false: non-negative doubles order as their patterns, and a NaN's
    // lies above infinity's); x < 0 (not -0.0, not NaN).
    ORV_LANE_FN Mask eqQuiet(V a, V b) { return vceqq_f64(a, b); }
    ORV_LANE_FN Mask leNonNeg(V a, V c) {
        const uint64x2_t ua = vreinterpretq_u64_f64(a), uc = vreinterpretq_u64_f64(c);
        return vandq_u64(vcleq_u64(ua, uc), vcleq_u64(uc, vdupq_n_u64(0x7FF0000000000000ull)));
    }
    ORV_LANE_FN Mask geNonNeg(V a, V c) {
        return vcgeq_u64(vreinterpretq_u64_f64(a), vreinterpretq_u64_f64(c));
    }
    ORV_LANE_FN Mask negative(V x) {
        const uint64x2_t u = vreinterpretq_u64_f64(x);
        const uint64x2_t mag = vandq_u64(u, vdupq_n_u64(0x7FFFFFFFFFFFFFFFull));
        const uint64x2_t some =
            vcltq_u64(vsubq_u64(mag, vdupq_n_u64(1)), vdupq_n_u64(0x7FF0000000000000ull));
        return vandq_u64(some, vcltzq_s64(vreinterpretq_s64_u64(u)));
    }

    // The lanes' patterns as 64-bit integers.
    ORV_LANE_FN Bits bits(V v) { return vreinterpretq_s64_f64(v); }
    ORV_LANE_FN V fromBits(Bits b) { return vreinterpretq_f64_s64(b); }
    ORV_LANE_FN Bits set1Bits(int64_t x) { return vdupq_n_s64(x); }
    ORV_LANE_FN Bits addBits(Bits a, Bits b) { return vaddq_s64(a, b); }
    ORV_LANE_FN Bits subBits(Bits a, Bits b) { return vsubq_s64(a, b); }
    ORV_LANE_FN Bits andBits(Bits a, Bits b) { return vandq_s64(a, b); }
    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return vcgtq_s64(a, b); }
    // The signed number in the top 12 bits (b >> 52, arithmetic), exactly, as a double.
    ORV_LANE_FN V topBits(Bits b) { return vcvtq_f64_s64(vshrq_n_s64(b, 52)); }

    ORV_LANE_FN V widen(Half h) { return vcvt_f64_f32(h); }
    ORV_LANE_FN V widenLow(float32x4_t f) { return vcvt_f64_f32(vget_low_f32(f)); }
    ORV_LANE_FN V widenHigh(float32x4_t f) { return vcvt_high_f64_f32(f); }
    ORV_LANE_FN V loadFloats(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    ORV_LANE_FN Half narrow(V v) { return vcvt_f32_f64(v); }
    // Four floats from two registers of doubles, lo first.
    ORV_LANE_FN float32x4_t narrow2(V lo, V hi) { return vcvt_high_f32_f64(vcvt_f32_f64(lo), hi); }
    ORV_LANE_FN void storeFloats(float* p, V v) { vst1_f32(p, vcvt_f32_f64(v)); }

    // The 2x2 transpose of rows a, b: (a0, b0) and (a1, b1).
    ORV_LANE_FN V zipLo(V a, V b) { return vzip1q_f64(a, b); }
    ORV_LANE_FN V zipHi(V a, V b) { return vzip2q_f64(a, b); }
};

// Two complex floats, real and imaginary parts interleaved as in memory.
struct C32 {
    using V = float32x4_t;
    using SignMask = uint32x4_t;
    static constexpr std::ptrdiff_t kValues = 2;

    ORV_LANE_FN V load(const float* p) { return vld1q_f32(p); }
    ORV_LANE_FN void store(float* p, V v) { vst1q_f32(p, v); }
    ORV_LANE_FN V add(V a, V b) { return vaddq_f32(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return vsubq_f32(a, b); }
    // Lane by lane (a real scale when b is a splat of it).
    ORV_LANE_FN V mul(V a, V b) { return vmulq_f32(a, b); }
    // re + i im in every value.
    ORV_LANE_FN V splat(float re, float im) {
        const float v[4] = {re, im, re, im};
        return vld1q_f32(v);
    }
    // Two values from two places.
    ORV_LANE_FN V gather(const float* a, const float* b) {
        return vcombine_f32(vld1_f32(a), vld1_f32(b));
    }

    // Values p and p + step of a table of complex values.
    ORV_LANE_FN V strided(const float* p, std::size_t step) {
        return step == 1 ? load(p) : gather(p, p + 2 * step);
    }

    // Sign masks for the real (even) or imaginary (odd) lanes.
    ORV_LANE_FN SignMask evenSigns() { return vreinterpretq_u32_u64(vdupq_n_u64(0x80000000u)); }
    ORV_LANE_FN SignMask oddSigns() {
        return vreinterpretq_u32_u64(vdupq_n_u64(0x8000000000000000u));
    }
    ORV_LANE_FN V flip(V v, SignMask mask) {
        return vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(v), mask));
    }
    ORV_LANE_FN V swapParts(V v) { return vrev64q_f32(v); }  // (re, im) -> (im, re)

    // A twiddle register as duplicated real parts and imaginary parts signed for cmul: (-im, im)
    // per value, so that a product is one multiply and one multiply-add.
    struct Twd {
        V re, im;
    };
    // w conjugated for the inverse direction (the tables hold the forward values).
    template <bool kFwd>
    ORV_LANE_FN Twd twd(V w) {
        const V im = vtrn2q_f32(w, w);
        return {vtrn1q_f32(w, w), flip(im, kFwd ? evenSigns() : oddSigns())};
    }
    ORV_LANE_FN V cmul(V a, Twd w) { return vfmaq_f32(vmulq_f32(swapParts(a), w.im), a, w.re); }
    // -i*x forward, +i*x inverse.
    template <bool kFwd>
    ORV_LANE_FN V rot(V x) {
        return flip(swapParts(x), kFwd ? oddSigns() : evenSigns());
    }
    // a + rot<kFwd>(x) and a - rot<kFwd>(x), from the one rotation -i x.
    template <bool kFwd>
    ORV_LANE_FN V addRot(V a, V x) {
        return kFwd ? vaddq_f32(a, rot<true>(x)) : vsubq_f32(a, rot<true>(x));
    }
    template <bool kFwd>
    ORV_LANE_FN V subRot(V a, V x) {
        return kFwd ? vsubq_f32(a, rot<true>(x)) : vaddq_f32(a, rot<true>(x));
    }

    // Runs of three values, run i at p + 6 s i floats (s runs of three apart; the radix-4
    // records): out[k] holds value k of both runs. Two adjacent runs (s = 1) take one
    // three-way de-interleaving load.
    ORV_LANE_FN void loadTriples(const float* p, std::size_t s, V* out) {
        if (s == 1) {
            const float64x2x3_t v = vld3q_f64(reinterpret_cast<const double*>(p));
            for (int k = 0; k < 3; ++k)
                out[k] = vreinterpretq_f32_f64(v.val[k]);
            return;
        }
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = gather(p + 2 * k, p + 6 * s + 2 * k);
    }
};

// One complex float widened to a (re, im) pair of doubles, for the passes that round once per
// stored float; with one value the mirrored load and store are the plain ones. x - y is
// x + (-y) exactly, so the mixed sums give the bits of the separate scalar operations.
struct C64 {
    using V = float64x2_t;
    static constexpr std::size_t kValues = 1;

    ORV_LANE_FN V load(const float* p) { return vcvt_f64_f32(vld1_f32(p)); }
    ORV_LANE_FN V loadMirror(const float* p) { return load(p); }
    ORV_LANE_FN void store(float* p, V v) { vst1_f32(p, vcvt_f32_f64(v)); }
    ORV_LANE_FN void storeMirror(float* p, V v) { store(p, v); }
    template <bool kShort>
    ORV_LANE_FN V loadTable(const float* p) {
        static_assert(!kShort, "one value a step leaves no short step");
        return load(p);
    }
    ORV_LANE_FN V flip(V v, uint64_t re, uint64_t im) {
        return vreinterpretq_f64_u64(
            veorq_u64(vreinterpretq_u64_f64(v), vcombine_u64(vcreate_u64(re), vcreate_u64(im))));
    }
    ORV_LANE_FN V negIm(V v) { return flip(v, 0, 0x8000000000000000u); }
    ORV_LANE_FN V negRe(V v) { return flip(v, 0x8000000000000000u, 0); }
    ORV_LANE_FN V sub(V x, V y) { return vsubq_f64(x, y); }
    // (x.re + y.re, x.im - y.im)
    ORV_LANE_FN V addSubIm(V x, V y) { return vaddq_f64(x, negIm(y)); }
    // (x.re - y.re, x.im + y.im)
    ORV_LANE_FN V subAddIm(V x, V y) { return vaddq_f64(x, negRe(y)); }
    // (x.re - y.re, y.im - x.im)
    ORV_LANE_FN V subCross(V x, V y) { return vaddq_f64(negIm(x), negRe(y)); }
    // w.im * c, and w.re * c with the parts of c swapped.
    ORV_LANE_FN V mulIm(V c, V w) { return vmulq_laneq_f64(c, w, 1); }
    ORV_LANE_FN V mulReSwapped(V c, V w) { return vmulq_laneq_f64(vextq_f64(c, c, 1), w, 0); }
};

// Two 64-bit words, each one complex float: the moves of the FFT's swap-list exchange.
using Words2 = F64;

}  // namespace
}  // namespace orv::neon
