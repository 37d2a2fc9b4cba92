// The radix-2 combining passes of the vector kernel versions, written once over a tier's lane
// layer (L = its C32): add, sub, cmul, rot<kFwd> (-+i times), twd<kFwd> and strided (values p,
// p + step, ... of a table). A layer whose vectors want a boundary of their own also gives
// shiftOf, loadMixed, storeMixed and mixed (see shiftOf below); one without them runs every
// sweep unshifted. Everything here has internal linkage, so each tier file's copy stays its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.hpp"

namespace orv {
namespace {

// The size from which the passes go three at a time (see triplePasses).
inline constexpr std::size_t kTripleFrom = std::size_t{1} << 21;

template <class L>
struct Radix2Passes {
    using V = typename L::V;
    using Twd = typename L::Twd;
    static constexpr std::size_t kLanes = L::kValues;

    // One radix-2 butterfly on vectors: (p, q) becomes (p + t, p - t) with t = f q, or with
    // t = -+i f q for the upper half of a pass.
    template <bool kFwd, bool kUpper>
    static void radix2(V& p, V& q, const Twd& f) {
        V t = L::cmul(q, f);
        if constexpr (kUpper) t = L::template rot<kFwd>(t);
        const V a = p;
        p = L::add(a, t);
        q = L::sub(a, t);
    }

    // Twiddles of kLanes butterflies j.. of a pass whose entries are `step` apart, conjugated
    // for the inverse.
    template <bool kFwd>
    static Twd passTwiddles(const ComplexFloat* src, std::size_t j, std::size_t step) {
        return L::template twd<kFwd>(L::strided(&src[j * step].re, step));
    }
    // Twiddles of a Mixed vector's lanes: entries j.. below sh, j + hi.. from it.
    template <bool kFwd>
    static Twd mixedTwiddles(const ComplexFloat* src, std::size_t j, std::size_t hi,
                             std::size_t step, std::size_t sh) {
        return L::template twd<kFwd>(L::mixed(L::strided(&src[j * step].re, step),
                                              L::strided(&src[(j + hi) * step].re, step), sh));
    }

    // What a sweep does to the values it stores: nothing, or (the inverse's last sweep) a
    // multiply by s, one rounding after the pass's own, as a separate scaling sweep would.
    struct AsIs {
        V operator()(V v) const { return v; }
    };
    struct ScaledBy {
        V s;
        V operator()(V v) const { return L::mul(v, s); }
    };

    // Plain vector accesses at p.
    template <class Out>
    struct Whole {
        Out out;
        V load(const ComplexFloat* p) const { return L::load(&p->re); }
        void store(ComplexFloat* p, V v) const { L::store(&p->re, out(v)); }
    };

    // The leftover vector of a shifted sweep (see shiftOf): lanes below sh are the values at
    // p, the others those at p + hi (the last sh-less lanes of the range).
    template <class Out>
    struct Mixed {
        std::size_t hi, sh;
        Out out;
        V load(const ComplexFloat* p) const { return L::loadMixed(&p->re, hi, sh); }
        void store(ComplexFloat* p, V v) const { L::storeMixed(&p->re, hi, sh, out(v)); }
    };

    // Butterflies j.. and j+quarter.. of the two passes on four len-point blocks a, b, c, d;
    // t holds the twiddles of j (first pass), j and j + quarter (second pass).
    template <bool kFwd, class Access>
    __attribute__((always_inline)) static inline void fusedGroup(ComplexFloat* a, std::size_t len,
                                                                 std::size_t j, const Twd* t,
                                                                 Access m) {
        ComplexFloat* b = a + len;
        ComplexFloat* c = b + len;
        ComplexFloat* d = c + len;
        V a0 = m.load(a + j), b0 = m.load(b + j), c0 = m.load(c + j), d0 = m.load(d + j);
        radix2<kFwd, false>(a0, b0, t[0]);
        radix2<kFwd, false>(c0, d0, t[0]);
        radix2<kFwd, false>(a0, c0, t[1]);
        radix2<kFwd, true>(b0, d0, t[1]);
        m.store(a + j, a0);
        m.store(b + j, b0);
        m.store(c + j, c0);
        m.store(d + j, d0);
        const std::size_t u = j + len / 2;
        V a1 = m.load(a + u), b1 = m.load(b + u), c1 = m.load(c + u), d1 = m.load(d + u);
        radix2<kFwd, true>(a1, b1, t[0]);
        radix2<kFwd, true>(c1, d1, t[0]);
        radix2<kFwd, false>(a1, c1, t[2]);
        radix2<kFwd, true>(b1, d1, t[2]);
        m.store(a + u, a1);
        m.store(b + u, b1);
        m.store(c + u, c1);
        m.store(d + u, d1);
    }

