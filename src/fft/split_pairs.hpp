// One pair (j, h - j) of the real split and of the CCS merge, in double, rounded once per
// stored float. Every tier's kernel file includes this (the vector tiers for their short
// passes): everything here has internal linkage, so a copy built with one tier's flags can
// never stand in for another tier's.
#pragma once

#include "orv.h"

namespace orv {
namespace {

inline void splitPair(float* lo, float* hi, ComplexFloat t, bool fwd) {
    const double a1 = lo[0], b1 = lo[1], a2 = hi[0], b2 = hi[1];
    const double tr = t.re, ti = t.im;
    const double d = a1 - a2, s = b1 + b2;
    if (fwd) {
        const double p = ti * d + tr * s, q = ti * s - tr * d;
        lo[0] = static_cast<float>(a2 + p);
        lo[1] = static_cast<float>(q - b2);
        hi[0] = static_cast<float>(a1 - p);
        hi[1] = static_cast<float>(q - b1);
    } else {
        const double r = ti * s + tr * d, sv = tr * s - ti * d;
        lo[0] = static_cast<float>(a1 + sv);
        lo[1] = static_cast<float>(b1 - r);
        hi[0] = static_cast<float>(a2 - sv);
        hi[1] = static_cast<float>(b2 - r);
    }
}

// Reads both inputs before writing, so dst may equal src.
inline void mergePair(const float* lo, const float* hi, float* dlo, float* dhi, ComplexFloat t,
                      bool fwd) {
    const double a1 = lo[0], b1 = lo[1], a2 = hi[0], b2 = hi[1];
    const double tc = t.re, ts = t.im;
    const double s1 = a1 + a2, d1 = a1 - a2, s2 = b1 + b2, d2 = b1 - b2;
    const double u = fwd ? tc * d1 - ts * s2 : tc * d1 + ts * s2;
    const double v = fwd ? tc * s2 + ts * d1 : tc * s2 - ts * d1;
    dlo[0] = static_cast<float>(s1 - v);
    dlo[1] = static_cast<float>(u + d2);
    dhi[0] = static_cast<float>(s1 + v);
    dhi[1] = static_cast<float>(u - d2);
}

// Middle element Z[h/2] of both passes.
inline void splitMiddle(float* z, std::size_t half, bool fwd) {
    if (fwd) z[half + 1] = -z[half + 1];
}
// re, im: the input X[h/2], read before anything was written.
inline void mergeMiddle(float re, float im, float* dst, std::size_t half, bool fwd) {
    dst[half] = 2.0f * re;
    dst[half + 1] = (fwd ? 2.0f : -2.0f) * im;
}

}  // namespace
}  // namespace orv
