// The dot routines of the FIR kernels, written once over a lane layer: DotVecs, the outputs
// read straight from the window (every tier's routine, and the tails of the block path), and
// BlockPath, the x86 tiers' blocks through a transposed copy. Each including tier file
// instantiates them with its own layers (everything here has internal linkage, like the
// driver), so a copy built for one tier never stands in for another's.
//
// Each output's sum takes its products in tap order, one rounding per addition, as the
// baseline does: a product of a float tap with a window entry (a float widened to double) is
// exact in double, so mulAdd / fma(h, x, acc) rounds as acc + h * x does and
// fma(h1, x1, h0 * x0) as h0 * x0 + h1 * x1.
//
// ---- DotVecs ------------------------------------------------------------------------------
//
// kVecs vectors of D (a double layer of W lanes) hold the outputs m .. m + kVecs W - 1: kVecs
// independent chains of additions, enough of them to cover the adds' latency. The access
// policy Io reads and writes the lanes; the default one (WholeVecs) whole vectors, a tier with
// masked tails its own for the last partial vector.
//
// ---- BlockPath ----------------------------------------------------------------------------
//
// A block of W*S outputs (W lanes to a vector) gives lane l the outputs l*S .. l*S + S - 1.
// Row i of the block copy holds, in its lanes, the input that each lane's first output meets
// i positions after the oldest one of the tap run; the vector of outputs v, v + S, ... under
// tap k is then one aligned row (v*D - k, offset), where loads straight from the window would
// be unaligned and often split across cache lines. With D = 1 consecutive taps share all rows
// but one.
//
// The layer L gives: the double layer's V, kLanes, zero, load (aligned), store, bcast (from a
// double), fma, mul, add and strided(a, s) (the lanes of a[l*s]); the block's sizes kRows,
// kRunTaps (even, so pairs stay whole) and kMaxS; kStepCalls, whether a stepped block's
// groups are calls of their own (BlockPath::steppedGroup); transposeIn(rows, x, laneGap, count)
// making rows[i] lane l = x[l*laneGap + i]; and blockStore<kVecs>(j, m0, S, v0, acc) rounding (or
// keeping, for accOut) the sums of rows v0 .. v0 + kVecs - 1.
#pragma once

#include <cstddef>

#include "firl/firl_engine.hpp"

namespace orv {
namespace {

// Whole vectors of D: outputs m .. m + W - 1 of a class, whose inputs are step apart.
template <class D>
struct WholeVecs {
    using V = typename D::V;
    static constexpr std::ptrdiff_t W = D::kLanes;

    [[gnu::always_inline]] V load(const double* p, std::ptrdiff_t step) const {
        if (step == 1) return D::loadu(p);
        return D::strided(p, step);
    }
    [[gnu::always_inline]] V loadSums(const double* p) const { return D::loadu(p); }
    [[gnu::always_inline]] void store(const DotJob& j, std::ptrdiff_t m, V acc) const {
        if (j.accOut) {
            D::storeu(j.accOut + m, acc);
        } else if (j.outStride == 1) {
            D::storeFloats(j.out + m, acc);
        } else {
            float f[W];
            D::storeFloats(f, acc);
            for (std::ptrdiff_t l = 0; l < W; ++l)
                j.out[(m + l) * j.outStride] = f[l];
        }
    }
};

template <class D, int kVecs, class Io = WholeVecs<D>>
struct DotVecs {
    using V = typename D::V;
    static constexpr std::ptrdiff_t W = D::kLanes;

    [[gnu::always_inline]] static void run(const DotJob& j, std::ptrdiff_t m, const Io& io) {
        V acc[kVecs];
        for (int a = 0; a < kVecs; ++a)
            acc[a] = j.accIn ? io.loadSums(j.accIn + m + a * W) : D::zero();
        const std::ptrdiff_t step = j.step;
        const std::ptrdiff_t vGap = W * step;
        const double* p = j.x + m * step;
        const float* h = j.h;
        std::ptrdiff_t k = 0;
        if (j.paired) {
            if (j.lead) {
                const V h0 = D::set1(*h++);
                for (int a = 0; a < kVecs; ++a)
                    acc[a] = D::mulAdd(h0, io.load(p + a * vGap, step), acc[a]);
                --p;
                k = 1;
            }
            for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2) {
                const V h0 = D::set1(h[0]), h1 = D::set1(h[1]);
                for (int a = 0; a < kVecs; ++a) {
                    const V pair = D::mulAdd(h1, io.load(p - 1 + a * vGap, step),
                                             D::mul(h0, io.load(p + a * vGap, step)));
                    acc[a] = D::add(acc[a], pair);
                }
            }
        } else {
            for (; k < j.taps; ++k, h += j.hStride, --p) {
                const V hk = D::set1(*h);
                for (int a = 0; a < kVecs; ++a)
                    acc[a] = D::mulAdd(hk, io.load(p + a * vGap, step), acc[a]);
            }
        }
        for (int a = 0; a < kVecs; ++a)
            io.store(j, m + a * W, acc[a]);
    }
};

// Outputs [m, j.count) with DotVecs: kVecs vectors of D at a time, then single vectors, then
// one output at a time through the one-lane layer T.
template <class D, int kVecs, class T>
void dotTails(const DotJob& j, std::ptrdiff_t m) {
    constexpr std::ptrdiff_t W = D::kLanes;
    const WholeVecs<D> vecs;
    for (; m + kVecs * W <= j.count; m += kVecs * W)
        DotVecs<D, kVecs>::run(j, m, vecs);
    if constexpr (kVecs > 1)
        for (; m + W <= j.count; m += W)
            DotVecs<D, 1>::run(j, m, vecs);
    if constexpr (W > 1) {
        const WholeVecs<T> one;
        for (; m < j.count; ++m)
            DotVecs<T, 1>::run(j, m, one);
    }
}

template <class L>
struct BlockPath {
    using V = typename L::V;
    static constexpr std::ptrdiff_t W = L::kLanes;
    // Row vectors per pass. One tap at a time, each sum is a chain of fused adds, and eight
    // chains cover their latency at two issued per cycle. In pairs only the add of each pair's
    // sum is chained, so four suffice, and fewer live sums leave registers for the shared rows.
    static constexpr int kAccVecs = 8;
    static constexpr int kPairVecs = 4;

