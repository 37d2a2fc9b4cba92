#include "frame/lanes/lanes_avx2.hpp"
#include "vec/cvrt_engine.hpp"
#include "vec/cvrt_impl.hpp"
#include "vec/cvrt_kernels.hpp"

// Clang, unless told that exceptions matter, rewrites the quiet ordered compares
// (_CMP_LE_OQ and kin) as their signalling forms, which trap on a quiet NaN for a caller who
// unmasked the invalid-operation exception; GCC keeps the predicate as written.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

namespace orv::avx2 {

namespace {

// The arithmetic is the shared one of vec/cvrt_impl.hpp; this file holds the AVX2 shuffles,
// the real axis on the floats and the quadrant as 64-bit integers.
using Cvrt = CvrtImpl<F64>;

[[gnu::always_inline]] inline void polar4(__m128 re, __m128 im, __m128* mag, __m128* phase) {
    const __m256d r = F64::widen(re), i = F64::widen(im);
    *mag = F64::narrow(Cvrt::magnitude(r, i));
    *phase = F64::narrow(Cvrt::phase(r, i));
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

// The quadrant as a 64-bit integer per lane: n mod 4 in two's complement, the value the
// element code gets from n - 4 floor(n / 4). A NaN, infinite or large lane's n would make
// the conversion raise the invalid flag, so it is zeroed first: a NaN or infinite phase has
// NaN results whatever its quadrant, and a large one's comes from largeLanes.
[[gnu::always_inline]] inline __m256i quadrant4(__m256d n) {
    n = _mm256_and_pd(n, _mm256_cmp_pd(F64::abs(n), F64::set1(0x1p30), _CMP_LT_OQ));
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
    __m256d n[kGroups], r[kGroups];
    __m256i q[kGroups];
    for (int g = 0; g < kGroups; ++g)
        n[g] = Cvrt::reduce(F64::loadFloats(phase + 4 * g), &r[g]);
    for (int g = 0; g < kGroups; ++g)
        q[g] = quadrant4(n[g]);
    if (large != 0) {
        for (int g = 0; g < kGroups; ++g)
            if (large >> (4 * g) & 15)
                largeLanes(phase + 4 * g, large >> (4 * g) & 15, &q[g], &r[g]);
    }
    const __m256i signBit = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    __m128 re[kGroups], im[kGroups];
    __m256d sr[kGroups], cr[kGroups];
    Cvrt::sinCos(r, sr, cr);
    for (int g = 0; g < kGroups; ++g) {
        const __m256d s0 = sr[g], c0 = cr[g];
        const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(q[g], 63));
        const __m256d negCos = _mm256_castsi256_pd(_mm256_and_si256(
            _mm256_slli_epi64(_mm256_add_epi64(q[g], _mm256_set1_epi64x(1)), 62), signBit));
        const __m256d negSin =
            _mm256_castsi256_pd(_mm256_and_si256(_mm256_slli_epi64(q[g], 62), signBit));
        const __m256d c = _mm256_xor_pd(_mm256_blendv_pd(c0, s0, odd), negCos);
        const __m256d s = _mm256_xor_pd(_mm256_blendv_pd(s0, c0, odd), negSin);
        const __m256d m = F64::loadFloats(mag + 4 * g);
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
