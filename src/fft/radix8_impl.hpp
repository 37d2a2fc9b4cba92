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

}  // namespace
}  // namespace orv
