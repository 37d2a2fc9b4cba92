#include <cstdint>

#include "frame/lanes/lanes_avx512.hpp"
#include "vec/cvrt_engine.hpp"
#include "vec/cvrt_impl.hpp"
#include "vec/cvrt_kernels.hpp"

// Clang, unless told that exceptions matter, rewrites the quiet ordered compares
// (_CMP_LE_OQ and kin) as their signalling forms, which trap on a quiet NaN for a caller who
// unmasked the invalid-operation exception; GCC keeps the predicate as written.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

namespace orv::avx512 {

namespace {

// The arithmetic is the shared one of vec/cvrt_impl.hpp; this file holds the AVX-512
// permutations, the real axis and the quadrant as masks, and the tails as partial groups with
// masked loads and stores (the lanes past the end compute on zeros and are not stored).
using Cvrt = CvrtImpl<F64>;

// The phase off the real axis: AVX-512's own form of Cvrt::phase, which its masks make
// cheaper (the shared blend form ran 3.5% slower here). The cases in reverse order of the element
// code's precedence (the middle octant, then the high one, then the low one; equal magnitudes were
// kept out of both), each overriding the last, so that the masks need no arithmetic of their own.
[[gnu::always_inline]] inline __m512d phase8(__m512d re, __m512d im) {
    const __m512d a = F64::abs(im), b = F64::abs(re);
    // Unequal or unordered: equal magnitudes take no difference (inf - inf would raise the
    // invalid flag) and keep num 0, den 1, base pi/4.
    const __mmask8 neq = _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ);
    const __mmask8 low = _mm512_mask_cmp_pd_mask(
        neq, a, _mm512_mul_pd(_mm512_set1_pd(cvrt::kTanPi8), b), _CMP_LE_OQ);
    const __mmask8 high = _mm512_mask_cmp_pd_mask(
        neq, a, _mm512_mul_pd(_mm512_set1_pd(cvrt::kTan3Pi8), b), _CMP_GE_OQ);
    __m512d num = _mm512_maskz_sub_pd(neq, a, b);
    __m512d den = _mm512_mask_add_pd(_mm512_set1_pd(1.0), neq, a, b);
    __m512d base = _mm512_set1_pd(cvrt::kPio4);
    num = _mm512_mask_xor_pd(num, high, b, _mm512_set1_pd(-0.0));
    den = _mm512_mask_mov_pd(den, high, a);
    base = _mm512_mask_mov_pd(base, high, _mm512_set1_pd(cvrt::kPio2));
    num = _mm512_mask_mov_pd(num, low, a);
    den = _mm512_mask_mov_pd(den, low, b);
    base = _mm512_mask_mov_pd(base, low, _mm512_setzero_pd());

