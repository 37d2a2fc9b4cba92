#include <cstdint>

#include "frame/x86_intrinsics.hpp"
#include "vec/ln_engine.hpp"
#include "vec/ln_kernels.hpp"

namespace orv::avx512 {

namespace {

// A batch is 32 consecutive elements from `base` up: eight groups of four, group j holding
// base + 4j .. base + 4j + 3, its lane 1 at the top index. Vector c holds element base + 4j + c
// of every group j, that is lane 4 - c of the eight groups, so the group arithmetic maps onto
// vector arithmetic unchanged, operation for operation (no fused multiply-add), and one
// vector division serves the 32 elements. A partial batch loads only its groups (the other
// lanes read as zero, a special element, and are never stored), which serves the groups the
// whole batches leave over without an element loop.
struct Consts {
    __m512d one, placeholder, zero, inf, c1, c3, c5, c7, c9, ln2;
    __m512i fracMask, splitLow;
    __m512i gather[4];   // lane j of vector c <- element 4j + c of the batch
    __m512i scatter[2];  // element k of the batch <- lane k / 4 of vector k % 4
};

Consts consts() {
    Consts k;
    k.one = _mm512_set1_pd(1.0);
    k.placeholder = _mm512_set1_pd(ln::kPlaceholderM);
    k.zero = _mm512_setzero_pd();
    k.inf = _mm512_set1_pd(INFINITY);
    k.c1 = _mm512_set1_pd(ln::kC1);
    k.c3 = _mm512_set1_pd(ln::kC3);
    k.c5 = _mm512_set1_pd(ln::kC5);
    k.c7 = _mm512_set1_pd(ln::kC7);
    k.c9 = _mm512_set1_pd(ln::kC9);
    k.ln2 = _mm512_set1_pd(ln::kLn2);
    k.fracMask = _mm512_set1_epi64(0x000FFFFFFFFFFFFFll);
    // 1022 << 52 | kSplit << 32: the double 0.7071065902709961, the bottom of m's range.
    k.splitLow = _mm512_set1_epi64((1022ll << 52) | (static_cast<long long>(ln::kSplit) << 32));
    for (int c = 0; c < 4; ++c)
        k.gather[c] = _mm512_setr_epi32(c, c + 4, c + 8, c + 12, c + 16, c + 20, c + 24, c + 28, 0,
                                        0, 0, 0, 0, 0, 0, 0);
    // The results sit as [y0 | y1] and [y2 | y3], eight floats each; two-source index 16 + i
    // reads the second pair.
    alignas(64) int32_t idx[32];
    for (int e = 0; e < 32; ++e) {
        const int c = e % 4, j = e / 4;
        idx[e] = (c >= 2 ? 16 : 0) + (c % 2) * 8 + j;
    }
    k.scatter[0] = _mm512_load_si512(idx);
    k.scatter[1] = _mm512_load_si512(idx + 16);
    return k;
}

// Positive, finite, non-zero elements (the ones with a computed result).
[[gnu::always_inline]] inline __mmask16 ordinary16(__m512 x) {
    const __m512i u = _mm512_castps_si512(x);
    return _mm512_mask_cmplt_epi32_mask(_mm512_cmpgt_epi32_mask(u, _mm512_setzero_si512()), u,
                                        _mm512_set1_epi32(0x7F800000));
}

// Fixed results of sixteen elements, in their own order.
[[gnu::always_inline]] inline __m512 specials16(__m512 x) {
    const __m512i u = _mm512_castps_si512(x);
    const __m512i a = _mm512_and_si512(u, _mm512_set1_epi32(0x7FFFFFFF));
    const __mmask16 isNan = _mm512_cmpgt_epi32_mask(a, _mm512_set1_epi32(0x7F800000));
    const __mmask16 isZero = _mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512());
    const __mmask16 isNeg = _mm512_cmplt_epi32_mask(u, _mm512_setzero_si512());
    __m512i r = _mm512_set1_epi32(0x7F800000);  // +infinity, the only other case
    r = _mm512_mask_mov_epi32(r, isNeg, _mm512_set1_epi32(static_cast<int32_t>(ln::kNegResult)));
    r = _mm512_mask_mov_epi32(r, isZero, _mm512_set1_epi32(static_cast<int32_t>(0xFF800000u)));
    r = _mm512_mask_or_epi32(r, isNan, u, _mm512_set1_epi32(0x00400000));
    return _mm512_castsi512_ps(r);
}

// The decomposition as one subtraction (see the AVX2 kernel): with L the pattern of
// 0.7071065902709961, x - L has k in its top bits and m - L in the rest.
[[gnu::always_inline]] inline void decompose8(const Consts& k, __m512d d, __m512d* m, __m512d* e) {
    const __m512i t = _mm512_sub_epi64(_mm512_castpd_si512(d), k.splitLow);
    *m = _mm512_castsi512_pd(_mm512_add_epi64(_mm512_and_si512(t, k.fracMask), k.splitLow));
    *e = _mm512_cvtepi64_pd(_mm512_srai_epi64(t, 52));
}

struct Batch {
    __m512 lo, hi;             // elements 0..15 and 16..31
    __mmask16 loadLo, loadHi;  // the elements that belong to the batch
    __mmask16 ordLo, ordHi;    // the ordinary ones among them
    bool special;              // some element has a fixed result
    __m512d s[4], kln2[4];
};

// y = s' P(s^2) + k ln 2 with s' = s rounded to float: the product s' P first, then the sum.
[[gnu::always_inline]] inline __m256 lanePoly8(const Consts& k, __m512d s, __m512d kln2) {
    const __m512d z = _mm512_mul_pd(s, s);
    __m512d p = _mm512_add_pd(_mm512_mul_pd(k.c9, z), k.c7);
    p = _mm512_add_pd(_mm512_mul_pd(p, z), k.c5);
    p = _mm512_add_pd(_mm512_mul_pd(p, z), k.c3);
    p = _mm512_add_pd(_mm512_mul_pd(p, z), k.c1);
    const __m512d sRounded = _mm512_cvtps_pd(_mm512_cvtpd_ps(s));
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(sRounded, p), kln2));
}

