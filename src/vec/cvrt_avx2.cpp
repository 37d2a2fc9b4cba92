#include <immintrin.h>

#include "vec/cvrt_engine.hpp"
#include "vec/cvrt_kernels.hpp"

// Clang, unless told that exceptions matter, rewrites the quiet ordered compares
// (_CMP_LE_OQ and kin) as their signalling forms, which trap on a quiet NaN for a caller who
// unmasked the invalid-operation exception; GCC keeps the predicate as written.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

namespace orv::avx2 {

namespace {

// Every step below is the vector image of the element code in cvrt_engine.hpp, operation for
// operation (vfmadd where that code calls std::fma), so each lane rounds exactly as the
// scalar kernel does.

template <std::size_t N>
__m256d horner4(const double (&c)[N], __m256d z) {
    __m256d p = _mm256_set1_pd(c[0]);
    for (std::size_t i = 1; i < N; ++i)
        p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(c[i]));
    return p;
}

__m256d absPd(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

__m256d phase4(__m256d re, __m256d im) {
    const __m256d a = absPd(im), b = absPd(re);
    const __m256d eq = _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
    const __m256d low =
        _mm256_cmp_pd(a, _mm256_mul_pd(_mm256_set1_pd(cvrt::kTanPi8), b), _CMP_LE_OQ);
    const __m256d high =
        _mm256_cmp_pd(a, _mm256_mul_pd(_mm256_set1_pd(cvrt::kTan3Pi8), b), _CMP_GE_OQ);
    const __m256d pio4 = _mm256_set1_pd(cvrt::kPio4);
    // Middle octant first, then the outer ones, then equality over all: the scalar tests in
    // reverse order of precedence.
    // Equal magnitudes take no difference: inf - inf would raise the invalid flag in a lane
    // whose result the equality overrides anyway.
    __m256d num = _mm256_sub_pd(_mm256_andnot_pd(eq, a), _mm256_andnot_pd(eq, b));
    __m256d den = _mm256_add_pd(a, b), base = pio4;
    num = _mm256_blendv_pd(num, _mm256_xor_pd(b, _mm256_set1_pd(-0.0)), high);
    den = _mm256_blendv_pd(den, a, high);
    base = _mm256_blendv_pd(base, _mm256_set1_pd(cvrt::kPio2), high);
    num = _mm256_blendv_pd(num, a, low);
    den = _mm256_blendv_pd(den, b, low);
    base = _mm256_blendv_pd(base, _mm256_setzero_pd(), low);
    num = _mm256_blendv_pd(num, _mm256_setzero_pd(), eq);
    den = _mm256_blendv_pd(den, _mm256_set1_pd(1.0), eq);
    base = _mm256_blendv_pd(base, pio4, eq);

    const __m256d u = _mm256_div_pd(num, den);
    const __m256d z = _mm256_mul_pd(u, u);
    const __m256d at = _mm256_fmadd_pd(_mm256_mul_pd(u, z), horner4(cvrt::kAtanQ, z), u);
    __m256d t = _mm256_add_pd(base, at);
    const __m256d reNeg = _mm256_cmp_pd(re, _mm256_setzero_pd(), _CMP_LT_OQ);
    t = _mm256_blendv_pd(t, _mm256_sub_pd(_mm256_set1_pd(cvrt::kPi), t), reNeg);
    const __m256d sign = _mm256_set1_pd(-0.0);
    return _mm256_or_pd(_mm256_andnot_pd(sign, t), _mm256_and_pd(sign, im));
}

void polar4(__m128 re, __m128 im, __m128* mag, __m128* phase) {
    const __m256d r = _mm256_cvtps_pd(re), i = _mm256_cvtps_pd(im);
    *mag = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(i, i))));
    *phase = _mm256_cvtpd_ps(phase4(r, i));
}

