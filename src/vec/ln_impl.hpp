// The logarithm's vector steps, written once over a lane layer (frame/lanes/): F is the tier's
// float layer, D its double layer. A tier file arranges the elements of several groups of four
// so that vector c holds lane 4 - c of every group (the groups of ln_engine.hpp's block path),
// a shape its own shuffles give best, and calls these: the group arithmetic then maps onto
// vector arithmetic unchanged, operation for operation (no fused multiply-add), and one vector
// division serves all the groups, each lane still taking its own group's. Everything here has
// internal linkage, so a copy built for one tier never stands in for another's.
#pragma once

#include <cstdint>

#include "vec/ln_engine.hpp"

namespace orv {
namespace {

template <class F, class D>
struct LnImpl {
    using FV = typename F::V;
    using FMask = typename F::Mask;
    using V = typename D::V;

    // Positive, finite, non-zero floats (the ones with a computed result), from the patterns.
    [[gnu::always_inline]] static FMask ordinary(FV x) {
        const auto u = F::bits(x);
        return F::maskAnd(F::gtBits(u, F::set1Bits(0)), F::gtBits(F::set1Bits(0x7F800000), u));
    }

    // The fixed results of the floats that are not ordinary (specialResult), each in its lane.
    [[gnu::always_inline]] static FV specials(FV x) {
        const auto u = F::bits(x);
        const auto a = F::bits(F::abs(x));
        const auto pattern = [](uint32_t b) {
            return F::fromBits(F::set1Bits(static_cast<int32_t>(b)));
        };
        FV r = pattern(0x7F800000u);  // +infinity, the only other case
        r = F::blend(F::gtBits(F::set1Bits(0), u), r, pattern(ln::kNegResult));
        r = F::blend(F::gtBits(a, F::set1Bits(0)), pattern(0xFF800000u), r);
        return F::blend(F::gtBits(a, F::set1Bits(0x7F800000)), r,
                        F::bitOr(x, pattern(0x00400000u)));
    }

    // 1022 << 52 | kSplit << 32: the pattern of 0.7071065902709961, the bottom of m's range.
    static constexpr int64_t kSplitLow = (int64_t{1022} << 52) | (int64_t{ln::kSplit} << 32);

    // The decomposition as one subtraction: with L the pattern of 0.7071065902709961, x - L has
    // k in its top bits and m - L in the rest, because the fraction of x is at or above that of
    // L exactly when its top 20 bits are at or above the split (L's low 32 bits are zero); a
    // fraction below it borrows from the exponent, which is the k - 1 / doubled-m case. The
    // values equal those of the field-by-field decomposition bit for bit. When `special`, the
    // lanes whose element is not ordinary (tested on the pattern, which raises no flag) take
    // the placeholder mantissa; their k is never used.
    [[gnu::always_inline]] static void decompose(V d, bool special, V* m, V* k) {
        const auto b = D::bits(d);
        const auto t = D::subBits(b, D::set1Bits(kSplitLow));
        *m = D::fromBits(
            D::addBits(D::andBits(t, D::set1Bits(0x000FFFFFFFFFFFFFll)), D::set1Bits(kSplitLow)));
        if (special) {
            const auto ord = D::maskAnd(D::gtBits(b, D::set1Bits(0)),
                                        D::gtBits(D::set1Bits(0x7FF0000000000000ll), b));
            *m = D::blend(ord, D::set1(ln::kPlaceholderM), *m);
        }
        *k = D::topBits(t);
    }

    // Four vectors of widened elements d (vector c holding lane 4 - c of its groups) to
    // s = (m - 1) / (m + 1) and k ln 2 per lane, by the groups' one shared division.
    [[gnu::always_inline]] static void groups(const V (&d)[4], bool special, V (&s)[4],
                                              V (&kln2)[4]) {
        const V one = D::set1(1.0);
        V m1[4], w[4];
        for (int c = 0; c < 4; ++c) {
            V m, k;
            decompose(d[c], special, &m, &k);
            m1[c] = D::sub(m, one);
            w[c] = D::add(m, one);
            kln2[c] = D::mul(k, D::set1(ln::kLn2));
        }
        // Lanes 1..4 are vectors 3..0: p = w2 * w1, q = w3 * w4.
        const V p = D::mul(w[2], w[3]);
        const V q = D::mul(w[1], w[0]);
        const V r = D::div(one, D::mul(p, q));
        const V qr = D::mul(q, r), pr = D::mul(p, r);
        s[3] = D::mul(m1[3], D::mul(w[2], qr));
        s[2] = D::mul(m1[2], D::mul(w[3], qr));
        s[1] = D::mul(m1[1], D::mul(w[0], pr));
        s[0] = D::mul(m1[0], D::mul(w[1], pr));
    }

    // y = s' P(s^2) + k ln 2 with s' = s rounded to float (lanePoly): the product s' P first,
    // then the sum.
    [[gnu::always_inline]] static V poly(V s, V kln2) {
        const V z = D::mul(s, s);
        V p = D::add(D::mul(D::set1(ln::kC9), z), D::set1(ln::kC7));
        p = D::add(D::mul(p, z), D::set1(ln::kC5));
        p = D::add(D::mul(p, z), D::set1(ln::kC3));
        p = D::add(D::mul(p, z), D::set1(ln::kC1));
        const V sRounded = D::widen(D::narrow(s));
        return D::add(D::mul(sRounded, p), kln2);
    }
};

}  // namespace
}  // namespace orv
