#include <immintrin.h>

#include "vec/ln_common.hpp"
#include "vec/ln_kernels.hpp"

namespace orv::avx2 {

namespace {

// Four groups at once, one vector per lane number: vector c holds lane 4 - c of the four
// groups, so the group arithmetic maps onto vector arithmetic unchanged, operation for
// operation (no fused multiply-add), and one vector division serves sixteen elements.
struct LaneConsts {
    __m256d one, zero, inf, placeholder, fracMask, bias1023, bias1022, split, expMagic;
    __m256d magic1023, magic1022, c1, c3, c5, c7, c9, ln2;
};

LaneConsts laneConsts() {
    LaneConsts k;
    k.one = _mm256_set1_pd(1.0);
    k.zero = _mm256_setzero_pd();
    k.inf = _mm256_set1_pd(INFINITY);
    k.placeholder = _mm256_set1_pd(ln::kPlaceholderM);
    k.fracMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x000FFFFFFFFFFFFFll));
    k.bias1023 = _mm256_castsi256_pd(_mm256_set1_epi64x(1023ll << 52));
    k.bias1022 = _mm256_castsi256_pd(_mm256_set1_epi64x(1022ll << 52));
    k.split = _mm256_castsi256_pd(_mm256_set1_epi64x(ln::kSplit));
    // 2^52 + e read back as a double gives the biased exponent e exactly after subtracting
    // 2^52 + bias, which avoids a 64-bit integer conversion AVX2 does not have.
    k.expMagic = _mm256_castsi256_pd(_mm256_set1_epi64x(0x4330000000000000ll));
    k.magic1023 = _mm256_set1_pd(0x1p52 + 1023.0);
    k.magic1022 = _mm256_set1_pd(0x1p52 + 1022.0);
    k.c1 = _mm256_set1_pd(ln::kC1);
    k.c3 = _mm256_set1_pd(ln::kC3);
    k.c5 = _mm256_set1_pd(ln::kC5);
    k.c7 = _mm256_set1_pd(ln::kC7);
    k.c9 = _mm256_set1_pd(ln::kC9);
    k.ln2 = _mm256_set1_pd(ln::kLn2);
    return k;
}

void decompose4(const LaneConsts& k, __m256d d, __m256d* m, __m256d* e) {
    const __m256i b = _mm256_castpd_si256(d);
    const __m256i f = _mm256_and_si256(_mm256_srli_epi64(b, 32), _mm256_set1_epi64x(0xFFFFF));
    const __m256d low = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_castpd_si256(k.split), f));
    const __m256d bias = _mm256_blendv_pd(k.bias1022, k.bias1023, low);
    const __m256d mm = _mm256_or_pd(_mm256_and_pd(d, k.fracMask), bias);
    const __m256d ordinary =
        _mm256_and_pd(_mm256_cmp_pd(d, k.zero, _CMP_GT_OQ), _mm256_cmp_pd(d, k.inf, _CMP_LT_OQ));
    *m = _mm256_blendv_pd(k.placeholder, mm, ordinary);
    const __m256d eplus = _mm256_or_pd(_mm256_castsi256_pd(_mm256_srli_epi64(b, 52)), k.expMagic);
    *e = _mm256_sub_pd(eplus, _mm256_blendv_pd(k.magic1022, k.magic1023, low));
}

__m128 lanePoly4(const LaneConsts& k, __m256d m, __m256d e, __m256d recip) {
    const __m256d s = _mm256_mul_pd(_mm256_sub_pd(m, k.one), recip);
    const __m256d z = _mm256_mul_pd(s, s);
    __m256d p = _mm256_add_pd(_mm256_mul_pd(k.c9, z), k.c7);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c5);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c3);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c1);
    const __m256d sRounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(sRounded, p), _mm256_mul_pd(e, k.ln2));
    return _mm256_cvtpd_ps(y);
}

