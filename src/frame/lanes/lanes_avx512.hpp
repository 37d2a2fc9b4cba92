// The AVX-512 (F, VL, DQ, BW) lane layer: vectors of sixteen floats, eight doubles and eight
// interleaved complex floats, with opmask tails. Like every lane layer, each operation rounds
// exactly as its name says and none regroups a sum; fma is fused and is used only where that
// gives the baseline's bits.
//
// Everything here has internal linkage inside orv::avx512 (tools/check-isolation.sh).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/lanes/lanes_common.hpp"
#include "frame/lanes/lanes_sse.hpp"
#include "frame/x86_intrinsics.hpp"

namespace orv::avx512 {
namespace {

// Sixteen floats.
struct F32 {
    using V = __m512;
    using Bits = __m512i;
    using Mask = __mmask16;  // one bit a lane
    static constexpr std::ptrdiff_t kLanes = 16;
    static constexpr std::size_t kAlign = 64;
    static constexpr bool kMaskedTails = true;  // heads and tails as one masked vector
    static constexpr bool kAlignHeads = true;   // element sweeps start their stores aligned
    static constexpr Mask kAll = 0xFFFF;

    ORV_LANE_FN V zero() { return _mm512_setzero_ps(); }
    ORV_LANE_FN V set1(float x) { return _mm512_set1_ps(x); }
    ORV_LANE_FN V load(const float* p) { return _mm512_load_ps(p); }
    ORV_LANE_FN V loadu(const float* p) { return _mm512_loadu_ps(p); }
    ORV_LANE_FN void store(float* p, V v) { _mm512_store_ps(p, v); }
    ORV_LANE_FN void storeu(float* p, V v) { _mm512_storeu_ps(p, v); }
    // The first n lanes, 0 <= n <= kLanes.
    ORV_LANE_FN Mask firstLanes(std::ptrdiff_t n) {
        return n >= kLanes ? kAll : static_cast<Mask>((1u << n) - 1);
    }
    // Lanes outside the mask read as zero; no byte outside them is touched.
    ORV_LANE_FN V maskload(const float* p, Mask m) { return _mm512_maskz_loadu_ps(m, p); }
    ORV_LANE_FN void maskstore(float* p, Mask m, V v) { _mm512_mask_storeu_ps(p, m, v); }

    ORV_LANE_FN V add(V a, V b) { return _mm512_add_ps(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    ORV_LANE_FN V sqrt(V a) { return _mm512_sqrt_ps(a); }

    ORV_LANE_FN V abs(V a) {
        return _mm512_castsi512_ps(
            _mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7FFFFFFF)));
    }
    ORV_LANE_FN V flip(V v, V signs) { return _mm512_xor_ps(v, signs); }
    ORV_LANE_FN V bitOr(V a, V b) { return _mm512_or_ps(a, b); }
    ORV_LANE_FN Bits bits(V v) { return _mm512_castps_si512(v); }
    ORV_LANE_FN V fromBits(Bits b) { return _mm512_castsi512_ps(b); }
    ORV_LANE_FN Bits set1Bits(int32_t x) { return _mm512_set1_epi32(x); }

    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return _mm512_cmpgt_epi32_mask(a, b); }
    ORV_LANE_FN Mask ltBits(Bits a, Bits b) { return _mm512_cmplt_epi32_mask(a, b); }
    ORV_LANE_FN Mask geBits(Bits a, Bits b) { return _mm512_cmpge_epi32_mask(a, b); }
    // gtBits within m only.
    ORV_LANE_FN Mask gtBitsIn(Mask m, Bits a, Bits b) {
        return _mm512_mask_cmpgt_epi32_mask(m, a, b);
    }
    ORV_LANE_FN Mask ltQuietIn(Mask m, V a, V b) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_mask_cmp_ps_mask(m, a, b, _CMP_LT_OQ);
    }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    ORV_LANE_FN Mask maskOr(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    ORV_LANE_FN Mask maskAndNot(Mask m, Mask a) { return static_cast<Mask>(a & ~m); }  // ~m & a
    ORV_LANE_FN Mask noLanes() { return 0; }
    ORV_LANE_FN bool any(Mask m) { return m != 0; }
    ORV_LANE_FN bool all(Mask m) { return m == kAll; }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return _mm512_mask_blend_ps(m, a, b); }
    ORV_LANE_FN Mask allLanes() { return kAll; }
    // x in lane l only, zeros elsewhere.
    ORV_LANE_FN V placeAt(int l, float x) {
        return _mm512_maskz_mov_ps(static_cast<Mask>(1u << l), _mm512_set1_ps(x));
    }