// kBatches batches at once, each step issued for all of them before the next, so that one
// batch's division and polynomial latency hides behind the others' work. Every batch loads
// before any stores, and the batches' ranges are disjoint, so dst may be src.
// (Not forced inline: GCC 12 then gives the caller an unwind personality in a Debug build, a
// weak symbol outside the tier namespace.)
template <int kBatches>
void batches(const Consts& k, const float* src, float* dst, const std::ptrdiff_t (&base)[kBatches],
             const __mmask16 (&loadLo)[kBatches], const __mmask16 (&loadHi)[kBatches]) {
    Batch b[kBatches];
    for (int v = 0; v < kBatches; ++v) {
        b[v].loadLo = loadLo[v];
        b[v].loadHi = loadHi[v];
        b[v].lo = _mm512_maskz_loadu_ps(loadLo[v], src + base[v]);
        b[v].hi = _mm512_maskz_loadu_ps(loadHi[v], src + base[v] + 16);
        b[v].ordLo = ordinary16(b[v].lo);
        b[v].ordHi = ordinary16(b[v].hi);
        b[v].special = (b[v].ordLo & b[v].ordHi) != 0xFFFF;
    }
    for (int v = 0; v < kBatches; ++v) {
        __m512d m1[4], w[4];
        for (int c = 0; c < 4; ++c) {
            const __m512d d = _mm512_cvtps_pd(
                _mm512_castps512_ps256(_mm512_permutex2var_ps(b[v].lo, k.gather[c], b[v].hi)));
            __m512d m, e;
            decompose8(k, d, &m, &e);
            if (b[v].special) {
                const __mmask8 ord = _mm512_mask_cmp_pd_mask(
                    _mm512_cmp_pd_mask(d, k.zero, _CMP_GT_OQ), d, k.inf, _CMP_LT_OQ);
                m = _mm512_mask_blend_pd(ord, k.placeholder, m);
            }
            m1[c] = _mm512_sub_pd(m, k.one);
            w[c] = _mm512_add_pd(m, k.one);
            b[v].kln2[c] = _mm512_mul_pd(e, k.ln2);
        }
        // Lanes 1..4 are vectors 3..0: p = w2 * w1, q = w3 * w4.
        const __m512d p = _mm512_mul_pd(w[2], w[3]);
        const __m512d q = _mm512_mul_pd(w[1], w[0]);
        const __m512d r = _mm512_div_pd(k.one, _mm512_mul_pd(p, q));
        const __m512d qr = _mm512_mul_pd(q, r), pr = _mm512_mul_pd(p, r);
        b[v].s[3] = _mm512_mul_pd(m1[3], _mm512_mul_pd(w[2], qr));
        b[v].s[2] = _mm512_mul_pd(m1[2], _mm512_mul_pd(w[3], qr));
        b[v].s[1] = _mm512_mul_pd(m1[1], _mm512_mul_pd(w[0], pr));
        b[v].s[0] = _mm512_mul_pd(m1[0], _mm512_mul_pd(w[1], pr));
    }
    for (int v = 0; v < kBatches; ++v) {
        __m256 y[4];
        for (int c = 0; c < 4; ++c)
            y[c] = lanePoly8(k, b[v].s[c], b[v].kln2[c]);
        const __m512 y01 = _mm512_insertf32x8(_mm512_castps256_ps512(y[0]), y[1], 1);
        const __m512 y23 = _mm512_insertf32x8(_mm512_castps256_ps512(y[2]), y[3], 1);
        __m512 outLo = _mm512_permutex2var_ps(y01, k.scatter[0], y23);
        __m512 outHi = _mm512_permutex2var_ps(y01, k.scatter[1], y23);
        if (b[v].special) {
            outLo = _mm512_mask_blend_ps(b[v].ordLo, specials16(b[v].lo), outLo);
            outHi = _mm512_mask_blend_ps(b[v].ordHi, specials16(b[v].hi), outHi);
        }
        _mm512_mask_storeu_ps(dst + base[v], b[v].loadLo, outLo);
        _mm512_mask_storeu_ps(dst + base[v] + 16, b[v].loadHi, outHi);
    }
}

constexpr int kStep = 4;  // batches per step: three measured fastest on this work

void lnAvx512(const float* src, float* dst, std::ptrdiff_t n) {
    const Consts k = consts();
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t top = n;  // elements r .. top - 1 are left for the block path
    constexpr __mmask16 kAll = 0xFFFF;
    for (; top - 32 * kStep >= r; top -= 32 * kStep) {
        std::ptrdiff_t base[kStep];
        __mmask16 lo[kStep], hi[kStep];
        for (int v = 0; v < kStep; ++v) {
            base[v] = top - 32 * (v + 1);
            lo[v] = hi[v] = kAll;
        }
        batches<kStep>(k, src, dst, base, lo, hi);
    }
    for (; top - 32 >= r; top -= 32)
        batches<1>(k, src, dst, {top - 32}, {kAll}, {kAll});
    if (top > r) {  // fewer than eight groups: one partial batch from r up
        const std::ptrdiff_t left = top - r;
        const __mmask16 lo = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1);
        const __mmask16 hi = static_cast<__mmask16>(left <= 16 ? 0 : (1u << (left - 16)) - 1);
        batches<1>(k, src, dst, {r}, {lo}, {hi});
    }
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLn = {lnAvx512};

}  // namespace orv::avx512