void toPolarAvx2(const ComplexFloat* src, float* mag, float* phase, std::ptrdiff_t n) {
    const float* s = reinterpret_cast<const float*>(src);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 piF = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(cvrt::kPiFloatBits)));
    const __m256 sign = _mm256_set1_ps(-0.0f);
    std::ptrdiff_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 a = _mm256_loadu_ps(s + 2 * k), b = _mm256_loadu_ps(s + 2 * k + 8);
        const __m256 re = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 im = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        __m128 m0, m1, p0, p1;
        polar4(_mm256_castps256_ps128(re), _mm256_castps256_ps128(im), &m0, &p0);
        polar4(_mm256_extractf128_ps(re, 1), _mm256_extractf128_ps(im, 1), &m1, &p1);
        __m256 m = _mm256_set_m128(m1, m0), p = _mm256_set_m128(p1, p0);
        // The real axis: im zero or NaN (equal-or-unordered compare).
        const __m256 axis = _mm256_cmp_ps(im, zero, _CMP_EQ_UQ);
        const __m256 pos = _mm256_cmp_ps(re, zero, _CMP_GT_OQ);
        const __m256 neg = _mm256_cmp_ps(re, zero, _CMP_LT_OQ);
        const __m256 axisMag =
            _mm256_or_ps(_mm256_and_ps(pos, re), _mm256_and_ps(neg, _mm256_xor_ps(re, sign)));
        const __m256 axisPhase = _mm256_and_ps(neg, piF);
        m = _mm256_blendv_ps(m, axisMag, axis);
        p = _mm256_blendv_ps(p, axisPhase, axis);
        _mm256_storeu_ps(mag + k, m);
        _mm256_storeu_ps(phase + k, p);
    }
    for (; k < n; ++k)
        cvrt::toPolarOne(src[k], &mag[k], &phase[k]);
}

// Reduced phase r and quadrant n of four lanes (n as a double, floor(x 2/pi + 1/2)). Lanes
// with 2^18 <= |phase| < infinity are redone by largeLanes (rare).
[[gnu::always_inline]] inline void reduce4(__m256d x, __m256d* n, __m256d* r) {
    *n = _mm256_floor_pd(
        _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(cvrt::kTwoOverPi)), _mm256_set1_pd(0.5)));
    __m256d t = _mm256_sub_pd(x, _mm256_mul_pd(*n, _mm256_set1_pd(cvrt::kPio2C1)));
    t = _mm256_sub_pd(t, _mm256_mul_pd(*n, _mm256_set1_pd(cvrt::kPio2C2)));
    *r = _mm256_sub_pd(t, _mm256_mul_pd(*n, _mm256_set1_pd(cvrt::kPio2C3)));
}

// The quadrant as a 64-bit integer per lane: n mod 4 in two's complement, the value the
// element code gets from n - 4 floor(n / 4). A NaN, infinite or large lane's n would make
// the conversion raise the invalid flag, so it is zeroed first: a NaN or infinite phase has
// NaN results whatever its quadrant, and a large one's comes from largeLanes.
[[gnu::always_inline]] inline __m256i quadrant4(__m256d n) {
    n = _mm256_and_pd(n, _mm256_cmp_pd(absPd(n), _mm256_set1_pd(0x1p30), _CMP_LT_OQ));
    return _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n));
}

// The exact reduction for the lanes set in `large` (bit l for lane l).
[[gnu::noinline]] void largeLanes(const float* phase, int large, __m256i* q, __m256d* r) {
    alignas(32) double rs[4];
    alignas(32) int64_t qs[4];
    _mm256_store_pd(rs, *r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(qs), *q);
    for (int l = 0; l < 4; ++l)
        if (large >> l & 1) qs[l] = static_cast<int64_t>(reduceLargePhase(phase[l], &rs[l]));
    *q = _mm256_load_si256(reinterpret_cast<const __m256i*>(qs));
    *r = _mm256_load_pd(rs);
}

// Bit l set for the lanes of eight phases with 2^18 <= |phase| < infinity.
[[gnu::always_inline]] inline int largeMask8(__m256 p) {
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), p);
    return _mm256_movemask_ps(_mm256_and_ps(
        _mm256_cmp_ps(a, _mm256_set1_ps(static_cast<float>(cvrt::kSmallPhase)), _CMP_GE_OQ),
        _mm256_cmp_ps(a, _mm256_set1_ps(INFINITY), _CMP_LT_OQ)));
}