    // Element-sweep operations over the `live` lanes, which alone may raise a flag: lanes
    // below zero by the quiet ordered comparison (not -0.0, not NaN; no flag on a quiet NaN);
    // the square root of the live lanes outside `skip`, the others keeping x; a product,
    // zero in the lanes that are not live.
    ORV_LANE_FN Mask belowZero(Mask live, V x) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_mask_cmp_ps_mask(live, x, zero(), _CMP_LT_OQ);
    }
    ORV_LANE_FN V sqrtExcept(Mask skip, Mask live, V x) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_mask_sqrt_ps(x, maskAndNot(skip, live), x);
    }
    ORV_LANE_FN V mulLive(Mask live, V a, V b) { return _mm512_maskz_mul_ps(live, a, b); }

    // Lane permutations: permuteKeep(x, idx, keep) holds lane idx[l] of x in each lane l that
    // keep selects and zero in the others, one zero-masked permute; loadIndex reads the 16
    // indices, lanesAt(step, phase) selects the lanes l with l % step == phase.
    ORV_LANE_FN Bits loadIndex(const int32_t* p) { return _mm512_loadu_si512(p); }
    ORV_LANE_FN Mask lanesAt(int32_t step, int32_t phase) {
        unsigned bits = 0;
        for (int l = 0; l < 16; ++l)
            if (l % step == phase) bits |= 1u << l;
        return static_cast<Mask>(bits);
    }
    ORV_LANE_FN V permuteKeep(V x, Bits idx, Mask keep) {
        return _mm512_maskz_permutexvar_ps(keep, idx, x);
    }
};

// Eight doubles, and the eight floats of one such vector.
struct F64 : Float4 {  // storeFloat4 and the 4x4 float transpose from Float4
    using V = __m512d;
    using Half = __m256;   // eight floats
    using Bits = __m512i;  // the same lanes as signed 64-bit integers
    using Mask = __mmask8;
    static constexpr std::ptrdiff_t kLanes = 8;
    static constexpr std::size_t kAlign = 64;
    static constexpr Mask kAll = 0xFF;

