// Four floats in a 128-bit register, the width both x86 tiers' FIR blocks round their sums to
// before storing: a strided store and the 4x4 transpose. The AVX2 and AVX-512 double layers
// take these by inheritance. And two 64-bit words in one, the moves of the FFT's swap list.
// Everything here has internal linkage, so each tier file compiles its own copy with its own flags
// and no copy stands in for another path's code (tools/check-isolation.sh).
#pragma once

#include <cstddef>

#include "frame/x86_intrinsics.hpp"
#include "frame/lanes/lanes_common.hpp"

namespace orv {
namespace {

struct Float4 {
    // Four floats to p, p + stride, p + 2 stride and p + 3 stride: one store when stride is 1.
    ORV_LANE_FN void storeFloat4(float* p, std::ptrdiff_t stride, __m128 q) {
        if (stride == 1) {
            _mm_storeu_ps(p, q);
            return;
        }
        alignas(16) float f[4];
        _mm_store_ps(f, q);
        for (int e = 0; e < 4; ++e)
            p[e * stride] = f[e];
    }
    // The 4x4 matrix of floats with rows q0..q3, transposed in place.
    ORV_LANE_FN void transpose4(__m128& q0, __m128& q1, __m128& q2, __m128& q3) {
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    }
};

// a + rot<kFwd>(x) and a - rot<kFwd>(x) of an interleaved complex layer C from its two fused
// forms, C::plusMinusI(a, x) = a - i x and C::plusI(a, x) = a + i x (the swapped x added with
// alternating signs in one instruction, so the rotation costs no negation).
template <class C>
struct FusedRotations {
    template <bool kFwd, class V>
    ORV_LANE_FN V addRot(V a, V x) {
        return kFwd ? C::plusMinusI(a, x) : C::plusI(a, x);
    }
    template <bool kFwd, class V>
    ORV_LANE_FN V subRot(V a, V x) {
        return kFwd ? C::plusI(a, x) : C::plusMinusI(a, x);
    }
};

// Two 64-bit words, each one complex float: the moves of the FFT's swap-list exchange.
struct Words2 {
    using V = __m128d;
    ORV_LANE_FN V loadu(const double* p) { return _mm_loadu_pd(p); }
    ORV_LANE_FN void storeu(double* p, V v) { _mm_storeu_pd(p, v); }
    // (a0, b0) and (a1, b1): the rows of the 2x2 transpose of rows a and b.
    ORV_LANE_FN V lows(V a, V b) { return _mm_unpacklo_pd(a, b); }
    ORV_LANE_FN V highs(V a, V b) { return _mm_unpackhi_pd(a, b); }
};

}  // namespace
}  // namespace orv