    const __m512d u = _mm512_div_pd(num, den);
    const __m512d z = _mm512_mul_pd(u, u);
    const __m512d at = _mm512_fmadd_pd(_mm512_mul_pd(u, z), Cvrt::horner(cvrt::kAtanQ, z), u);
    __m512d t = _mm512_add_pd(base, at);
    const __mmask8 reNeg = _mm512_cmp_pd_mask(re, _mm512_setzero_pd(), _CMP_LT_OQ);
    t = _mm512_mask_sub_pd(t, reNeg, _mm512_set1_pd(cvrt::kPi), t);
    const __m512d sign = _mm512_set1_pd(-0.0);
    return _mm512_or_pd(_mm512_andnot_pd(sign, t), _mm512_and_pd(sign, im));
}

// Magnitude and phase of eight elements, as floats.
[[gnu::always_inline]] inline void polar8(__m256 ref, __m256 imf, __m256* mag, __m256* phase) {
    const __m512d r = F64::widen(ref), i = F64::widen(imf);
    *mag = F64::narrow(Cvrt::magnitude(r, i));
    *phase = F64::narrow(phase8(r, i));
}

// Sixteen elements; `count` of them (1 to 15) in a partial last block.
template <bool kPartial>
[[gnu::always_inline]] inline void polarBlock(const float* s, float* mag, float* phase, int count) {
    const __m512i evens =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    __m512 a, b;
    if constexpr (kPartial) {
        const unsigned pairs = (1u << (2 * count)) - 1;
        a = _mm512_maskz_loadu_ps(static_cast<__mmask16>(pairs), s);
        b = _mm512_maskz_loadu_ps(static_cast<__mmask16>(pairs >> 16), s + 16);
    } else {
        a = _mm512_loadu_ps(s);
        b = _mm512_loadu_ps(s + 16);
    }
    const __m512 re = _mm512_permutex2var_ps(a, evens, b);
    const __m512 im = _mm512_permutex2var_ps(a, odds, b);
    __m256 m0, m1, p0, p1;
    polar8(_mm512_castps512_ps256(re), _mm512_castps512_ps256(im), &m0, &p0);
    polar8(_mm512_extractf32x8_ps(re, 1), _mm512_extractf32x8_ps(im, 1), &m1, &p1);
    __m512 m = _mm512_insertf32x8(_mm512_castps256_ps512(m0), m1, 1);
    __m512 p = _mm512_insertf32x8(_mm512_castps256_ps512(p0), p1, 1);
    // The real axis: im zero or NaN (equal-or-unordered compare).
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 axis = _mm512_cmp_ps_mask(im, zero, _CMP_EQ_UQ);
    const __mmask16 pos = _mm512_cmp_ps_mask(re, zero, _CMP_GT_OQ);
    const __mmask16 neg = _mm512_cmp_ps_mask(re, zero, _CMP_LT_OQ);
    const __m512 axisMag =
        _mm512_mask_xor_ps(_mm512_maskz_mov_ps(pos, re), neg, re, _mm512_set1_ps(-0.0f));
    const __m512 piF = _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<int>(cvrt::kPiFloatBits)));
    m = _mm512_mask_mov_ps(m, axis, axisMag);
    p = _mm512_mask_mov_ps(p, axis, _mm512_maskz_mov_ps(neg, piF));
    if constexpr (kPartial) {
        const __mmask16 live = static_cast<__mmask16>((1u << count) - 1);
        _mm512_mask_storeu_ps(mag, live, m);
        _mm512_mask_storeu_ps(phase, live, p);
    } else {
        _mm512_storeu_ps(mag, m);
        _mm512_storeu_ps(phase, p);
    }
}

void toPolarAvx512(const ComplexFloat* src, float* mag, float* phase, std::ptrdiff_t n) {
    const float* s = reinterpret_cast<const float*>(src);
    std::ptrdiff_t k = 0;
    for (; k + 16 <= n; k += 16)
        polarBlock<false>(s + 2 * k, mag + k, phase + k, 16);
    if (k < n) polarBlock<true>(s + 2 * k, mag + k, phase + k, static_cast<int>(n - k));
}

// The exact reduction for the lanes set in `large`.
[[gnu::noinline]] void largeLanes(const float* phase, __mmask8 large, __m512i* q, __m512d* r) {
    alignas(64) double rs[8];
    alignas(64) int64_t qs[8];
    _mm512_store_pd(rs, *r);
    _mm512_store_si512(qs, *q);
    for (int l = 0; l < 8; ++l)
        if (large >> l & 1) qs[l] = static_cast<int64_t>(reduceLargePhase(phase[l], &rs[l]));
    *q = _mm512_load_si512(qs);
    *r = _mm512_load_pd(rs);
}