    ORV_LANE_FN V zero() { return _mm512_setzero_pd(); }
    ORV_LANE_FN V set1(double x) { return _mm512_set1_pd(x); }
    ORV_LANE_FN V bcast(const double* p) { return _mm512_set1_pd(*p); }
    ORV_LANE_FN V load(const double* p) { return _mm512_load_pd(p); }
    ORV_LANE_FN V loadu(const double* p) { return _mm512_loadu_pd(p); }
    ORV_LANE_FN void store(double* p, V v) { _mm512_store_pd(p, v); }
    ORV_LANE_FN void storeu(double* p, V v) { _mm512_storeu_pd(p, v); }
    ORV_LANE_FN Mask firstLanes(std::ptrdiff_t n) {
        return n >= kLanes ? kAll : static_cast<Mask>((1u << n) - 1);
    }
    ORV_LANE_FN V maskload(const double* p, Mask m) { return _mm512_maskz_loadu_pd(m, p); }
    ORV_LANE_FN void maskstore(double* p, Mask m, V v) { _mm512_mask_storeu_pd(p, m, v); }
    // Lane l: l * s, the index vector of strided gathers and scatters.
    ORV_LANE_FN __m512i laneStrides(std::ptrdiff_t s) {
        return _mm512_mullo_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                  _mm512_set1_epi64(static_cast<long long>(s)));
    }
    // Lanes l = a[l * s].
    ORV_LANE_FN V strided(const double* a, std::ptrdiff_t s) {
        return _mm512_i64gather_pd(laneStrides(s), a, 8);
    }

    ORV_LANE_FN V add(V a, V b) { return _mm512_add_pd(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    ORV_LANE_FN V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    ORV_LANE_FN V div(V a, V b) { return _mm512_div_pd(a, b); }
    ORV_LANE_FN V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    // a*b + c where the product a*b is exact (a float times a float widened to double): fused
    // or not it rounds once, so it gives the bits of the baseline's separate operations.
    ORV_LANE_FN V mulAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    ORV_LANE_FN V flip(V v, V signs) { return _mm512_xor_pd(v, signs); }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return _mm512_mask_blend_pd(m, a, b); }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    ORV_LANE_FN V sqrt(V a) { return _mm512_sqrt_pd(a); }
    ORV_LANE_FN V floor(V a) { return _mm512_roundscale_pd(a, _MM_FROUND_FLOOR); }
    ORV_LANE_FN V abs(V a) { return _mm512_andnot_pd(set1(-0.0), a); }
    ORV_LANE_FN V neg(V a) { return _mm512_xor_pd(a, set1(-0.0)); }
    ORV_LANE_FN V andNot(Mask m, V v) { return _mm512_maskz_mov_pd(static_cast<Mask>(~m), v); }
    // t with the sign of s.
    ORV_LANE_FN V copySign(V t, V s) {
        return _mm512_or_pd(_mm512_andnot_pd(set1(-0.0), t), _mm512_and_pd(set1(-0.0), s));
    }
    // Quiet comparisons (no flag on a quiet NaN): a == b; a <= c and a >= c for a >= 0 not NaN
    // and c >= 0 or NaN (false); x < 0 (not -0.0, not NaN).
    ORV_LANE_FN Mask eqQuiet(V a, V b) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
    }
    ORV_LANE_FN Mask leNonNeg(V a, V c) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_cmp_pd_mask(a, c, _CMP_LE_OQ);
    }
    ORV_LANE_FN Mask geNonNeg(V a, V c) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_cmp_pd_mask(a, c, _CMP_GE_OQ);
    }
    ORV_LANE_FN Mask negative(V x) {
        ORV_LANE_KEEP_FLAGS
        return _mm512_cmp_pd_mask(x, zero(), _CMP_LT_OQ);
    }

    // The lanes' patterns as 64-bit integers.
    ORV_LANE_FN Bits bits(V v) { return _mm512_castpd_si512(v); }
    ORV_LANE_FN V fromBits(Bits b) { return _mm512_castsi512_pd(b); }
    ORV_LANE_FN Bits set1Bits(int64_t x) { return _mm512_set1_epi64(x); }
    ORV_LANE_FN Bits addBits(Bits a, Bits b) { return _mm512_add_epi64(a, b); }
    ORV_LANE_FN Bits subBits(Bits a, Bits b) { return _mm512_sub_epi64(a, b); }
    ORV_LANE_FN Bits andBits(Bits a, Bits b) { return _mm512_and_si512(a, b); }
    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return _mm512_cmpgt_epi64_mask(a, b); }
    // The signed number in the top 12 bits (b >> 52, arithmetic), exactly, as a double.
    ORV_LANE_FN V topBits(Bits b) { return _mm512_cvtepi64_pd(_mm512_srai_epi64(b, 52)); }

    ORV_LANE_FN V widen(Half h) { return _mm512_cvtps_pd(h); }
    ORV_LANE_FN V loadFloats(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    ORV_LANE_FN Half narrow(V v) { return _mm512_cvtpd_ps(v); }
    ORV_LANE_FN void storeFloats(float* p, V v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }

    // rows[8 r + l] of out = in[l][r]: the 8x8 transpose of rows a[0..7], written as eight
    // aligned rows to out (row r at out + 8 r). Pairs of lanes per 128-bit part, then parts
    // gathered across the four pairs.
    ORV_LANE_FN void transpose8(const V* a, double* out) {
        V t[8];
        for (int l = 0; l < 8; l += 2) {
            t[l] = _mm512_unpacklo_pd(a[l], a[l + 1]);
            t[l + 1] = _mm512_unpackhi_pd(a[l], a[l + 1]);
        }
        for (int e = 0; e < 2; ++e) {  // e: the odd rows of each part
            const V lo0 = _mm512_shuffle_f64x2(t[e], t[2 + e], 0x88);
            const V hi0 = _mm512_shuffle_f64x2(t[4 + e], t[6 + e], 0x88);
            const V lo1 = _mm512_shuffle_f64x2(t[e], t[2 + e], 0xDD);
            const V hi1 = _mm512_shuffle_f64x2(t[4 + e], t[6 + e], 0xDD);
            double* r = out + 8 * e;
            _mm512_store_pd(r, _mm512_shuffle_f64x2(lo0, hi0, 0x88));
            _mm512_store_pd(r + 32, _mm512_shuffle_f64x2(lo0, hi0, 0xDD));
            _mm512_store_pd(r + 16, _mm512_shuffle_f64x2(lo1, hi1, 0x88));
            _mm512_store_pd(r + 48, _mm512_shuffle_f64x2(lo1, hi1, 0xDD));
        }
    }
};

