// The radix-4 butterfly and the kernel's stage loop, written once over a tier's lane layer
// (L = its C32: add, sub, cmul, twd<kFwd>, addRot<kFwd> and subRot<kFwd> (a -+ i x and
// a +- i x), loadTriples (the records' twiddles sorted by power)). Every tier keeps its own
// instructions for each of those, so the bits of each tier stay its own; everything here has
// internal linkage, so each tier file's copy stays its own too. The tier files keep the first
// stages, which they do in registers with shuffles of their own width.
#pragma once

#include <cstddef>

#include "fft/fft_kernels.hpp"

namespace orv {
namespace {

// One radix-4 butterfly on four vectors of L::kValues j each, in registers: the inputs of
// offsets 0, len, 2 len and 3 len times W^0, W^2j, W^j and W^3j (bit-reversed order), then
// the two levels of sums and differences.
template <class L, bool kFwd>
[[gnu::always_inline]] inline void radix4(typename L::V& b0, typename L::V& b1, typename L::V& b2,
                                          typename L::V& b3, const typename L::Twd& w1,
                                          const typename L::Twd& w2, const typename L::Twd& w3) {
    using V = typename L::V;
    const V u0 = b0;
    const V u1 = L::cmul(b1, w2);
    const V u2 = L::cmul(b2, w1);
    const V u3 = L::cmul(b3, w3);
    const V s01 = L::add(u0, u1), d01 = L::sub(u0, u1);
    const V s23 = L::add(u2, u3), d23 = L::sub(u2, u3);
    b0 = L::add(s01, s23);
    b1 = L::template addRot<kFwd>(d01, d23);
    b2 = L::sub(s01, s23);
    b3 = L::template subRot<kFwd>(d01, d23);
}

template <class L, bool kFwd>
[[gnu::always_inline]] inline void butterfly4(ComplexFloat* b0, ComplexFloat* b1, ComplexFloat* b2,
                                              ComplexFloat* b3, const typename L::Twd& w1,
                                              const typename L::Twd& w2,
                                              const typename L::Twd& w3) {
    typename L::V v0 = L::load(&b0->re), v1 = L::load(&b1->re), v2 = L::load(&b2->re),
                  v3 = L::load(&b3->re);
    radix4<L, kFwd>(v0, v1, v2, v3, w1, w2, w3);
    L::store(&b0->re, v0);
    L::store(&b1->re, v1);
    L::store(&b2->re, v2);
    L::store(&b3->re, v3);
}

// Twiddles of butterflies j.. of the radix-4 stage whose records are `stride` apart, one
// vector per power.
template <class L, bool kFwd>
[[gnu::always_inline]] inline void recordTwiddles(const Radix4Rec* rec, std::size_t j,
                                                  std::size_t stride, typename L::Twd* w) {
    typename L::V v[3];
    L::loadTriples(&rec[j * stride].w1.re, stride, v);
    for (int k = 0; k < 3; ++k)
        w[k] = L::template twd<kFwd>(v[k]);
}

// The radix-4 stage on blocks of 2 W points (W = L::kValues) in registers, straight after the
// tier's first stages, which pair(p, lo, hi) does on the 2 W points at p into two vectors: 8 W
// points at a time, the butterflies of j = 0..W-1 on the low vectors and of W..2W-1 on the high
// ones, with twiddles that are the same for every group. Returns the length of the blocks it
// leaves, 8 W.
template <class L, bool kFwd, class Pair>
[[gnu::always_inline]] inline std::size_t pairedRadix4(ComplexFloat* d, std::size_t n,
                                                       const Radix4Rec* rec, Pair pair) {
    using V = typename L::V;
    constexpr int W = L::kValues;
    typename L::Twd w[2][3];
    recordTwiddles<L, kFwd>(rec, 0, n / (8 * W), w[0]);
    recordTwiddles<L, kFwd>(rec, W, n / (8 * W), w[1]);
    for (std::size_t g = 0; g < n; g += 8 * W) {
        V v[8];
        for (int b = 0; b < 4; ++b)
            pair(d + g + 2 * W * b, v[2 * b], v[2 * b + 1]);
        radix4<L, kFwd>(v[0], v[2], v[4], v[6], w[0][0], w[0][1], w[0][2]);
        radix4<L, kFwd>(v[1], v[3], v[5], v[7], w[1][0], w[1][1], w[1][2]);
        for (int b = 0; b < 8; ++b)
            L::store(&(d + g + W * b)->re, v[b]);
    }
    return 8 * W;
}

// Butterflies j0, j0 + L::kValues, .. below jEnd of the radix-4 stage on blocks of 4 len. The
// twiddles of j.. are made once and serve every group of the stage.
template <class L, bool kFwd>
[[gnu::always_inline]] inline void radix4Stage(ComplexFloat* d, std::size_t n, const Radix4Rec* rec,
                                               std::size_t len, std::size_t j0, std::size_t jEnd) {
    const std::size_t stride = n / (4 * len);
    for (std::size_t j = j0; j < jEnd; j += L::kValues) {
        typename L::Twd w[3];
        recordTwiddles<L, kFwd>(rec, j, stride, w);
        for (std::size_t g = j; g < n; g += 4 * len) {
            butterfly4<L, kFwd>(d + g, d + g + len, d + g + 2 * len, d + g + 3 * len, w[0], w[1],
                                w[2]);
        }
    }
}

// The radix-4 stages from blocks of len points (what the tier's first stages leave; n when
// they did the whole transform) up to n. Inlined into the tier's kernel, which it ends.
template <class L, bool kFwd>
[[gnu::always_inline]] inline void radix4Stages(ComplexFloat* d, std::size_t n,
                                                const Radix4Rec* rec, std::size_t len) {
    for (; len < n; len *= 4)
        radix4Stage<L, kFwd>(d, n, rec, len, 0, len);
}

// The same stages with their sweeps shifted by sh lanes (0 < sh < L::kValues), so that the
// vectors start on the tier's preferred boundary as those of the passes do (radix2_passes.hpp):
// on data off a 64-byte line every 64-byte access would straddle two. Each stage sweeps j from
// sh to len - kValues + sh, and one mixed vector per group takes the rest, through the lane
// layer's loadMixed, storeMixed and mixed (lanes below sh from the first place, the others from
// the second). The same twiddles meet the same values, so the bits are those of the plain
// sweep.
template <class L, bool kFwd>
void radix4StagesShifted(ComplexFloat* d, std::size_t n, const Radix4Rec* rec, std::size_t len,
                         std::size_t sh) {
    using V = typename L::V;
    constexpr std::size_t kValues = L::kValues;
    for (; len < n; len *= 4) {
        const std::size_t hi = len - kValues;
        radix4Stage<L, kFwd>(d, n, rec, len, sh, hi + sh);
        const std::size_t stride = n / (4 * len);
        typename L::Twd w[3], wHi[3];
        recordTwiddles<L, kFwd>(rec, 0, stride, w);
        recordTwiddles<L, kFwd>(rec, hi, stride, wHi);
        for (int k = 0; k < 3; ++k)
            w[k] = {L::mixed(w[k].re, wHi[k].re, sh), L::mixed(w[k].im, wHi[k].im, sh)};
        for (std::size_t g = 0; g < n; g += 4 * len) {
            ComplexFloat* b[4] = {d + g, d + g + len, d + g + 2 * len, d + g + 3 * len};
            V v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = L::loadMixed(&b[k]->re, hi, sh);
            radix4<L, kFwd>(v[0], v[1], v[2], v[3], w[0], w[1], w[2]);
            for (int k = 0; k < 4; ++k)
                L::storeMixed(&b[k]->re, hi, sh, v[k]);
        }
    }
}

}  // namespace
}  // namespace orv
