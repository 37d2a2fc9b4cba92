// NEON logarithm: the block path's groups of four, two groups at a time, over the shared
// steps of vec/ln_impl.hpp: register c holds lane 4 - c of both groups.

#include <arm_neon.h>

#include "frame/lanes/lanes_neon.hpp"
#include "vec/ln_engine.hpp"
#include "vec/ln_impl.hpp"
#include "vec/ln_kernels.hpp"

namespace orv::neon {

namespace {

using Ln = LnImpl<F32, F64>;

// Elements base .. base + 7: the groups with top indices base + 3 and base + 7. Both are
// read before either is written, so dst may be src.
void groupPair(const float* src, float* dst, std::ptrdiff_t base) {
    const float32x4_t lo = F32::loadu(src + base), hi = F32::loadu(src + base + 4);
    const uint32x4_t ordLo = Ln::ordinary(lo), ordHi = Ln::ordinary(hi);
    const bool special = !F32::all(F32::maskAnd(ordLo, ordHi));
    const float64x2_t d0 = F64::widenLow(lo), d1 = F64::widenHigh(lo);
    const float64x2_t d2 = F64::widenLow(hi), d3 = F64::widenHigh(hi);
    // x[c] = elements base + c and base + 4 + c: lane 4 - c of the two groups.
    const float64x2_t x[4] = {F64::zipLo(d0, d2), F64::zipHi(d0, d2), F64::zipLo(d1, d3),
                              F64::zipHi(d1, d3)};
    float64x2_t s[4], kln2[4], y[4];
    Ln::groups(x, special, s, kln2);
    for (int c = 0; c < 4; ++c)
        y[c] = Ln::poly(s[c], kln2[c]);
    float32x4_t outLo = F64::narrow2(F64::zipLo(y[0], y[1]), F64::zipLo(y[2], y[3]));
    float32x4_t outHi = F64::narrow2(F64::zipHi(y[0], y[1]), F64::zipHi(y[2], y[3]));
    if (special) {
        outLo = F32::blend(ordLo, Ln::specials(lo), outLo);
        outHi = F32::blend(ordHi, Ln::specials(hi), outHi);
    }
    F32::storeu(dst + base, outLo);
    F32::storeu(dst + base + 4, outHi);
}

void lnNeon(const float* src, float* dst, std::ptrdiff_t n) {
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t i = n - 1;
    for (; i - 7 >= r; i -= 8)
        groupPair(src, dst, i - 7);
    for (; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLn = {lnNeon};

}  // namespace orv::neon