    struct Block {
        alignas(W * sizeof(double)) double rows[L::kRows * W];
        alignas(W * sizeof(double)) double sums[L::kMaxS * W];
        double taps[L::kRunTaps + 1];  // the pass's taps in double: a broadcast is then one load
    };

    // The passes keep their sums in named locals: held in an array, they are written back to
    // the stack on every tap, since the array is scalarised before the lane loops are unrolled.

    // Four row vectors in pairs of taps over [k0, k1) (single rate, so D = 1); r points at row
    // (v0 - k0 + offset). Rows v - 1 .. v + 3 serve a whole pair and three of them the next
    // pair too, so each pair loads two.
    [[gnu::always_inline]] static void pairedPass(const DotJob& j, const double* r, const double* h,
                                                  std::ptrdiff_t k0, std::ptrdiff_t k1, V* acc) {
        V s0 = acc[0], s1 = acc[1], s2 = acc[2], s3 = acc[3];
        std::ptrdiff_t k = k0;
        if (k == 0 && j.lead) {
            const V h0 = L::bcast(h++);
            s0 = L::fma(h0, L::load(r), s0);
            s1 = L::fma(h0, L::load(r + W), s1);
            s2 = L::fma(h0, L::load(r + 2 * W), s2);
            s3 = L::fma(h0, L::load(r + 3 * W), s3);
            r -= W;
            ++k;
        }
        if (k + 2 <= k1) {
            V xm = L::load(r - W), x0 = L::load(r);
            V x1 = L::load(r + W), x2 = L::load(r + 2 * W);
            V x3 = L::load(r + 3 * W);
            for (;;) {
                const V h0 = L::bcast(h), h1 = L::bcast(h + 1);
                s0 = L::add(s0, L::fma(h1, xm, L::mul(h0, x0)));
                s1 = L::add(s1, L::fma(h1, x0, L::mul(h0, x1)));
                s2 = L::add(s2, L::fma(h1, x1, L::mul(h0, x2)));
                s3 = L::add(s3, L::fma(h1, x2, L::mul(h0, x3)));
                k += 2;
                h += 2;
                r -= 2 * W;
                if (k + 2 > k1) break;
                x3 = x1;
                x2 = x0;
                x1 = xm;
                x0 = L::load(r);
                xm = L::load(r - W);
            }
        }
        acc[0] = s0;
        acc[1] = s1;
        acc[2] = s2;
        acc[3] = s3;
    }

    // Eight row vectors, one tap at a time over [k0, k1); r points at row (v0*D - k0 + offset)
    // and the rows of v and v + 1 are vGap doubles apart.
    [[gnu::always_inline]] static void tapPass(const double* r, const double* h,
                                               std::ptrdiff_t vGap, std::ptrdiff_t taps, V* acc) {
        V s0 = acc[0], s1 = acc[1], s2 = acc[2], s3 = acc[3];
        V s4 = acc[4], s5 = acc[5], s6 = acc[6], s7 = acc[7];
        for (std::ptrdiff_t k = 0; k < taps; ++k, ++h, r -= W) {
            const V hk = L::bcast(h);
            s0 = L::fma(hk, L::load(r), s0);
            s1 = L::fma(hk, L::load(r + vGap), s1);
            s2 = L::fma(hk, L::load(r + 2 * vGap), s2);
            s3 = L::fma(hk, L::load(r + 3 * vGap), s3);
            s4 = L::fma(hk, L::load(r + 4 * vGap), s4);
            s5 = L::fma(hk, L::load(r + 5 * vGap), s5);
            s6 = L::fma(hk, L::load(r + 6 * vGap), s6);
            s7 = L::fma(hk, L::load(r + 7 * vGap), s7);
        }
        acc[0] = s0;
        acc[1] = s1;
        acc[2] = s2;
        acc[3] = s3;
        acc[4] = s4;
        acc[5] = s5;
        acc[6] = s6;
        acc[7] = s7;
    }