// kGroups groups of four elements at once, each step issued for every group before the next
// step: one group's dependency chain (reduction, two polynomials, products) is long, and run
// alone it leaves the pipes idle. Quadrant bit 0 swaps sine and cosine (blendv reads the sign
// bit, where a shift by 63 puts it); bit 1 of q + 1 negates the cosine, bit 1 of q the sine.
template <int kGroups>
[[gnu::always_inline]] inline void cartGroups(const float* mag, const float* phase, float* d) {
    constexpr int kElems = 4 * kGroups;
    int large = 0;
    for (int v = 0; v < kElems / 8; ++v)
        large |= largeMask8(_mm256_loadu_ps(phase + 8 * v)) << (8 * v);
    __m256d n[kGroups], r[kGroups], z[kGroups], sr[kGroups], cr[kGroups];
    __m256i q[kGroups];
    for (int g = 0; g < kGroups; ++g)
        reduce4(_mm256_cvtps_pd(_mm_loadu_ps(phase + 4 * g)), &n[g], &r[g]);
    for (int g = 0; g < kGroups; ++g)
        q[g] = quadrant4(n[g]);
    if (large != 0) {
        for (int g = 0; g < kGroups; ++g)
            if (large >> (4 * g) & 15)
                largeLanes(phase + 4 * g, large >> (4 * g) & 15, &q[g], &r[g]);
    }
    for (int g = 0; g < kGroups; ++g)
        z[g] = _mm256_mul_pd(r[g], r[g]);
    for (int g = 0; g < kGroups; ++g) {
        sr[g] = _mm256_set1_pd(cvrt::kSinS[0]);
        cr[g] = _mm256_set1_pd(cvrt::kCosC[0]);
    }
    for (std::size_t i = 1; i < (sizeof cvrt::kSinS / sizeof cvrt::kSinS[0]); ++i)
        for (int g = 0; g < kGroups; ++g)
            sr[g] = _mm256_fmadd_pd(sr[g], z[g], _mm256_set1_pd(cvrt::kSinS[i]));
    for (std::size_t i = 1; i < (sizeof cvrt::kCosC / sizeof cvrt::kCosC[0]); ++i)
        for (int g = 0; g < kGroups; ++g)
            cr[g] = _mm256_fmadd_pd(cr[g], z[g], _mm256_set1_pd(cvrt::kCosC[i]));
    const __m256i signBit = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    __m128 re[kGroups], im[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        const __m256d s0 = _mm256_fmadd_pd(_mm256_mul_pd(r[g], z[g]), sr[g], r[g]);
        const __m256d c0 = _mm256_fmadd_pd(z[g], cr[g], _mm256_set1_pd(1.0));
        const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(q[g], 63));
        const __m256d negCos = _mm256_castsi256_pd(_mm256_and_si256(
            _mm256_slli_epi64(_mm256_add_epi64(q[g], _mm256_set1_epi64x(1)), 62), signBit));
        const __m256d negSin =
            _mm256_castsi256_pd(_mm256_and_si256(_mm256_slli_epi64(q[g], 62), signBit));
        const __m256d c = _mm256_xor_pd(_mm256_blendv_pd(c0, s0, odd), negCos);
        const __m256d s = _mm256_xor_pd(_mm256_blendv_pd(s0, c0, odd), negSin);
        const __m256d m = _mm256_cvtps_pd(_mm_loadu_ps(mag + 4 * g));
        re[g] = _mm256_cvtpd_ps(_mm256_mul_pd(c, m));
        im[g] = _mm256_cvtpd_ps(_mm256_mul_pd(s, m));
    }
    for (int g = 0; g < kGroups; ++g)
        _mm256_storeu_ps(d + 8 * g, _mm256_set_m128(_mm_unpackhi_ps(re[g], im[g]),
                                                    _mm_unpacklo_ps(re[g], im[g])));
}

void toCartAvx2(const float* mag, const float* phase, ComplexFloat* dst, std::ptrdiff_t n) {
    float* d = reinterpret_cast<float*>(dst);
    std::ptrdiff_t k = 0;
    for (; k + 32 <= n; k += 32)
        cartGroups<8>(mag + k, phase + k, d + 2 * k);
    for (; k + 8 <= n; k += 8)
        cartGroups<2>(mag + k, phase + k, d + 2 * k);
    for (; k < n; ++k)
        cvrt::toCartOne(mag[k], phase[k], &dst[k]);
}

}  // namespace

const CvrtKernels kCvrt = {toPolarAvx2, toCartAvx2};

}  // namespace orv::avx2
