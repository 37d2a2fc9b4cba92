// The AVX2 + FMA lane layer: vectors of eight floats, four doubles and four interleaved complex
// floats, with the operations the kernels are written over (the family *_impl.hpp files and
// the tier files' own specialisations). Every operation is one instruction or a fixed short
// sequence that rounds exactly as its name says; none regroups a sum or a product, so code
// written over the layer keeps its bits. fma is fused and is used only where that gives the
// same bits as the baseline's separate operations (a product of floats is exact in double).
//
// Everything here has internal linkage inside orv::avx2: a copy built with this tier's flags
// never stands in for another path's code (tools/check-isolation.sh).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/lanes/lanes_common.hpp"
#include "frame/lanes/lanes_sse.hpp"
#include "frame/x86_intrinsics.hpp"

namespace orv::avx2 {
namespace {

// Eight floats.
struct F32 {
    using V = __m256;
    using Bits = __m256i;  // the same lanes as signed 32-bit integers
    using Mask = __m256;   // all-ones lanes select, for blend
    static constexpr std::ptrdiff_t kLanes = 8;
    static constexpr std::size_t kAlign = 32;
    static constexpr bool kMaskedTails = false;  // a masked tail costs more than a scalar one
    static constexpr bool kAlignHeads = true;    // element sweeps start their stores aligned

    ORV_LANE_FN V zero() { return _mm256_setzero_ps(); }
    ORV_LANE_FN V set1(float x) { return _mm256_set1_ps(x); }
    ORV_LANE_FN V load(const float* p) { return _mm256_load_ps(p); }
    ORV_LANE_FN V loadu(const float* p) { return _mm256_loadu_ps(p); }
    ORV_LANE_FN void store(float* p, V v) { _mm256_store_ps(p, v); }
    ORV_LANE_FN void storeu(float* p, V v) { _mm256_storeu_ps(p, v); }
    // The first n lanes (0 <= n <= kLanes) as an integer mask for maskload/maskstore.
    ORV_LANE_FN Bits firstLanes(std::ptrdiff_t n) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    // Lanes outside the mask read as zero; no byte outside them is touched.
    ORV_LANE_FN V maskload(const float* p, Bits m) { return _mm256_maskload_ps(p, m); }
    ORV_LANE_FN void maskstore(float* p, Bits m, V v) { _mm256_maskstore_ps(p, m, v); }

    ORV_LANE_FN V add(V a, V b) { return _mm256_add_ps(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }  // a*b + c, one rounding
    ORV_LANE_FN V sqrt(V a) { return _mm256_sqrt_ps(a); }

    // Sign and bit operations.
    ORV_LANE_FN V abs(V a) {
        return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    }
    ORV_LANE_FN V flip(V v, V signs) { return _mm256_xor_ps(v, signs); }
    ORV_LANE_FN V andNot(V m, V v) { return _mm256_andnot_ps(m, v); }  // ~m & v
    ORV_LANE_FN V bitAnd(V a, V b) { return _mm256_and_ps(a, b); }
    ORV_LANE_FN V bitOr(V a, V b) { return _mm256_or_ps(a, b); }
    ORV_LANE_FN Bits bits(V v) { return _mm256_castps_si256(v); }
    ORV_LANE_FN V fromBits(Bits b) { return _mm256_castsi256_ps(b); }
    ORV_LANE_FN Bits set1Bits(int32_t x) { return _mm256_set1_epi32(x); }

    // Comparisons give a Mask; blend(m, a, b) is b where m is set, else a.
    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return fromBits(_mm256_cmpgt_epi32(a, b)); }
    ORV_LANE_FN Mask ltQuiet(V a, V b) {
        ORV_LANE_KEEP_FLAGS
        return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
    }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return _mm256_and_ps(a, b); }
    ORV_LANE_FN Mask maskOr(Mask a, Mask b) { return _mm256_or_ps(a, b); }
    ORV_LANE_FN Mask noLanes() { return _mm256_setzero_ps(); }
    ORV_LANE_FN bool any(Mask m) { return _mm256_movemask_ps(m) != 0; }
    ORV_LANE_FN bool all(Mask m) { return _mm256_movemask_ps(m) == 0xFF; }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return _mm256_blendv_ps(a, b, m); }
    ORV_LANE_FN Mask allLanes() { return fromBits(_mm256_set1_epi32(-1)); }