    // Rows v0 .. v0 + kVecs - 1 of a block over taps [k0, k1) of K.
    template <int kVecs, bool kUnit>
    static void group(const DotJob& j, Block& b, std::ptrdiff_t m0, std::ptrdiff_t S,
                      std::ptrdiff_t v0, std::ptrdiff_t k0, std::ptrdiff_t k1) {
        const std::ptrdiff_t D = kUnit ? 1 : j.step;
        V acc[kVecs];
        for (int a = 0; a < kVecs; ++a) {
            if (k0 > 0)
                acc[a] = L::load(b.sums + W * (v0 + a));
            else if (j.accIn)
                acc[a] = L::strided(j.accIn + m0 + v0 + a, S);
            else
                acc[a] = L::zero();
        }
        const double* r = b.rows + W * (v0 * D + (k1 - 1 - k0));
        if constexpr (kVecs == kPairVecs)
            pairedPass(j, r, b.taps, k0, k1, acc);
        else
            tapPass(r, b.taps, W * D, k1 - k0, acc);
        if (k1 < j.taps) {
            for (int a = 0; a < kVecs; ++a)
                L::store(b.sums + W * (v0 + a), acc[a]);
        } else {
            L::template blockStore<kVecs>(j, m0, S, v0, acc);
        }
    }

    // The groups of a stepped (decimating) block, as a call of their own where the layer asks
    // for it (kStepCalls): inlined with the blocks and tails of the AVX2 dot routine, GCC kept
    // three of the eight row offsets and the tap count on the stack in the tap loop, and the
    // decimation by 4 ran 6% slower. The single-rate groups, many per output at few taps, and
    // the AVX-512 ones, whose loop keeps its registers, run faster inlined.
    [[gnu::noinline]] static void steppedGroup(const DotJob& j, Block& b, std::ptrdiff_t m0,
                                               std::ptrdiff_t S, std::ptrdiff_t v0,
                                               std::ptrdiff_t k0, std::ptrdiff_t k1) {
        group<kAccVecs, false>(j, b, m0, S, v0, k0, k1);
    }

    template <bool kUnit>
    static void block(const DotJob& j, std::ptrdiff_t m0, std::ptrdiff_t S, Block& b) {
        const std::ptrdiff_t D = kUnit ? 1 : j.step;
        const std::ptrdiff_t K = j.taps;
        std::ptrdiff_t k1;
        for (std::ptrdiff_t k0 = 0; k0 < K; k0 = k1) {
            k1 = k0 + L::kRunTaps + (k0 == 0 && j.paired && j.lead ? 1 : 0);
            if (k1 > K) k1 = K;
            // Row i holds the inputs (S*l + m0)*D - (k1 - 1) + i of lanes l.
            const std::ptrdiff_t rows = (S - 1) * D + (k1 - k0);
            L::transposeIn(b.rows, j.x + m0 * D - (k1 - 1), S * D, rows);
            for (std::ptrdiff_t k = k0; k < k1; ++k)
                b.taps[k - k0] = j.h[k * j.hStride];
            if constexpr (kUnit) {  // only single rate pairs its taps, and it has D = 1
                if (j.paired) {
                    for (std::ptrdiff_t v0 = 0; v0 < S; v0 += kPairVecs)
                        group<kPairVecs, true>(j, b, m0, S, v0, k0, k1);
                    continue;
                }
            }
            for (std::ptrdiff_t v0 = 0; v0 < S; v0 += kAccVecs) {
                if constexpr (!kUnit && L::kStepCalls)
                    steppedGroup(j, b, m0, S, v0, k0, k1);
                else
                    group<kAccVecs, kUnit>(j, b, m0, S, v0, k0, k1);
            }
        }
    }

    // Runs the job's outputs through blocks while a whole group of every lane is left; returns
    // how many it did, the rest being the tier's tails. Inlined into the tier's dot routine: as
    // a call of its own it made the AVX2 decimation 6-8% slower (measured, bench_firl).
    [[gnu::always_inline]] static std::ptrdiff_t run(const DotJob& j) {
        std::ptrdiff_t m = 0;
        const std::ptrdiff_t D = j.step;
        const std::ptrdiff_t runRows = (j.taps < L::kRunTaps ? j.taps : L::kRunTaps) + 1;
        std::ptrdiff_t sCap = (L::kRows - runRows) / D + 1;
        if (sCap > L::kMaxS) sCap = L::kMaxS;
        sCap &= ~std::ptrdiff_t{kAccVecs - 1};
        if (j.taps > 0 && sCap >= kAccVecs && j.count >= W * kAccVecs) {
            Block b;
            while (j.count - m >= W * kAccVecs) {
                std::ptrdiff_t S = ((j.count - m) / W) & ~std::ptrdiff_t{kAccVecs - 1};
                if (S > sCap) S = sCap;
                if (D == 1)
                    block<true>(j, m, S, b);
                else
                    block<false>(j, m, S, b);
                m += W * S;
            }
        }
        return m;
    }
};

}  // namespace
}  // namespace orv