    // Lanes to shift the sweeps by so that their vectors start on the tier's preferred
    // boundary: 0 when data already does, cannot, or the tier has no such preference. Every
    // block length here is a multiple of that boundary, so all rows of a pass share data's
    // offset from it. Accesses that straddle cache lines cost this CPU up to a third more
    // time in these memory-bound passes; a shifted sweep leaves one straddling vector per row.
    static std::size_t shiftOf(const ComplexFloat* data) {
        if constexpr (requires { L::shiftOf(&data->re); }) {
            return L::shiftOf(&data->re);
        } else {
            return 0;
        }
    }

    // The passes of len and 2 len in one sweep: each group of four len-point blocks A, B, C, D
    // is read once, combined as (A, B) and (C, D), then as (AB, CD), the intermediate values
    // staying in registers. Every value sees the same operations as in two separate passes,
    // so the result is the same. With several groups the twiddles of a chunk are made once
    // and kept; a single group uses each once, straight away.
    template <bool kFwd, class Out>
    static void fusedPasses(ComplexFloat* data, std::size_t total, std::size_t len,
                            const ComplexFloat* src, std::size_t half, std::size_t sh, Out out) {
        const std::size_t step1 = total / (2 * len), step2 = total / (4 * len);
        const std::size_t quarter = len / 2;
        auto twiddles = [&](std::size_t j, Twd* t) {
            t[0] = passTwiddles<kFwd>(src, j, step1);
            t[1] = passTwiddles<kFwd>(src, j, step2);
            t[2] = passTwiddles<kFwd>(src, j + quarter, step2);
        };
        // Shifted by sh lanes, the sweep runs over [sh, quarter - kLanes + sh) and one mixed
        // vector takes j in [0, sh) and [quarter - kLanes + sh, quarter).
        const std::size_t end = sh ? quarter - kLanes + sh : quarter;
        if (total == 4 * len) {
            for (std::size_t j = sh; j < end; j += kLanes) {
                Twd t[3];
                twiddles(j, t);
                fusedGroup<kFwd>(data, len, j, t, Whole<Out>{out});
            }
        } else {
            Twd w[kPassChunk / 2 / kLanes][3];
            for (std::size_t c0 = sh; c0 < end; c0 += half) {
                const std::size_t c1 = c0 + half < end ? c0 + half : end;
                for (std::size_t j = c0; j < c1; j += kLanes)
                    twiddles(j, w[(j - c0) / kLanes]);
                for (std::size_t g = 0; g < total; g += 4 * len) {
                    for (std::size_t j = c0; j < c1; j += kLanes)
                        fusedGroup<kFwd>(data + g, len, j, w[(j - c0) / kLanes], Whole<Out>{out});
                }
            }
        }
        if (sh == 0) return;
        if constexpr (requires { L::shiftOf(&data->re); }) {
            const std::size_t hi = quarter - kLanes;
            Twd t[3];
            t[0] = mixedTwiddles<kFwd>(src, 0, hi, step1, sh);
            t[1] = mixedTwiddles<kFwd>(src, 0, hi, step2, sh);
            t[2] = mixedTwiddles<kFwd>(src, quarter, hi, step2, sh);
            for (std::size_t g = 0; g < total; g += 4 * len)
                fusedGroup<kFwd>(data + g, len, 0, t, Mixed<Out>{hi, sh, out});
        }
    }