    // Element-sweep operations with a `live` mask (every lane, on this layer): lanes below
    // zero by the quiet ordered comparison (not -0.0, not NaN; no flag on a quiet NaN); the
    // square root of the lanes outside `skip`, which keep x and raise no flag; a product.
    ORV_LANE_FN Mask belowZero(Mask, V x) { return ltQuiet(x, zero()); }
    ORV_LANE_FN V sqrtExcept(Mask skip, Mask, V x) {
        ORV_LANE_KEEP_FLAGS
        return blend(skip, sqrt(andNot(skip, x)), x);
    }
    ORV_LANE_FN V mulLive(Mask, V a, V b) { return mul(a, b); }

    // Lane permutations: permuteKeep(x, idx, keep) holds lane idx[l] of x in each lane l that
    // keep selects and zero in the others; loadIndex reads the eight indices, lanesAt(step,
    // phase) selects the lanes l with l % step == phase.
    ORV_LANE_FN Bits loadIndex(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    ORV_LANE_FN Mask lanesAt(int32_t step, int32_t phase) {
        alignas(32) int32_t bits[8];
        for (int l = 0; l < 8; ++l)
            bits[l] = (l % step == phase) ? -1 : 0;
        return fromBits(_mm256_load_si256(reinterpret_cast<const __m256i*>(bits)));
    }
    ORV_LANE_FN V permuteKeep(V x, Bits idx, Mask keep) {
        return _mm256_and_ps(_mm256_permutevar8x32_ps(x, idx), keep);
    }
};

// Four doubles, and the four floats of one such vector.
struct F64 : Float4 {  // storeFloat4 and the 4x4 float transpose from Float4
    using V = __m256d;
    using Half = __m128;   // four floats
    using Bits = __m256i;  // the same lanes as signed 64-bit integers
    using Mask = __m256d;
    static constexpr std::ptrdiff_t kLanes = 4;
    static constexpr std::size_t kAlign = 32;

    ORV_LANE_FN V zero() { return _mm256_setzero_pd(); }
    ORV_LANE_FN V set1(double x) { return _mm256_set1_pd(x); }
    ORV_LANE_FN V bcast(const double* p) { return _mm256_broadcast_sd(p); }
    ORV_LANE_FN V load(const double* p) { return _mm256_load_pd(p); }
    ORV_LANE_FN V loadu(const double* p) { return _mm256_loadu_pd(p); }
    ORV_LANE_FN void store(double* p, V v) { _mm256_store_pd(p, v); }
    ORV_LANE_FN void storeu(double* p, V v) { _mm256_storeu_pd(p, v); }
    // Lanes l = a[l * s].
    ORV_LANE_FN V strided(const double* a, std::ptrdiff_t s) {
        return _mm256_set_pd(a[3 * s], a[2 * s], a[s], a[0]);
    }