// Fixed results of eight elements, in their own order; ordinary lanes are marked in `keep`.
__m256 specials8(__m256 x, __m256* keep) {
    const __m256i u = _mm256_castps_si256(x);
    const __m256i a = _mm256_and_si256(u, _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i expAll = _mm256_set1_epi32(0x7F800000);
    *keep = _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(u, _mm256_setzero_si256()),
                                                 _mm256_cmpgt_epi32(expAll, u)));
    const __m256i isNan = _mm256_cmpgt_epi32(a, expAll);
    const __m256i isZero = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    const __m256i isNeg = _mm256_cmpgt_epi32(_mm256_setzero_si256(), u);
    __m256i r = expAll;  // +infinity, the only other case
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(static_cast<int32_t>(ln::kNegResult)), isNeg);
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(static_cast<int32_t>(0xFF800000u)), isZero);
    r = _mm256_blendv_epi8(r, _mm256_or_si256(u, _mm256_set1_epi32(0x00400000)), isNan);
    return _mm256_castsi256_ps(r);
}

// Indices base .. base + 15: groups whose top indices are base + 15, + 11, + 7 and + 3.
// Row j of the 4 x 4 matrix is group 3 - j in increasing index order, so after the
// transpose column c is lane 4 - c.
void batch16(const LaneConsts& k, const float* src, float* dst, std::ptrdiff_t base) {
    const __m256 lo = _mm256_loadu_ps(src + base);
    const __m256 hi = _mm256_loadu_ps(src + base + 8);
    __m128 c0 = _mm256_castps256_ps128(lo), c1 = _mm256_extractf128_ps(lo, 1);
    __m128 c2 = _mm256_castps256_ps128(hi), c3 = _mm256_extractf128_ps(hi, 1);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);

    __m256d m[4], e[4], w[4];
    const __m128 cols[4] = {c0, c1, c2, c3};
    for (int c = 0; c < 4; ++c) {
        decompose4(k, _mm256_cvtps_pd(cols[c]), &m[c], &e[c]);
        w[c] = _mm256_add_pd(m[c], k.one);
    }
    // Lanes 1..4 are columns 3..0: p = w2 * w1, q = w3 * w4.
    const __m256d p = _mm256_mul_pd(w[2], w[3]);
    const __m256d q = _mm256_mul_pd(w[1], w[0]);
    const __m256d r = _mm256_div_pd(k.one, _mm256_mul_pd(p, q));
    const __m256d qr = _mm256_mul_pd(q, r);
    const __m256d pr = _mm256_mul_pd(p, r);
    __m128 y3 = lanePoly4(k, m[3], e[3], _mm256_mul_pd(w[2], qr));
    __m128 y2 = lanePoly4(k, m[2], e[2], _mm256_mul_pd(w[3], qr));
    __m128 y1 = lanePoly4(k, m[1], e[1], _mm256_mul_pd(w[0], pr));
    __m128 y0 = lanePoly4(k, m[0], e[0], _mm256_mul_pd(w[1], pr));
    _MM_TRANSPOSE4_PS(y0, y1, y2, y3);

    __m256 keepLo, keepHi;
    const __m256 specLo = specials8(lo, &keepLo);
    const __m256 specHi = specials8(hi, &keepHi);
    const __m256 outLo = _mm256_blendv_ps(specLo, _mm256_set_m128(y1, y0), keepLo);
    const __m256 outHi = _mm256_blendv_ps(specHi, _mm256_set_m128(y3, y2), keepHi);
    _mm256_storeu_ps(dst + base, outLo);
    _mm256_storeu_ps(dst + base + 8, outHi);
}

// From the top down, so every element is read before a lower batch could write over it.
void lnAvx2(const float* src, float* dst, std::ptrdiff_t n) {
    const LaneConsts k = laneConsts();
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t i = n - 1;
    for (; i - 15 >= r; i -= 16)
        batch16(k, src, dst, i - 15);
    for (; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLnAvx2 = {lnAvx2};

}  // namespace orv::avx2