    // Butterflies j.. of the three passes of len, 2 len and 4 len on eight len-point blocks
    // from a, for j below len / 2 (lower) or the same j + len / 2 (upper, kUpper). Every pair
    // combined sits at the same offset in its blocks, so the eight vectors at one offset go
    // through all three passes in registers. t holds W_2len^j, W_4len^j, W_4len^(j + len/2),
    // W_8len^j, W_8len^(j + len), W_8len^(j + len/2), W_8len^(j + 3 len/2) for the lower j;
    // the other twiddles are these times -+i.
    template <bool kFwd, bool kUpper, class Access>
    __attribute__((always_inline)) static inline void tripleHalf(ComplexFloat* a, std::size_t len,
                                                                 std::size_t j, const Twd* t,
                                                                 Access m) {
        V v[8];
        for (int b = 0; b < 8; ++b)
            v[b] = m.load(a + b * len + j);
        for (int b = 0; b < 8; b += 2)
            radix2<kFwd, kUpper>(v[b], v[b + 1], t[0]);
        const Twd& w2 = t[kUpper ? 2 : 1];
        for (int b = 0; b < 8; b += 4) {
            radix2<kFwd, false>(v[b], v[b + 2], w2);
            radix2<kFwd, true>(v[b + 1], v[b + 3], w2);
        }
        const Twd& w40 = t[kUpper ? 5 : 3];
        const Twd& w41 = t[kUpper ? 6 : 4];
        radix2<kFwd, false>(v[0], v[4], w40);
        radix2<kFwd, false>(v[1], v[5], w41);
        radix2<kFwd, true>(v[2], v[6], w40);
        radix2<kFwd, true>(v[3], v[7], w41);
        for (int b = 0; b < 8; ++b)
            m.store(a + b * len + j, v[b]);
    }

    // The passes of len, 2 len and 4 len in one sweep over groups of eight len-point blocks,
    // for data far beyond the caches: three passes cost one trip through memory instead of
    // one and a half. The twiddles of a chunk are made once and serve every group. Each
    // value sees the operations of three separate passes, so the result is the same.
    // Four passes per sweep (sixteen streams; seven passes as four and three, eight as four
    // and four) measured no faster than this on real transforms of 2^22 and 2^23 points on
    // the CPU this was tuned on (AMD Zen 5; within the 5% that repeated runs differ by).
    template <bool kFwd, class Out>
    static void triplePasses(ComplexFloat* data, std::size_t total, std::size_t len,
                             const ComplexFloat* src, std::size_t half, std::size_t sh, Out out) {
        const std::size_t s1 = total / (2 * len), s2 = total / (4 * len), s3 = total / (8 * len);
        const std::size_t quarter = len / 2;
        // Entry offsets and steps of the seven twiddles (see tripleHalf).
        const std::size_t at[7] = {0, 0, quarter, 0, len, quarter, len + quarter};
        const std::size_t step[7] = {s1, s2, s2, s3, s3, s3, s3};
        // Shifted as in fusedPasses: the sweep covers [sh, quarter - kLanes + sh), one mixed
        // vector per block the rest.
        const std::size_t end = sh ? quarter - kLanes + sh : quarter;
        Twd w[kPassChunk / 2 / kLanes][7];
        for (std::size_t c0 = sh; c0 < end; c0 += half) {
            const std::size_t c1 = c0 + half < end ? c0 + half : end;
            for (std::size_t j = c0; j < c1; j += kLanes) {
                for (int i = 0; i < 7; ++i)
                    w[(j - c0) / kLanes][i] = passTwiddles<kFwd>(src, j + at[i], step[i]);
            }
            // The lower and the upper halves one after the other: eight streams at a time,
            // whose lines, all a power of two apart, share their cache sets.
            for (std::size_t g = 0; g < total; g += 8 * len) {
                for (std::size_t j = c0; j < c1; j += kLanes)
                    tripleHalf<kFwd, false>(data + g, len, j, w[(j - c0) / kLanes],
                                            Whole<Out>{out});
                for (std::size_t j = c0; j < c1; j += kLanes) {
                    tripleHalf<kFwd, true>(data + g, len, j + quarter, w[(j - c0) / kLanes],
                                           Whole<Out>{out});
                }
            }
        }
        if (sh == 0) return;
        if constexpr (requires { L::shiftOf(&data->re); }) {
            const std::size_t hi = quarter - kLanes;
            Twd t[7];
            for (int i = 0; i < 7; ++i)
                t[i] = mixedTwiddles<kFwd>(src, at[i], hi, step[i], sh);
            for (std::size_t g = 0; g < total; g += 8 * len) {
                tripleHalf<kFwd, false>(data + g, len, 0, t, Mixed<Out>{hi, sh, out});
                tripleHalf<kFwd, true>(data + g, len, quarter, t, Mixed<Out>{hi, sh, out});
            }
        }
    }