    ORV_LANE_FN V add(V a, V b) { return _mm256_add_pd(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    ORV_LANE_FN V div(V a, V b) { return _mm256_div_pd(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    // a*b + c where the product a*b is exact (a float times a float widened to double): fused
    // or not it rounds once, so it gives the bits of the baseline's separate operations.
    ORV_LANE_FN V mulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    ORV_LANE_FN V flip(V v, V signs) { return _mm256_xor_pd(v, signs); }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return _mm256_blendv_pd(a, b, m); }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    ORV_LANE_FN V sqrt(V a) { return _mm256_sqrt_pd(a); }
    ORV_LANE_FN V floor(V a) { return _mm256_floor_pd(a); }
    ORV_LANE_FN V abs(V a) { return _mm256_andnot_pd(set1(-0.0), a); }
    ORV_LANE_FN V neg(V a) { return _mm256_xor_pd(a, set1(-0.0)); }
    ORV_LANE_FN V andNot(Mask m, V v) { return _mm256_andnot_pd(m, v); }  // zero where m
    // t with the sign of s.
    ORV_LANE_FN V copySign(V t, V s) {
        return _mm256_or_pd(_mm256_andnot_pd(set1(-0.0), t), _mm256_and_pd(set1(-0.0), s));
    }
    // Quiet comparisons (no flag on a quiet NaN): a == b; a <= c and a >= c for a >= 0 not NaN
    // and c >= 0 or NaN (false); x < 0 (not -0.0, not NaN).
    ORV_LANE_FN Mask eqQuiet(V a, V b) {
        ORV_LANE_KEEP_FLAGS
        return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
    }
    ORV_LANE_FN Mask leNonNeg(V a, V c) {
        ORV_LANE_KEEP_FLAGS
        return _mm256_cmp_pd(a, c, _CMP_LE_OQ);
    }
    ORV_LANE_FN Mask geNonNeg(V a, V c) {
        ORV_LANE_KEEP_FLAGS
        return _mm256_cmp_pd(a, c, _CMP_GE_OQ);
    }
    ORV_LANE_FN Mask negative(V x) {
        ORV_LANE_KEEP_FLAGS
        return _mm256_cmp_pd(x, zero(), _CMP_LT_OQ);
    }

    // The lanes' patterns as 64-bit integers.
    ORV_LANE_FN Bits bits(V v) { return _mm256_castpd_si256(v); }
    ORV_LANE_FN V fromBits(Bits b) { return _mm256_castsi256_pd(b); }
    ORV_LANE_FN Bits set1Bits(int64_t x) { return _mm256_set1_epi64x(x); }
    ORV_LANE_FN Bits addBits(Bits a, Bits b) { return _mm256_add_epi64(a, b); }
    ORV_LANE_FN Bits subBits(Bits a, Bits b) { return _mm256_sub_epi64(a, b); }
    ORV_LANE_FN Bits andBits(Bits a, Bits b) { return _mm256_and_si256(a, b); }
    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return fromBits(_mm256_cmpgt_epi64(a, b)); }
    // The signed number in the top 12 bits (b >> 52, arithmetic), exactly, as a double. AVX2
    // has no 64-bit integer conversion: the number plus 2048 goes into the low bits of
    // 2^52 + 2048's pattern, and the subtraction of that double is exact.
    ORV_LANE_FN V topBits(Bits b) {
        const __m256i biased = _mm256_srli_epi64(_mm256_add_epi64(b, set1Bits(2048ll << 52)), 52);
        return sub(_mm256_or_pd(fromBits(biased), fromBits(set1Bits(0x4330000000000000ll))),
                   set1(0x1p52 + 2048.0));
    }

    // Float <-> double: widening is exact, narrowing rounds once to nearest.
    ORV_LANE_FN V widen(Half h) { return _mm256_cvtps_pd(h); }
    ORV_LANE_FN V loadFloats(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    ORV_LANE_FN Half narrow(V v) { return _mm256_cvtpd_ps(v); }
    ORV_LANE_FN void storeFloats(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }

    using Float4::transpose4;  // beside the transposes of doubles below
    // out[c] = column c of the 4x4 matrix with rows r0..r3.
    ORV_LANE_FN void transpose4(V r0, V r1, V r2, V r3, V* out) {
        const V t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const V t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // The 4x4 matrix of doubles with rows a..d, transposed in place.
    ORV_LANE_FN void transpose4(V& a, V& b, V& c, V& d) {
        V t[4];
        transpose4(a, b, c, d, t);
        a = t[0];
        b = t[1];
        c = t[2];
        d = t[3];
    }
};

// Four complex floats, real and imaginary parts interleaved as in memory.
struct C32 : FusedRotations<C32> {
    using V = __m256;
    static constexpr std::ptrdiff_t kValues = 4;

    ORV_LANE_FN V load(const float* p) { return _mm256_loadu_ps(p); }
    ORV_LANE_FN void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    ORV_LANE_FN V add(V a, V b) { return _mm256_add_ps(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    // Lane by lane (a real scale when b is a splat of it).
    ORV_LANE_FN V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // re + i im in every value.
    ORV_LANE_FN V splat(float re, float im) {
        return _mm256_setr_ps(re, im, re, im, re, im, re, im);
    }
    // Four values from four places: 64-bit loads into the halves of two 128-bit lanes, 3
    // shuffle uops where building from floats takes 7.
    ORV_LANE_FN V gather(const float* a, const float* b, const float* c, const float* d) {
        const __m128d lo = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(a)),
                                        reinterpret_cast<const double*>(b));
        const __m128d hi = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(c)),
                                        reinterpret_cast<const double*>(d));
        return _mm256_castpd_ps(_mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1));
    }

    // Values p, p + step, p + 2 step, p + 3 step of a table of complex values.
    ORV_LANE_FN V strided(const float* p, std::size_t step) {
        return step == 1 ? load(p) : gather(p, p + 2 * step, p + 4 * step, p + 6 * step);
    }

    // Sweeps over complex values start on 32-byte boundaries where the data can reach one in
    // 8-byte steps: a buffer 8 or 16 bytes past one made every other access straddle two cache
    // lines, which cost the FFT's passes of 2^16 points a quarter more time. shiftOf(p) is the
    // number of values from p to the next boundary (0 on one, or where p is not 8-byte
    // aligned). A mixed vector has the values at p below lane sh and those at p + hi (in
    // values) from it, for the leftovers of a shifted sweep.
    ORV_LANE_FN std::size_t shiftOf(const float* p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a % 8 != 0 ? 0 : (32 - a % 32) % 32 / 8;
    }
    ORV_LANE_FN __m256i lowValues(std::size_t sh) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(2 * sh)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    ORV_LANE_FN V loadMixed(const float* p, std::size_t hi, std::size_t sh) {
        const __m256i lo = lowValues(sh);
        const __m256i up = _mm256_xor_si256(lo, _mm256_set1_epi32(-1));
        return _mm256_or_ps(_mm256_maskload_ps(p, lo), _mm256_maskload_ps(p + 2 * hi, up));
    }
    ORV_LANE_FN void storeMixed(float* p, std::size_t hi, std::size_t sh, V v) {
        const __m256i lo = lowValues(sh);
        _mm256_maskstore_ps(p, lo, v);
        _mm256_maskstore_ps(p + 2 * hi, _mm256_xor_si256(lo, _mm256_set1_epi32(-1)), v);
    }
    // The values of low below lane sh, those of high from it.
    ORV_LANE_FN V mixed(V low, V high, std::size_t sh) {
        return _mm256_blendv_ps(high, low, _mm256_castsi256_ps(lowValues(sh)));
    }

    // A sign mask from the pattern of one 4-point group (eight floats), or one value repeated.
    ORV_LANE_FN V signs(float a, float b, float c, float d, float e, float f, float g, float h) {
        return _mm256_setr_ps(a, b, c, d, e, f, g, h);
    }
    ORV_LANE_FN V flip(V v, V mask) { return _mm256_xor_ps(v, mask); }
    ORV_LANE_FN V swapParts(V v) { return _mm256_permute_ps(v, 0xB1); }  // (re, im) -> (im, re)

    // A twiddle vector split into duplicated real and imaginary parts, ready for cmul.
    struct Twd {
        V re, im;
    };
    // w conjugated for the inverse direction (the tables hold the forward values).
    template <bool kFwd>
    ORV_LANE_FN Twd twd(V w) {
        const V im = _mm256_movehdup_ps(w);
        return {_mm256_moveldup_ps(w), kFwd ? im : flip(im, _mm256_set1_ps(-0.0f))};
    }
    ORV_LANE_FN V cmul(V a, Twd w) {
        return _mm256_fmaddsub_ps(a, w.re, _mm256_mul_ps(swapParts(a), w.im));
    }
    // -i*x forward, +i*x inverse.
    template <bool kFwd>
    ORV_LANE_FN V rot(V x) {
        const V s = swapParts(x);
        return kFwd ? flip(s, signs(0, -0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f))
                    : flip(s, signs(-0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f, 0));
    }
    // The fused forms of addRot and subRot (FusedRotations): addsub or fmsubadd by 1 (exact).
    ORV_LANE_FN V plusMinusI(V a, V x) {  // a - i x = a + (x.im, -x.re)
        return _mm256_fmsubadd_ps(a, _mm256_set1_ps(1.0f), swapParts(x));
    }
    ORV_LANE_FN V plusI(V a, V x) { return _mm256_addsub_ps(a, swapParts(x)); }  // a + i x

    // Runs of three values, run i at p + 6 s i floats (s runs of three apart; the radix-4
    // records): out[k] holds value k of each of the four runs. Four adjacent runs (s = 1) are
    // 12 values in three vectors, v0 = a0 a1 a2 b0, v1 = b1 b2 c0 c1, v2 = c2 d0 d1 d2; blends
    // and one lane permute each sort them by k.
    ORV_LANE_FN void loadTriples(const float* p, std::size_t s, V* out) {
        if (s == 1) {
            const double* q = reinterpret_cast<const double*>(p);
            const __m256d v0 = _mm256_loadu_pd(q), v1 = _mm256_loadu_pd(q + 4),
                          v2 = _mm256_loadu_pd(q + 8);
            const __m256d w0 = _mm256_blend_pd(_mm256_blend_pd(v0, v1, 0x4), v2, 0x2);  // a d c b
            const __m256d w1 = _mm256_blend_pd(_mm256_blend_pd(v1, v0, 0x2), v2, 0x4);  // b a d c
            const __m256d w2 = _mm256_blend_pd(_mm256_blend_pd(v2, v1, 0x2), v0, 0x4);  // c b a d
            out[0] = _mm256_castpd_ps(_mm256_permute4x64_pd(w0, 0x6C));
            out[1] = _mm256_castpd_ps(_mm256_permute4x64_pd(w1, 0xB1));
            out[2] = _mm256_castpd_ps(_mm256_permute4x64_pd(w2, 0xC6));
            return;
        }
        const std::size_t r = 6 * s;
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = gather(p + 2 * k, p + r + 2 * k, p + 2 * r + 2 * k, p + 3 * r + 2 * k);
    }
};

// Two complex floats widened to interleaved doubles, for the passes that round once per stored
// float. The mirrored load and store take the two values in the reverse order (p = the lower
// of the two), swapping them inside 128 bits. x - y is x + (-y) exactly, so the mixed sums
// below, however built, give the bits of the separate scalar operations.
struct C64 {
    using V = __m256d;
    static constexpr std::size_t kValues = 2;

