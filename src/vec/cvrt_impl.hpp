// The Cartesian-polar conversions' arithmetic, written once over a double lane layer D
// (frame/lanes/): the vector image of the element code in cvrt_engine.hpp, operation for
// operation (D::fma where that code calls std::fma), so each lane rounds exactly as the
// scalar kernel does. The tier files keep what their instruction sets do differently: the
// (de)interleaving of complex values, the real axis on the floats, the quadrant's encoding and
// the large phases' lanes. Comparisons are the layer's quiet ones (no flag on a quiet NaN).
// Everything here has internal linkage, so a copy built for one tier never stands in for
// another's (no standard-library template either: a Debug build emits std::size as a weak
// symbol).
#pragma once

#include <cstddef>

#include "vec/cvrt_engine.hpp"

namespace orv {
namespace {

template <class D>
struct CvrtImpl {
    using V = typename D::V;
    using Mask = typename D::Mask;

    template <std::size_t N>
    [[gnu::always_inline]] static V horner(const double (&c)[N], V z) {
        V p = D::set1(c[0]);
        for (std::size_t i = 1; i < N; ++i)
            p = D::fma(p, z, D::set1(c[i]));
        return p;
    }

    // |re + i im| of floats widened to double (their squares are exact).
    [[gnu::always_inline]] static V magnitude(V re, V im) {
        return D::sqrt(D::add(D::mul(re, re), D::mul(im, im)));
    }

    // atan2(im, re) off the real axis (phaseOffAxis). The element code's cases in reverse
    // order of precedence, each overriding the last: the middle octant, the high one, the low
    // one, then equal magnitudes, which take no difference (inf - inf would raise the invalid
    // flag in a lane whose result the equality overrides anyway).
    [[gnu::always_inline]] static V phase(V re, V im) {
        const V a = D::abs(im), b = D::abs(re);
        const Mask eq = D::eqQuiet(a, b);
        const Mask low = D::leNonNeg(a, D::mul(D::set1(cvrt::kTanPi8), b));
        const Mask high = D::geNonNeg(a, D::mul(D::set1(cvrt::kTan3Pi8), b));
        const V pio4 = D::set1(cvrt::kPio4);
        V num = D::sub(D::andNot(eq, a), D::andNot(eq, b));
        V den = D::add(a, b), base = pio4;
        num = D::blend(high, num, D::neg(b));
        den = D::blend(high, den, a);
        base = D::blend(high, base, D::set1(cvrt::kPio2));
        num = D::blend(low, num, a);
        den = D::blend(low, den, b);
        base = D::blend(low, base, D::zero());
        num = D::blend(eq, num, D::zero());
        den = D::blend(eq, den, D::set1(1.0));
        base = D::blend(eq, base, pio4);

        const V u = D::div(num, den);
        const V z = D::mul(u, u);
        const V t = D::add(base, D::fma(D::mul(u, z), horner(cvrt::kAtanQ, z), u));
        return D::copySign(D::blend(D::negative(re), t, D::sub(D::set1(cvrt::kPi), t)), im);
    }

    // reduceSmallPhase without the quadrant's reduction mod 4: returns n = floor(x 2/pi + 1/2)
    // and stores r = x - n pi/2 in three exact-product steps.
    [[gnu::always_inline]] static V reduce(V x, V* r) {
        const V n = D::floor(D::add(D::mul(x, D::set1(cvrt::kTwoOverPi)), D::set1(0.5)));
        V t = D::sub(x, D::mul(n, D::set1(cvrt::kPio2C1)));
        t = D::sub(t, D::mul(n, D::set1(cvrt::kPio2C2)));
        *r = D::sub(t, D::mul(n, D::set1(cvrt::kPio2C3)));
        return n;
    }

    // sin r and cos r for |r| <= pi/4 (sinCosOfQuadrant before the quadrant's swap and signs),
    // for kGroups vectors at once: each polynomial step is issued for every vector before the
    // next, as one vector's chain alone leaves the pipes idle (the conversion ran 8-11% slower
    // on AVX2 and AVX-512 with the vectors one after another).
    template <int kGroups>
    [[gnu::always_inline]] static void sinCos(const V (&r)[kGroups], V (&s)[kGroups],
                                              V (&c)[kGroups]) {
        V z[kGroups], sp[kGroups], cp[kGroups];
        for (int g = 0; g < kGroups; ++g) {
            z[g] = D::mul(r[g], r[g]);
            sp[g] = D::set1(cvrt::kSinS[0]);
            cp[g] = D::set1(cvrt::kCosC[0]);
        }
        for (std::size_t i = 1; i < sizeof cvrt::kSinS / sizeof cvrt::kSinS[0]; ++i)
            for (int g = 0; g < kGroups; ++g)
                sp[g] = D::fma(sp[g], z[g], D::set1(cvrt::kSinS[i]));
        for (std::size_t i = 1; i < sizeof cvrt::kCosC / sizeof cvrt::kCosC[0]; ++i)
            for (int g = 0; g < kGroups; ++g)
                cp[g] = D::fma(cp[g], z[g], D::set1(cvrt::kCosC[i]));
        for (int g = 0; g < kGroups; ++g) {
            s[g] = D::fma(D::mul(r[g], z[g]), sp[g], r[g]);
            c[g] = D::fma(z[g], cp[g], D::set1(1.0));
        }
    }
};

}  // namespace
}  // namespace orv
