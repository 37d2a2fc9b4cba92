// The element-wise kernels, written once over a lane layer (frame/lanes/): each tier file
// instantiates ElemImpl with its own float layer L and its one-lane layer T for the elements
// a vector does not cover. Everything here has internal linkage, so a copy built for one tier
// never stands in for another's.
//
// A sweep runs an operation over a vector in place: a head up to L's alignment when L asks
// for one (kAlignHeads), whole vectors four at a time, single vectors, then the tail. On a
// layer with masked tails (kMaskedTails) the head and the tail are one masked vector each;
// otherwise they go element by element through T. The operation is a generic callable
// op(M, x, live) for either layer M: `live` holds the lanes that carry elements, and an
// operation that can raise a floating-point flag must raise it in those lanes only (without
// masked tails every lane of a vector is live).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vec/elem_kernels.hpp"

namespace orv {
namespace {

template <class L, class T>
struct ElemImpl {
    using V = typename L::V;
    static constexpr std::ptrdiff_t W = L::kLanes;
    // Vectors per pass of the main loop: four keep the loads ahead of the stores on every
    // tier (two for the threshold and one for the square root ran up to 9% slower, AVX2 and
    // AVX-512, bench_vec).
    static constexpr int kUnroll = 4;

    // Elements up to the first kAlign boundary of p (none when p is not even float-aligned).
    static std::ptrdiff_t headCount(const float* p, std::ptrdiff_t n) {
        const auto addr = reinterpret_cast<std::uintptr_t>(p);
        if (addr % sizeof(float)) return 0;
        const auto head = static_cast<std::ptrdiff_t>(((L::kAlign - addr % L::kAlign) % L::kAlign) /
                                                      sizeof(float));
        return head < n ? head : n;
    }

    // Elements [i, end) of v, as one masked vector or one at a time.
    template <class Op>
    [[gnu::always_inline]] static void part(float* v, std::ptrdiff_t i, std::ptrdiff_t end,
                                            Op& op) {
        if constexpr (L::kMaskedTails) {
            if (i < end) {
                const auto live = L::firstLanes(end - i);
                L::maskstore(v + i, live, op(L{}, L::maskload(v + i, live), live));
            }
        } else {
            for (; i < end; ++i)
                T::store(v + i, op(T{}, T::load(v + i), true));
        }
    }

    template <class Op>
    [[gnu::always_inline]] static void sweep(float* v, std::ptrdiff_t n, Op op) {
        std::ptrdiff_t i = 0;
        if constexpr (L::kAlignHeads) {
            i = headCount(v, n);
            part(v, 0, i, op);
        }
        const auto all = L::allLanes();
        for (; i + kUnroll * W <= n; i += kUnroll * W)
            for (int u = 0; u < kUnroll; ++u)
                L::storeu(v + i + u * W, op(L{}, L::loadu(v + i + u * W), all));
        for (; i + W <= n; i += W)
            L::storeu(v + i, op(L{}, L::loadu(v + i), all));
        part(v, i, n, op);
    }

    static void abs(float* vec, std::ptrdiff_t n) {
        sweep(vec, n, [](auto M, auto x, auto) { return decltype(M)::abs(x); });
    }

    // Raw patterns compared as signed integers rank every float, -0.0 below +0.0 and NaNs by
    // pattern; the threshold's sign picks which of the four comparisons that ranking needs:
    //   0: greater-than, threshold sign clear: x > t
    //   1: greater-than, sign set:             x >= 0 or x < t
    //   2: less-than, sign clear:              x < t
    //   3: less-than, sign set:                x < 0 and x > t
    template <int kCase, class M>
    [[gnu::always_inline]] static typename M::Mask threshReplace(typename M::Bits x,
                                                                 typename M::Bits t) {
        if constexpr (kCase == 0) return M::gtBits(x, t);
        if constexpr (kCase == 1) return M::maskOr(M::gtBits(x, M::set1Bits(-1)), M::gtBits(t, x));
        if constexpr (kCase == 2) return M::gtBits(t, x);
        return M::maskAnd(M::gtBits(M::set1Bits(0), x), M::gtBits(x, t));
    }

    template <int kCase>
    static void threshLoop(float* vec, std::ptrdiff_t n, float threshold, int32_t tb) {
        sweep(vec, n, [=](auto M, auto x, auto) {
            using Lm = decltype(M);
            return Lm::blend(threshReplace<kCase, Lm>(Lm::bits(x), Lm::set1Bits(tb)), x,
                             Lm::set1(threshold));
        });
    }

    static void thresh(float* vec, std::ptrdiff_t n, float threshold, int32_t relation) {
        int32_t tb;
        std::memcpy(&tb, &threshold, sizeof tb);
        if (relation != 0)
            tb >= 0 ? threshLoop<0>(vec, n, threshold, tb) : threshLoop<1>(vec, n, threshold, tb);
        else
            tb >= 0 ? threshLoop<2>(vec, n, threshold, tb) : threshLoop<3>(vec, n, threshold, tb);
    }

    // The lanes that compare below zero quietly (not -0.0, not NaN) keep their value; the
    // square root runs on the others only, so it raises exactly the flags of the element loop.
    static bool sqrt(float* vec, std::ptrdiff_t n) {
        auto seenV = L::noLanes();
        bool seenT = false;
        sweep(vec, n, [&](auto M, auto x, auto live) {
            using Lm = decltype(M);
            const auto neg = Lm::belowZero(live, x);
            if constexpr (Lm::kLanes == W)
                seenV = L::maskOr(seenV, neg);
            else
                seenT = seenT || neg;
            return Lm::sqrtExcept(neg, live, x);
        });
        return seenT || L::any(seenV);
    }

    static void mpy(float value, float* dst, std::ptrdiff_t n) {
        sweep(dst, n, [=](auto M, auto x, auto live) {
            using Lm = decltype(M);
            return Lm::mulLive(live, x, Lm::set1(value));
        });
    }

    // Front to back with whole vectors; no alignment step, as the source and the destination
    // rarely share one.
    static void copy(const float* src, float* dst, std::ptrdiff_t n) {
        if (src == dst) return;
        std::ptrdiff_t i = 0;
        for (; i + 4 * W <= n; i += 4 * W) {
            const V a = L::loadu(src + i), b = L::loadu(src + i + W);
            const V c = L::loadu(src + i + 2 * W), d = L::loadu(src + i + 3 * W);
            L::storeu(dst + i, a);
            L::storeu(dst + i + W, b);
            L::storeu(dst + i + 2 * W, c);
            L::storeu(dst + i + 3 * W, d);
        }
        for (; i + W <= n; i += W)
            L::storeu(dst + i, L::loadu(src + i));
        if constexpr (L::kMaskedTails) {
            if (i < n) {
                const auto live = L::firstLanes(n - i);
                L::maskstore(dst + i, live, L::maskload(src + i, live));
            }
        } else {
            for (; i < n; ++i)
                dst[i] = src[i];
        }
    }

    // The library's copy, for the tiers whose memcpy is as fast as their vectors.
    static void copyBlock(const float* src, float* dst, std::ptrdiff_t n) {
        if (src == dst) return;
        std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
    }

    static constexpr ElemKernels kTable = {
        .abs = abs, .thresh = thresh, .sqrt = sqrt, .mpy = mpy, .copy = copy};
};

}  // namespace
}  // namespace orv
