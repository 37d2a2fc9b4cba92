#include "frame/lanes/lanes_avx2.hpp"
#include "vec/ln_engine.hpp"
#include "vec/ln_kernels.hpp"

namespace orv::avx2 {

namespace {

// Four groups at once, one vector per lane number: vector c holds lane 4 - c of the four
// groups, so the group arithmetic maps onto vector arithmetic unchanged, operation for
// operation (no fused multiply-add), and one vector division serves sixteen elements.
struct LaneConsts {
    __m256d one, placeholder, zero, inf, fracMask, c1, c3, c5, c7, c9, ln2, kMagic;
    __m256i splitLow, kBias;
};

LaneConsts laneConsts() {
    LaneConsts k;
    k.one = _mm256_set1_pd(1.0);
    k.placeholder = _mm256_set1_pd(ln::kPlaceholderM);
    k.zero = _mm256_setzero_pd();
    k.inf = _mm256_set1_pd(INFINITY);
    k.fracMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x000FFFFFFFFFFFFFll));
    k.c1 = _mm256_set1_pd(ln::kC1);
    k.c3 = _mm256_set1_pd(ln::kC3);
    k.c5 = _mm256_set1_pd(ln::kC5);
    k.c7 = _mm256_set1_pd(ln::kC7);
    k.c9 = _mm256_set1_pd(ln::kC9);
    k.ln2 = _mm256_set1_pd(ln::kLn2);
    // 1022 << 52 | kSplit << 32: the double 0.7071065902709961, the bottom of m's range.
    k.splitLow = _mm256_set1_epi64x((1022ll << 52) | (static_cast<long long>(ln::kSplit) << 32));
    k.kBias = _mm256_set1_epi64x(2048ll << 52);
    k.kMagic = _mm256_set1_pd(0x1p52 + 2048.0);
    return k;
}

// The decomposition as one subtraction: with L the pattern of 0.7071065902709961, x - L has
// k in its top bits and m - L in the rest, because the fraction of x is at or above that of
// L exactly when its top 20 bits are at or above the split (L's low 32 bits are zero); a
// fraction below it borrows from the exponent, which is the k - 1 / doubled-m case. The
// values equal those of the field-by-field decomposition bit for bit.
void decompose4(const LaneConsts& k, __m256d d, __m256d* m, __m256d* e) {
    const __m256i t = _mm256_sub_epi64(_mm256_castpd_si256(d), k.splitLow);
    *m = _mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_and_si256(t, _mm256_castpd_si256(k.fracMask)), k.splitLow));
    // k + 2048 in the low bits of a double 2^52 + (k + 2048); AVX2 has no 64-bit integer to
    // double conversion.
    const __m256i kb = _mm256_srli_epi64(_mm256_add_epi64(t, k.kBias), 52);
    const __m256d kk = _mm256_or_pd(_mm256_castsi256_pd(kb),
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(0x4330000000000000ll)));
    *e = _mm256_sub_pd(kk, k.kMagic);
}

// Positive, finite, non-zero lanes (the ones with a computed result).
__m256 ordinary8(__m256 x) {
    const __m256i u = _mm256_castps_si256(x);
    return _mm256_castsi256_ps(
        _mm256_and_si256(_mm256_cmpgt_epi32(u, _mm256_setzero_si256()),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7F800000), u)));
}

// Fixed results of eight elements, in their own order.
__m256 specials8(__m256 x) {
    const __m256i u = _mm256_castps_si256(x);
    const __m256i a = _mm256_and_si256(u, _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i expAll = _mm256_set1_epi32(0x7F800000);
    const __m256i isNan = _mm256_cmpgt_epi32(a, expAll);
    const __m256i isZero = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    const __m256i isNeg = _mm256_cmpgt_epi32(_mm256_setzero_si256(), u);
    __m256i r = expAll;  // +infinity, the only other case
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(static_cast<int32_t>(ln::kNegResult)), isNeg);
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(static_cast<int32_t>(0xFF800000u)), isZero);
    r = _mm256_blendv_epi8(r, _mm256_or_si256(u, _mm256_set1_epi32(0x00400000)), isNan);
    return _mm256_castsi256_ps(r);
}

// A batch is indices base .. base + 15: four groups whose top indices are base + 15, + 11,
// + 7 and + 3. Row j (elements base + 4j .. base + 4j + 3) is group 3 - j in increasing index
// order, so after the transpose vector c holds lane 4 - c of the four groups.
//
// The work is split after the division, and the loop is software-pipelined: the front half
// (loads, decomposition, the division, s = (m - 1) / (m + 1)) of the next batch is issued
// before the back half (polynomial, stores) of the current one, so the division's latency
// hides behind independent work; this measured faster than one batch per step. Two records
// take turns, so no batch state is copied. The next batch lies below the current one, so its
// loads still come before any store that could cover them.
struct Front {
    __m256 lo, hi;
    __m256d s[4], kln2[4];
    bool special;
};