// Eight complex floats, real and imaginary parts interleaved as in memory.
struct C32 : FusedRotations<C32> {
    using V = __m512;
    static constexpr std::ptrdiff_t kValues = 8;

    ORV_LANE_FN V load(const float* p) { return _mm512_loadu_ps(p); }
    ORV_LANE_FN void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    ORV_LANE_FN V add(V a, V b) { return _mm512_add_ps(a, b); }
    ORV_LANE_FN V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    // Lane by lane (a real scale when b is a splat of it).
    ORV_LANE_FN V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    // re + i im in every value.
    ORV_LANE_FN V splat(float re, float im) {
        return _mm512_setr_ps(re, im, re, im, re, im, re, im, re, im, re, im, re, im, re, im);
    }

    // Sign masks: the pattern of one 4-point group, repeated in both 256-bit halves.
    ORV_LANE_FN V signs(float a, float b, float c, float d, float e, float f, float g, float h) {
        return _mm512_setr_ps(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h);
    }
    ORV_LANE_FN V flip(V v, V mask) { return _mm512_xor_ps(v, mask); }
    ORV_LANE_FN V swapParts(V v) { return _mm512_permute_ps(v, 0xB1); }

    struct Twd {
        V re, im;
    };
    // w conjugated for the inverse direction (the tables hold the forward values).
    template <bool kFwd>
    ORV_LANE_FN Twd twd(V w) {
        const V im = _mm512_movehdup_ps(w);
        return {_mm512_moveldup_ps(w), kFwd ? im : flip(im, _mm512_set1_ps(-0.0f))};
    }
    ORV_LANE_FN V cmul(V a, Twd w) {
        return _mm512_fmaddsub_ps(a, w.re, _mm512_mul_ps(swapParts(a), w.im));
    }
    // -i*x forward, +i*x inverse.
    template <bool kFwd>
    ORV_LANE_FN V rot(V x) {
        const V s = swapParts(x);
        return kFwd ? flip(s, signs(0, -0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f))
                    : flip(s, signs(-0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f, 0));
    }
    // The fused forms of addRot and subRot (FusedRotations): fmsubadd or fmaddsub by 1 (exact).
    ORV_LANE_FN V plusMinusI(V a, V x) {  // a - i x = a + (x.im, -x.re)
        return _mm512_fmsubadd_ps(a, _mm512_set1_ps(1.0f), swapParts(x));
    }
    ORV_LANE_FN V plusI(V a, V x) {  // a + i x = a + (-x.im, x.re)
        return _mm512_fmaddsub_ps(a, _mm512_set1_ps(1.0f), swapParts(x));
    }