// kGroups groups of eight elements, each step issued for every group before the next: one
// group's chain (reduction, two polynomials, products) is long, and run alone it leaves the
// pipes idle. `count` is the number of elements of a partial last group (kGroups 1).
template <int kGroups, bool kPartial>
[[gnu::always_inline]] inline void cartGroups(const float* mag, const float* phase, float* d,
                                              int count) {
    const __mmask8 live = kPartial ? static_cast<__mmask8>((1u << count) - 1) : 0xFF;
    __m256 pf[kGroups];
    __m512d r[kGroups];
    __m512i q[kGroups];
    for (int g = 0; g < kGroups; ++g)
        pf[g] = kPartial ? _mm256_maskz_loadu_ps(live, phase) : _mm256_loadu_ps(phase + 8 * g);
    for (int g = 0; g < kGroups; ++g) {
        const __m512d n = Cvrt::reduce(F64::widen(pf[g]), &r[g]);
        // The quadrant from the bits of n + 1.5 2^52, whose last significand bits are n in
        // two's complement for |n| < 2^51: bits 0 and 1 are n mod 4, the element code's
        // n - 4 floor(n / 4). No conversion, so a NaN or infinite lane raises nothing (its
        // results are NaN whatever its quadrant); large lanes get theirs from largeLanes.
        q[g] = _mm512_castpd_si512(_mm512_add_pd(n, _mm512_set1_pd(0x1.8p52)));
    }
    // Large phases, tested on the floats: 2^18 <= |phase| < infinity.
    const __m256 small = _mm256_set1_ps(static_cast<float>(cvrt::kSmallPhase));
    const __m256 inf = _mm256_set1_ps(INFINITY);
    __mmask8 large[kGroups];
    unsigned anyLarge = 0;
    for (int g = 0; g < kGroups; ++g) {
        const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), pf[g]);
        large[g] =
            _mm256_mask_cmp_ps_mask(_mm256_cmp_ps_mask(a, small, _CMP_GE_OQ), a, inf, _CMP_LT_OQ);
        anyLarge |= large[g];
    }
    if (anyLarge) {
        for (int g = 0; g < kGroups; ++g)
            if (large[g]) largeLanes(phase + 8 * g, large[g], &q[g], &r[g]);
    }
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m512i pairs = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    __m512d sr[kGroups], cr[kGroups];
    Cvrt::sinCos(r, sr, cr);
    for (int g = 0; g < kGroups; ++g) {
        // Quadrant bit 0 swaps sine and cosine; bit 1 of q + 1 negates the cosine, bit 1 of q
        // the sine.
        const __m512d s0 = sr[g], c0 = cr[g];
        const __mmask8 odd = _mm512_test_epi64_mask(q[g], _mm512_set1_epi64(1));
        const __mmask8 negCos = _mm512_test_epi64_mask(_mm512_add_epi64(q[g], _mm512_set1_epi64(1)),
                                                       _mm512_set1_epi64(2));
        const __mmask8 negSin = _mm512_test_epi64_mask(q[g], _mm512_set1_epi64(2));
        __m512d c = _mm512_mask_blend_pd(odd, c0, s0);
        __m512d s = _mm512_mask_blend_pd(odd, s0, c0);
        c = _mm512_mask_xor_pd(c, negCos, c, sign);
        s = _mm512_mask_xor_pd(s, negSin, s, sign);
        const __m512d m = _mm512_cvtps_pd(kPartial ? _mm256_maskz_loadu_ps(live, mag)
                                                   : _mm256_loadu_ps(mag + 8 * g));
        const __m256 re = _mm512_cvtpd_ps(_mm512_mul_pd(c, m));
        const __m256 im = _mm512_cvtpd_ps(_mm512_mul_pd(s, m));
        const __m512 out =
            _mm512_permutexvar_ps(pairs, _mm512_insertf32x8(_mm512_castps256_ps512(re), im, 1));
        if constexpr (kPartial)
            _mm512_mask_storeu_ps(d, static_cast<__mmask16>((1u << (2 * count)) - 1), out);
        else
            _mm512_storeu_ps(d + 16 * g, out);
    }
}

constexpr int kCartGroups = 8;

void toCartAvx512(const float* mag, const float* phase, ComplexFloat* dst, std::ptrdiff_t n) {
    float* d = reinterpret_cast<float*>(dst);
    std::ptrdiff_t k = 0;
    for (; k + 8 * kCartGroups <= n; k += 8 * kCartGroups)
        cartGroups<kCartGroups, false>(mag + k, phase + k, d + 2 * k, 8);
    for (; k + 8 <= n; k += 8)
        cartGroups<1, false>(mag + k, phase + k, d + 2 * k, 8);
    if (k < n) cartGroups<1, true>(mag + k, phase + k, d + 2 * k, static_cast<int>(n - k));
}

}  // namespace

const CvrtKernels kCvrt = {toPolarAvx512, toCartAvx512};

}  // namespace orv::avx512