[[gnu::always_inline]] inline void front(const LaneConsts& k, const float* src, std::ptrdiff_t base,
                                         Front* f) {
    f->lo = _mm256_loadu_ps(src + base);
    f->hi = _mm256_loadu_ps(src + base + 8);
    const __m256 ord = _mm256_and_ps(ordinary8(f->lo), ordinary8(f->hi));
    f->special = _mm256_movemask_ps(ord) != 0xFF;
    __m256d d[4] = {_mm256_cvtps_pd(_mm256_castps256_ps128(f->lo)),
                    _mm256_cvtps_pd(_mm256_extractf128_ps(f->lo, 1)),
                    _mm256_cvtps_pd(_mm256_castps256_ps128(f->hi)),
                    _mm256_cvtps_pd(_mm256_extractf128_ps(f->hi, 1))};
    F64::transpose4(d[0], d[1], d[2], d[3]);
    __m256d m1[4], w[4];
    for (int c = 0; c < 4; ++c) {
        __m256d m, e;
        decompose4(k, d[c], &m, &e);
        if (f->special) {
            const __m256d ordD = _mm256_and_pd(_mm256_cmp_pd(d[c], k.zero, _CMP_GT_OQ),
                                               _mm256_cmp_pd(d[c], k.inf, _CMP_LT_OQ));
            m = _mm256_blendv_pd(k.placeholder, m, ordD);
        }
        m1[c] = _mm256_sub_pd(m, k.one);
        w[c] = _mm256_add_pd(m, k.one);
        f->kln2[c] = _mm256_mul_pd(e, k.ln2);
    }
    // Lanes 1..4 are vectors 3..0: p = w2 * w1, q = w3 * w4.
    const __m256d p = _mm256_mul_pd(w[2], w[3]);
    const __m256d q = _mm256_mul_pd(w[1], w[0]);
    const __m256d r = _mm256_div_pd(k.one, _mm256_mul_pd(p, q));
    const __m256d qr = _mm256_mul_pd(q, r), pr = _mm256_mul_pd(p, r);
    f->s[3] = _mm256_mul_pd(m1[3], _mm256_mul_pd(w[2], qr));
    f->s[2] = _mm256_mul_pd(m1[2], _mm256_mul_pd(w[3], qr));
    f->s[1] = _mm256_mul_pd(m1[1], _mm256_mul_pd(w[0], pr));
    f->s[0] = _mm256_mul_pd(m1[0], _mm256_mul_pd(w[1], pr));
}

// y = s' P(s^2) + k ln 2 with s' = s rounded to float: the product s' P first, then the sum.
__m256d lanePoly4(const LaneConsts& k, __m256d s, __m256d kln2) {
    const __m256d z = _mm256_mul_pd(s, s);
    __m256d p = _mm256_add_pd(_mm256_mul_pd(k.c9, z), k.c7);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c5);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c3);
    p = _mm256_add_pd(_mm256_mul_pd(p, z), k.c1);
    const __m256d sRounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
    return _mm256_add_pd(_mm256_mul_pd(sRounded, p), kln2);
}

[[gnu::always_inline]] inline void back(const LaneConsts& k, const Front& f, float* dst,
                                        std::ptrdiff_t base) {
    __m256d y0 = lanePoly4(k, f.s[0], f.kln2[0]), y1 = lanePoly4(k, f.s[1], f.kln2[1]);
    __m256d y2 = lanePoly4(k, f.s[2], f.kln2[2]), y3 = lanePoly4(k, f.s[3], f.kln2[3]);
    F64::transpose4(y0, y1, y2, y3);
    __m256 outLo = _mm256_set_m128(_mm256_cvtpd_ps(y1), _mm256_cvtpd_ps(y0));
    __m256 outHi = _mm256_set_m128(_mm256_cvtpd_ps(y3), _mm256_cvtpd_ps(y2));
    if (f.special) {
        outLo = _mm256_blendv_ps(specials8(f.lo), outLo, ordinary8(f.lo));
        outHi = _mm256_blendv_ps(specials8(f.hi), outHi, ordinary8(f.hi));
    }
    _mm256_storeu_ps(dst + base, outLo);
    _mm256_storeu_ps(dst + base + 8, outHi);
}

void lnAvx2(const float* src, float* dst, std::ptrdiff_t n) {
    const LaneConsts k = laneConsts();
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t i = n - 1;
    if (i - 15 >= r) {
        Front a, b;
        front(k, src, i - 15, &a);
        // One step: the back half of cur, after the front half of the batch below it.
        auto step = [&](const Front& cur, Front* next) {
            const bool more = i - 31 >= r;
            if (more) front(k, src, i - 31, next);
            back(k, cur, dst, i - 15);
            i -= 16;
            return more;
        };
        while (step(a, &b) && step(b, &a)) {
        }
    }
    for (; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLn = {lnAvx2};

}  // namespace orv::avx2