    // Complex values as 64-bit lanes: [q[0..1] | q[s..s+1] | q[2s..2s+1] | q[3s..3s+1]], four
    // 128-bit loads; the even or odd values of two such vectors are eight strided values.
    // Gathers took longer on the CPU this was measured on (AMD Zen 5).
    ORV_LANE_FN __m512d fourPairs(const double* q, std::size_t s) {
        __m512d v = _mm512_castpd128_pd512(_mm_loadu_pd(q));
        v = _mm512_insertf64x2(v, _mm_loadu_pd(q + s), 1);
        v = _mm512_insertf64x2(v, _mm_loadu_pd(q + 2 * s), 2);
        return _mm512_insertf64x2(v, _mm_loadu_pd(q + 3 * s), 3);
    }
    ORV_LANE_FN __m512d evens(__m512d a, __m512d b) {
        return _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    }
    ORV_LANE_FN __m512d odds(__m512d a, __m512d b) {
        return _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
    }
    ORV_LANE_FN V asV(__m512d v) { return _mm512_castpd_ps(v); }

    // Values p, p + step, ..., p + 7 step of a table of complex values. Above step 1 the pair
    // loads also read the value after each one, which the FFT's tables always hold.
    ORV_LANE_FN V strided(const float* p, std::size_t step) {
        const double* q = reinterpret_cast<const double*>(p);
        if (step == 1) return asV(_mm512_loadu_pd(q));
        if (step == 2) return asV(evens(_mm512_loadu_pd(q), _mm512_loadu_pd(q + 8)));
        return asV(evens(fourPairs(q, step), fourPairs(q + 4 * step, step)));
    }

    // Sweeps over complex values start on 64-byte boundaries where the data can reach one in
    // 8-byte steps (see the AVX2 layer): shiftOf(p) values to the next one. A mixed vector has
    // the values at p below lane sh and those at p + hi (in values) from it.
    ORV_LANE_FN std::size_t shiftOf(const float* p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a % 8 != 0 ? 0 : (64 - a % 64) % 64 / 8;
    }
    ORV_LANE_FN __mmask16 lowValues(std::size_t sh) {
        return static_cast<__mmask16>((1u << (2 * sh)) - 1);
    }
    ORV_LANE_FN V loadMixed(const float* p, std::size_t hi, std::size_t sh) {
        const __mmask16 lo = lowValues(sh);
        return _mm512_mask_loadu_ps(_mm512_maskz_loadu_ps(lo, p), static_cast<__mmask16>(~lo),
                                    p + 2 * hi);
    }
    ORV_LANE_FN void storeMixed(float* p, std::size_t hi, std::size_t sh, V v) {
        const __mmask16 lo = lowValues(sh);
        _mm512_mask_storeu_ps(p, lo, v);
        _mm512_mask_storeu_ps(p + 2 * hi, static_cast<__mmask16>(~lo), v);
    }
    // The values of low below lane sh, those of high from it.
    ORV_LANE_FN V mixed(V low, V high, std::size_t sh) {
        return _mm512_mask_blend_ps(static_cast<__mmask16>(~lowValues(sh)), low, high);
    }

