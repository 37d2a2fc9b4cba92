// The transform's first three stages, done by the permutation while it holds a tile in
// registers. Written once over a tier's lane layer (L = its C32: add, sub, rot<kFwd>, cmul,
// twd<kFwd>, splat); everything here has internal linkage, so each tier file's copy stays its
// own.
//
// On bit-reversed data the first three stages combine each run of eight values into their
// 8-point transform, and the eight values of a run are, before the permutation, eight values
// n/8 apart: one column of a tile whose row t holds the values with top index bits t. So a
// transform down the columns of the tile, vertical in the vectors, does those stages before
// the tile is turned, with no shuffle and no twiddle table, and the kernels start at the
// fourth stage.
#pragma once

#include <cstddef>

#include "fft/fft_kernels.hpp"
#include "fft/radix4_impl.hpp"
#include "fft/swap_list.hpp"

namespace orv {
namespace {

// Rows r[0..7] of a tile, row t holding input t of the 8-point transform of every column,
// become that transform: output k in row rev3(k), the row that the tile's exchange turns into
// column k of the group, where the later stages expect output k.
template <class L, bool kFwd>
[[gnu::always_inline]] inline void dft8Rows(typename L::V* r) {
    using V = typename L::V;
    constexpr float kHalfRoot2 = 0.707106781186547524f;
    // W8 = (1 - i) / sqrt(2) forward, its conjugate for the inverse.
    const typename L::Twd w8 = L::template twd<kFwd>(L::splat(kHalfRoot2, -kHalfRoot2));
    // The 4-point transforms of the even and of the odd inputs.
    auto dft4 = [](V a, V b, V c, V d, V* x) {
        const V s0 = L::add(a, c), d0 = L::sub(a, c), s1 = L::add(b, d);
        const V d1 = L::template rot<kFwd>(L::sub(b, d));
        x[0] = L::add(s0, s1);
        x[1] = L::add(d0, d1);
        x[2] = L::sub(s0, s1);
        x[3] = L::sub(d0, d1);
    };
    V e[4], o[4];
    dft4(r[0], r[2], r[4], r[6], e);
    dft4(r[1], r[3], r[5], r[7], o);
    o[1] = L::cmul(o[1], w8);
    o[2] = L::template rot<kFwd>(o[2]);
    o[3] = L::template rot<kFwd>(L::cmul(o[3], w8));  // W8^3 = W8 W8^2
    constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int k = 0; k < 4; ++k) {
        r[kRev3[k]] = L::add(e[k], o[k]);
        r[kRev3[k + 4]] = L::sub(e[k], o[k]);
    }
}

// The fused permutation over a tier's 8x8 tile exchanges with the transform down the
// columns (fwd and inv, one per direction): the grouped walk from kGroupedFrom values.
template <std::size_t kGroupedFrom, class Fwd, class Inv>
void bitRevRadix8With(ComplexFloat* d, std::size_t count, int32_t dir, Fwd fwd, Inv inv) {
    auto walk = [d, count](auto exchange) {
        if (count >= kGroupedFrom) {
            walkTileGroups<3>(d, count, exchange);
        } else {
            walkTiles<3>(d, count, exchange);
        }
    };
    if (dir > 0) {
        walk(fwd);
    } else {
        walk(inv);
    }
}

// W_n^e for any 0 <= e < n, exactly as the radix-4 records of order log2(n) hold it: powers
// past n/4 by the exact symmetries W^(n/2) = -1 and W^(n/4) = -i.
inline ComplexFloat powerOf(const Radix4Rec* rec, std::size_t n, std::size_t e) {
    bool negate = false;
    if (e >= n / 2) {
        e -= n / 2;
        negate = true;
    }
    ComplexFloat w = rec[e <= n / 4 ? e : e - n / 4].w1;
    if (e > n / 4) w = {w.im, -w.re};
    return negate ? ComplexFloat{-w.re, -w.im} : w;
}

// The twiddles W64^(t j) of radix8From8 that the records hold only past their end (t = 5
// and 7), for j = 0..7, exactly (powerOf): tier code loads the other five as vectors.
inline void oddTwiddles8(const Radix4Rec* rec, std::size_t n, ComplexFloat* w5, ComplexFloat* w7) {
    for (std::size_t j = 0; j < 8; ++j) {
        w5[j] = powerOf(rec, n, 5 * j * (n / 64));
        w7[j] = powerOf(rec, n, 7 * j * (n / 64));
    }
}

// The radix-8 stage of L = 8 (the fourth to sixth stages) on the n points at d, n >= 64 a
// multiple of 64, each block of 64 one group: block b of eight points is input rev3(b), times
// W64^(rev3(b) j) at its offset j. tw[t - 1][v] holds W64^(t j) for the offsets j of vector v
// of a block, taken from the records exactly, so the three stages round each value's product
// once, where a radix-2 and a radix-4 stage round it twice.
template <class L, bool kFwd>
void radix8From8(ComplexFloat* d, std::size_t n, const typename L::Twd (*tw)[8 / L::kValues]) {
    using V = typename L::V;
    constexpr std::size_t kValues = L::kValues;
    constexpr std::size_t kVecs = 8 / kValues;  // vectors per block
    static_assert(kValues <= 8 && 8 % kValues == 0);
    constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (std::size_t g = 0; g < n; g += 64) {
        for (std::size_t v = 0; v < kVecs; ++v) {
            ComplexFloat* p = d + g + v * kValues;
            V x[8];
            x[0] = L::load(&p->re);
            for (int t = 1; t < 8; ++t)
                x[t] = L::cmul(L::load(&p[8 * kRev3[t]].re), tw[t - 1][v]);
            dft8Rows<L, kFwd>(x);
            for (int k = 0; k < 8; ++k)
                L::store(&p[8 * k].re, x[kRev3[k]]);
        }
    }
}

// The first sweep of a kernel over the fused permutation's output (n >= 128): for odd log2 n
// the radix-4 stage of L = 8 on 32 points; for even log2 n the radix-8 stage of L = 8 on 64
// points, with the radix-4 pieces of radix4_impl.hpp. Returns the length of the blocks it
// leaves.
template <class L, bool kFwd>
std::size_t afterEights(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    using Twd = typename L::Twd;
    constexpr std::size_t kValues = L::kValues;
    constexpr std::size_t kVecs = 8 / kValues;
    if ((__builtin_ctzll(n) & 1) != 0) {
        for (std::size_t v = 0; v < kVecs; ++v) {
            Twd w[3];
            recordTwiddles<L, kFwd>(rec, v * kValues, n / 32, w);
            for (std::size_t g = v * kValues; g < n; g += 32)
                butterfly4<L, kFwd>(d + g, d + g + 8, d + g + 16, d + g + 24, w[0], w[1], w[2]);
        }
        return 32;
    }
    // W64^(t j): t = 1, 2, 3 in the records n/64 apart, 4 and 6 in those n/32 apart, 5 and 7
    // past the records' end.
    ComplexFloat w5[8], w7[8];
    oddTwiddles8(rec, n, w5, w7);
    Twd tw[7][kVecs];
    for (std::size_t v = 0; v < kVecs; ++v) {
        Twd a[3], b[3];
        recordTwiddles<L, kFwd>(rec, v * kValues, n / 64, a);
        recordTwiddles<L, kFwd>(rec, v * kValues, n / 32, b);
        tw[0][v] = a[0];
        tw[1][v] = a[1];
        tw[2][v] = a[2];
        tw[3][v] = b[1];
        tw[4][v] = L::template twd<kFwd>(L::load(&w5[v * kValues].re));
        tw[5][v] = b[2];
        tw[6][v] = L::template twd<kFwd>(L::load(&w7[v * kValues].re));
    }
    radix8From8<L, kFwd>(d, n, tw);
    return 64;
}

}  // namespace
}  // namespace orv
