// The real split and the CCS merge, written once over a lane layer's widened complex doubles
// (C64 in frame/lanes/): each step takes C::kValues pairs (j + i, h - j - i), the partners read
// and written mirrored so that lane i of both vectors holds pair j + i. Every result is the
// scalar pair's (split_pairs.hpp) sum or difference of the same two rounded products, so each
// tier gives the scalar bits. Everything here has internal linkage, so a copy built for one
// tier never stands in for another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/split_pairs.hpp"
#include "orv.h"

namespace orv {
namespace {

template <class C>
struct SplitImpl {
    using D = typename C::V;
    static constexpr std::size_t kN = C::kValues;

    // The products of one step: c holds (re, im) = (x, y) per value; tIm * (x, y) in *a and
    // tRe * (y, x) in *b.
    template <bool kLast>
    [[gnu::always_inline]] static void products(D c, const ComplexFloat* t, D* a, D* b) {
        const D w = C::template loadTable<kLast>(&t->re);
        *a = C::mulIm(c, w);
        *b = C::mulReSwapped(c, w);
    }

    // lo = &Z[j], hi = &Z[h-j-kN+1].
    template <bool kFwd, bool kLast = false>
    [[gnu::always_inline]] static void splitStep(float* lo, float* hi, const ComplexFloat* t) {
        const D x1 = C::load(lo), x2 = C::loadMirror(hi);
        const D c = C::subAddIm(x1, x2);  // (d, s) = (a1 - a2, b1 + b2)
        D a, b;
        products<kLast>(c, t, &a, &b);  // a = (ti d, ti s), b = (tr s, tr d)
        if constexpr (kFwd) {
            const D pq = C::addSubIm(a, b);           // (ti d + tr s, ti s - tr d)
            C::store(lo, C::addSubIm(pq, x2));        // (a2 + p, q - b2)
            C::storeMirror(hi, C::subCross(x1, pq));  // (a1 - p, q - b1)
        } else {
            const D sr = C::subAddIm(b, a);      // (tr s - ti d, tr d + ti s)
            C::store(lo, C::addSubIm(x1, sr));   // (a1 + sv, b1 - r)
            C::storeMirror(hi, C::sub(x2, sr));  // (a2 - sv, b2 - r)
        }
    }

    // Reads all its values before writing, so dst may equal src.
    template <bool kFwd, bool kLast = false>
    [[gnu::always_inline]] static void mergeStep(const float* lo, const float* hi, float* dlo,
                                                 float* dhi, const ComplexFloat* t) {
        const D x1 = C::load(lo), x2 = C::loadMirror(hi);
        const D c = C::subAddIm(x1, x2);  // (d1, s2)
        D p, q;
        products<kLast>(c, t, &p, &q);  // p = (ts d1, ts s2), q = (tc s2, tc d1)
        // (v, u) = (tc s2 +- ts d1, tc d1 -+ ts s2)
        const D vu = kFwd ? C::addSubIm(q, p) : C::subAddIm(q, p);
        const D g = C::addSubIm(x1, x2);          // (s1, d2)
        C::store(dlo, C::subAddIm(g, vu));        // (s1 - v, d2 + u)
        C::storeMirror(dhi, C::addSubIm(vu, g));  // (v + s1, u - d2)
    }

    // The h/2 - 1 pairs j = 1 .. h/2 - 1. With kN > 1 they are one fewer than a multiple of
    // kN once h >= 2 kN: the last step takes the middle element as its final pair (its table
    // entry is read as zero) and the pass puts the middle back. Smaller h go pair by pair.
    template <bool kFwd>
    static void splitAll(float* z, std::size_t half, const ComplexFloat* tbl) {
        if constexpr (kN == 1) {
            for (std::size_t j = 1; j < half / 2; ++j)
                splitStep<kFwd>(z + 2 * j, z + 2 * (half - j), tbl + j);
        } else if (half >= 2 * kN) {
            std::size_t j = 1;
            for (; j + kN <= half / 2; j += kN)
                splitStep<kFwd>(z + 2 * j, z + 2 * (half - j - kN + 1), tbl + j);
            const float midRe = z[half], midIm = z[half + 1];
            splitStep<kFwd, true>(z + 2 * j, z + 2 * (half - j - kN + 1), tbl + j);
            z[half] = midRe;
            z[half + 1] = midIm;
        } else {
            for (std::size_t j = 1; j < half / 2; ++j)
                splitPair(z + 2 * j, z + 2 * (half - j), tbl[j], kFwd);
        }
        splitMiddle(z, half, kFwd);
    }

    // Steps as in splitAll.
    template <bool kFwd>
    static void mergeAll(const float* src, float* dst, std::size_t half, const ComplexFloat* tbl) {
        const float midRe = src[half], midIm = src[half + 1];
        if constexpr (kN == 1) {
            for (std::size_t j = 1; j < half / 2; ++j) {
                const std::size_t lo = 2 * j, hi = 2 * (half - j);
                mergeStep<kFwd>(src + lo, src + hi, dst + lo, dst + hi, tbl + j);
            }
        } else if (half >= 2 * kN) {
            std::size_t j = 1;
            for (; j + kN <= half / 2; j += kN) {
                const std::size_t lo = 2 * j, hi = 2 * (half - j - kN + 1);
                mergeStep<kFwd>(src + lo, src + hi, dst + lo, dst + hi, tbl + j);
            }
            const std::size_t lo = 2 * j, hi = 2 * (half - j - kN + 1);
            mergeStep<kFwd, true>(src + lo, src + hi, dst + lo, dst + hi, tbl + j);
        } else {
            for (std::size_t j = 1; j < half / 2; ++j) {
                mergePair(src + 2 * j, src + 2 * (half - j), dst + 2 * j, dst + 2 * (half - j),
                          tbl[j], kFwd);
            }
        }
        mergeMiddle(midRe, midIm, dst, half, kFwd);
    }

    static void realSplit(float* z, std::size_t half, int32_t dir, const ComplexFloat* tbl) {
        if (dir > 0) {
            splitAll<true>(z, half, tbl);
        } else {
            splitAll<false>(z, half, tbl);
        }
    }

    static void ccsMerge(const float* src, float* dst, std::size_t half, int32_t dir,
                         const ComplexFloat* tbl) {
        if (dir > 0) {
            mergeAll<true>(src, dst, half, tbl);
        } else {
            mergeAll<false>(src, dst, half, tbl);
        }
    }
};

}  // namespace
}  // namespace orv