    // The one pass left over when the pairs of passes stop one short of the total: it
    // combines the two halves of the data, so it is always a single group.
    //
    // The real split stays a sweep of its own after the last pass (or pair). Fused with it,
    // with the same bits (the pass run over a chunk of groups g and over the mirror chunk
    // G - g, whose values the split pairs, then the split of those while in cache), real
    // transforms measured up to 12% slower to 2^17 points and 10-44% slower from 2^18 (AMD
    // Zen 5). Half of the fused sweep's streams run downwards a chunk at a time, likely out of
    // the prefetchers' reach, while in cache the split's double arithmetic bounds it, not its
    // memory traffic.
    template <bool kFwd, class Access>
    __attribute__((always_inline)) static inline void lastGroup(ComplexFloat* data, std::size_t len,
                                                                std::size_t j, const Twd& f,
                                                                Access m) {
        ComplexFloat* q = data + len;
        const std::size_t u = j + len / 2;
        V p0 = m.load(data + j), q0 = m.load(q + j);
        V p1 = m.load(data + u), q1 = m.load(q + u);
        radix2<kFwd, false>(p0, q0, f);
        radix2<kFwd, true>(p1, q1, f);
        m.store(data + j, p0);
        m.store(q + j, q0);
        m.store(data + u, p1);
        m.store(q + u, q1);
    }

    template <bool kFwd, class Out>
    static void lastPass(ComplexFloat* data, std::size_t total, const ComplexFloat* src,
                         std::size_t sh, Out out) {
        const std::size_t len = total / 2;
        const std::size_t end = sh ? len / 2 - kLanes + sh : len / 2;
        for (std::size_t j = sh; j < end; j += kLanes)
            lastGroup<kFwd>(data, len, j, passTwiddles<kFwd>(src, j, 1), Whole<Out>{out});
        if (sh == 0) return;
        if constexpr (requires { L::shiftOf(&data->re); }) {
            const std::size_t hi = len / 2 - kLanes;
            lastGroup<kFwd>(data, len, 0, mixedTwiddles<kFwd>(src, 0, hi, 1, sh),
                            Mixed<Out>{hi, sh, out});
        }
    }

    // The passes from blockLen-point blocks to total points; the last sweep stores through out.
    template <bool kFwd, class Out>
    static void passes(ComplexFloat* data, std::size_t total, std::size_t blockLen,
                       const ComplexFloat* src, std::size_t chunk, Out out) {
        const std::size_t half = chunk / 2 < kPassChunk / 2 ? chunk / 2 : kPassChunk / 2;
        const std::size_t sh = shiftOf(data);
        std::size_t len = blockLen;
        // Three passes per sweep where the data is far beyond the caches.
        if (total >= kTripleFrom) {
            for (; 8 * len <= total; len *= 8) {
                if (8 * len == total) {
                    triplePasses<kFwd>(data, total, len, src, half, sh, out);
                } else {
                    triplePasses<kFwd>(data, total, len, src, half, sh, AsIs{});
                }
            }
        }
        for (; 4 * len <= total; len *= 4) {
            if (4 * len == total) {
                fusedPasses<kFwd>(data, total, len, src, half, sh, out);
            } else {
                fusedPasses<kFwd>(data, total, len, src, half, sh, AsIs{});
            }
        }
        if (len < total) lastPass<kFwd>(data, total, src, sh, out);
    }

    static void run(ComplexFloat* data, std::size_t total, std::size_t blockLen,
                    const ComplexFloat* tw, int32_t dir, std::size_t chunk, float scale) {
        if (scale != 1.0f) {
            const ScaledBy out{L::splat(scale, scale)};
            if (dir > 0) {
                passes<true>(data, total, blockLen, tw, chunk, out);
            } else {
                passes<false>(data, total, blockLen, tw, chunk, out);
            }
        } else if (dir > 0) {
            passes<true>(data, total, blockLen, tw, chunk, AsIs{});
        } else {
            passes<false>(data, total, blockLen, tw, chunk, AsIs{});
        }
    }
};

}  // namespace
}  // namespace orv