    // Runs of three values, run i at p + 6 s i floats (s runs of three apart; the radix-4
    // records): out[k] holds value k of each of the eight runs. Apart (s > 1), the pair loads
    // take values (0, 1) and (2, the next run's 0) of each run, so they read one value past
    // the last run, which the records always hold.
    ORV_LANE_FN void loadTriples(const float* p, std::size_t s, V* out) {
        const double* q = reinterpret_cast<const double*>(p);
        if (s == 1) {
            // Eight adjacent runs are 24 values in three vectors; value k of run i is value
            // 3i + k, picked from the first two vectors and then the third.
            const __m512d v0 = _mm512_loadu_pd(q), v1 = _mm512_loadu_pd(q + 8),
                          v2 = _mm512_loadu_pd(q + 16);
            for (int k = 0; k < 3; ++k) {
                const __m512i idx = _mm512_setr_epi64(k, k + 3, k + 6, k + 9, k + 12, k + 15,
                                                      k + 18 - 16, k + 21 - 16);
                const __m512d lo = _mm512_permutex2var_pd(v0, idx, v1);
                // lanes whose value lies in v2 (index 16 and up): 6 and 7, and 5 for k >= 1
                const __mmask8 high = k == 0 ? 0xC0 : 0xE0;
                const __m512i idx2 = _mm512_setr_epi64(0, 0, 0, 0, 0, k + 15 - 16 + 8,
                                                       k + 18 - 16 + 8, k + 21 - 16 + 8);
                out[k] = asV(_mm512_mask_permutex2var_pd(lo, high, idx2, v2));
            }
            return;
        }
        const std::size_t r = 3 * s;  // runs apart, in values
        const __m512d a = fourPairs(q, r), b = fourPairs(q + 4 * r, r);
        const __m512d c = fourPairs(q + 2, r), d = fourPairs(q + 2 + 4 * r, r);
        out[0] = asV(evens(a, b));
        out[1] = asV(odds(a, b));
        out[2] = asV(evens(c, d));
    }
};

// Four complex floats widened to interleaved doubles, for the passes that round once per
// stored float. The mirrored load and store take the four values in the reverse order (p = the
// lowest). The mixed sums run on the FMA pipes as products by +-1, which are exact, so they
// round exactly like the separate scalar additions.
struct C64 {
    using V = __m512d;
    static constexpr std::size_t kValues = 4;

    ORV_LANE_FN V load(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    ORV_LANE_FN V loadMirror(const float* p) {
        return _mm512_cvtps_pd(
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(p)), 0x1B)));
    }
    ORV_LANE_FN void store(float* p, V v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
    ORV_LANE_FN void storeMirror(float* p, V v) {
        _mm256_storeu_ps(
            p, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm512_cvtpd_ps(v)), 0x1B)));
    }
    // kValues complex floats, or with kShort one fewer (the rest read as zero).
    template <bool kShort>
    ORV_LANE_FN V loadTable(const float* p) {
        if constexpr (kShort) {
            return _mm512_cvtps_pd(_mm256_maskz_loadu_ps(0x3F, p));
        } else {
            return load(p);
        }
    }
    ORV_LANE_FN V sub(V x, V y) { return _mm512_fmsub_pd(x, _mm512_set1_pd(1.0), y); }
    // (x.re + y.re, x.im - y.im)
    ORV_LANE_FN V addSubIm(V x, V y) { return _mm512_fmsubadd_pd(x, _mm512_set1_pd(1.0), y); }
    // (x.re - y.re, x.im + y.im)
    ORV_LANE_FN V subAddIm(V x, V y) { return _mm512_fmaddsub_pd(x, _mm512_set1_pd(1.0), y); }
    // (x.re - y.re, y.im - x.im)
    ORV_LANE_FN V subCross(V x, V y) {
        return _mm512_fmsubadd_pd(y, _mm512_setr_pd(-1, 1, -1, 1, -1, 1, -1, 1), x);
    }
    // w.im * c, and w.re * c with the parts of c swapped.
    ORV_LANE_FN V mulIm(V c, V w) { return _mm512_mul_pd(_mm512_permute_pd(w, 0xFF), c); }
    ORV_LANE_FN V mulReSwapped(V c, V w) {
        return _mm512_mul_pd(_mm512_movedup_pd(w), _mm512_permute_pd(c, 0x55));
    }
};

}  // namespace
}  // namespace orv::avx512
