#include <cstdint>

#include "frame/lanes/lanes_avx512.hpp"
#include "vec/ln_engine.hpp"
#include "vec/ln_impl.hpp"
#include "vec/ln_kernels.hpp"

// The AVX-512 logarithm over the shared steps of vec/ln_impl.hpp; this file holds the batch's
// permutations, its masked partial form and the interleaving of batches.
namespace orv::avx512 {

namespace {

using Ln = LnImpl<F32, F64>;

// A batch is 32 consecutive elements from `base` up: eight groups of four, group j holding
// base + 4j .. base + 4j + 3, its lane 1 at the top index. Vector c holds element base + 4j + c
// of every group j, that is lane 4 - c of the eight groups, so the group arithmetic maps onto
// vector arithmetic unchanged, operation for operation (no fused multiply-add), and one
// vector division serves the 32 elements. A partial batch loads only its groups (the other
// lanes read as zero, a special element, and are never stored), which serves the groups the
// whole batches leave over without an element loop.

// The permutations of a batch.
struct Consts {
    __m512i gather[4];   // lane j of vector c <- element 4j + c of the batch
    __m512i scatter[2];  // element k of the batch <- lane k / 4 of vector k % 4
};

Consts consts() {
    Consts k;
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

struct Batch {
    __m512 lo, hi;             // elements 0..15 and 16..31
    __mmask16 loadLo, loadHi;  // the elements that belong to the batch
    __mmask16 ordLo, ordHi;    // the ordinary ones among them
    bool special;              // some element has a fixed result
    __m512d s[4], kln2[4];
};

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
        b[v].ordLo = Ln::ordinary(b[v].lo);
        b[v].ordHi = Ln::ordinary(b[v].hi);
        b[v].special = !F32::all(F32::maskAnd(b[v].ordLo, b[v].ordHi));
    }
    for (int v = 0; v < kBatches; ++v) {
        __m512d d[4];
        for (int c = 0; c < 4; ++c)
            d[c] = F64::widen(
                _mm512_castps512_ps256(_mm512_permutex2var_ps(b[v].lo, k.gather[c], b[v].hi)));
        Ln::groups(d, b[v].special, b[v].s, b[v].kln2);
    }
    for (int v = 0; v < kBatches; ++v) {
        __m256 y[4];
        for (int c = 0; c < 4; ++c)
            y[c] = F64::narrow(Ln::poly(b[v].s[c], b[v].kln2[c]));
        const __m512 y01 = _mm512_insertf32x8(_mm512_castps256_ps512(y[0]), y[1], 1);
        const __m512 y23 = _mm512_insertf32x8(_mm512_castps256_ps512(y[2]), y[3], 1);
        __m512 outLo = _mm512_permutex2var_ps(y01, k.scatter[0], y23);
        __m512 outHi = _mm512_permutex2var_ps(y01, k.scatter[1], y23);
        if (b[v].special) {
            outLo = F32::blend(b[v].ordLo, Ln::specials(b[v].lo), outLo);
            outHi = F32::blend(b[v].ordHi, Ln::specials(b[v].hi), outHi);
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