    ORV_LANE_FN V load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    ORV_LANE_FN V loadMirror(const float* p) {
        return _mm256_cvtps_pd(_mm_permute_ps(_mm_loadu_ps(p), 0x4E));
    }
    ORV_LANE_FN void store(float* p, V v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    ORV_LANE_FN void storeMirror(float* p, V v) {
        _mm_storeu_ps(p, _mm_permute_ps(_mm256_cvtpd_ps(v), 0x4E));
    }
    // kValues complex floats, or with kShort one fewer (the rest read as zero).
    template <bool kShort>
    ORV_LANE_FN V loadTable(const float* p) {
        if constexpr (kShort) {
            return _mm256_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
        } else {
            return load(p);
        }
    }
    ORV_LANE_FN V negIm(V v) { return _mm256_xor_pd(v, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0)); }
    ORV_LANE_FN V sub(V x, V y) { return _mm256_sub_pd(x, y); }
    // (x.re + y.re, x.im - y.im)
    ORV_LANE_FN V addSubIm(V x, V y) { return _mm256_add_pd(x, negIm(y)); }
    // (x.re - y.re, x.im + y.im)
    ORV_LANE_FN V subAddIm(V x, V y) { return _mm256_addsub_pd(x, y); }
    // (x.re - y.re, y.im - x.im)
    ORV_LANE_FN V subCross(V x, V y) { return _mm256_addsub_pd(negIm(x), y); }
    // w.im * c, and w.re * c with the parts of c swapped.
    ORV_LANE_FN V mulIm(V c, V w) { return _mm256_mul_pd(_mm256_permute_pd(w, 0xF), c); }
    ORV_LANE_FN V mulReSwapped(V c, V w) {
        return _mm256_mul_pd(_mm256_movedup_pd(w), _mm256_permute_pd(c, 0x5));
    }
};

}  // namespace
}  // namespace orv::avx2
