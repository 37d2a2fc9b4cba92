// The portable lane layer: one float, one double, one complex float a "vector", in plain C++
// (built with -ffp-contract=off, so each operation rounds on its own). The shared kernels
// instantiated over it are the baseline; the vector tiers use it for their element tails.
//
// Everything here has internal linkage inside orv::scalar, so a vector tier may include it for
// its one-lane heads and tails: each object then has its own copy, built with its own flags,
// and none is shared between paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/lanes/lanes_common.hpp"

namespace orv::scalar {
namespace {

struct F32 {
    using V = float;
    using Bits = int32_t;
    using Mask = bool;
    static constexpr std::ptrdiff_t kLanes = 1;
    static constexpr std::size_t kAlign = sizeof(float);
    static constexpr bool kMaskedTails = false;
    static constexpr bool kAlignHeads = false;
    ORV_LANE_FN V zero() { return 0.0f; }
    ORV_LANE_FN V set1(float x) { return x; }
    ORV_LANE_FN V load(const float* p) { return *p; }
    ORV_LANE_FN V loadu(const float* p) { return *p; }
    ORV_LANE_FN void store(float* p, V v) { *p = v; }
    ORV_LANE_FN void storeu(float* p, V v) { *p = v; }
    ORV_LANE_FN V add(V a, V b) { return a + b; }
    ORV_LANE_FN V sub(V a, V b) { return a - b; }
    ORV_LANE_FN V mul(V a, V b) { return a * b; }
    ORV_LANE_FN V sqrt(V a) { return __builtin_sqrtf(a); }
    ORV_LANE_FN Bits bits(V v) {
        Bits b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    ORV_LANE_FN V fromBits(Bits b) {
        V v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    ORV_LANE_FN V abs(V a) { return fromBits(bits(a) & 0x7FFFFFFF); }
    ORV_LANE_FN Bits set1Bits(int32_t x) { return x; }
    ORV_LANE_FN Mask gtBits(Bits a, Bits b) { return a > b; }
    ORV_LANE_FN Mask ltBits(Bits a, Bits b) { return a < b; }
    // the quiet ordered comparison: false for NaN, no flag on a quiet one
    ORV_LANE_FN Mask ltQuiet(V a, V b) {
        ORV_LANE_KEEP_FLAGS
        return __builtin_isless(a, b);
    }
    ORV_LANE_FN Mask maskAnd(Mask a, Mask b) { return a && b; }
    ORV_LANE_FN Mask maskOr(Mask a, Mask b) { return a || b; }
    ORV_LANE_FN Mask noLanes() { return false; }
    ORV_LANE_FN bool any(Mask m) { return m; }
    ORV_LANE_FN V blend(Mask m, V a, V b) { return m ? b : a; }
    ORV_LANE_FN Mask allLanes() { return true; }

    // Element-sweep operations: below zero by the quiet ordered comparison (not -0.0, not
    // NaN; no flag on a quiet NaN); the square root unless skipped; a product.
    ORV_LANE_FN Mask belowZero(Mask, V x) {
        ORV_LANE_KEEP_FLAGS
        return __builtin_isless(x, 0.0f);
    }
    ORV_LANE_FN V sqrtExcept(Mask skip, Mask, V x) {
        ORV_LANE_KEEP_FLAGS
        if (skip) return x;
        return sqrt(x);
    }
    ORV_LANE_FN V mulLive(Mask, V a, V b) { return a * b; }
};
struct F64 {
    using V = double;
    using Half = float;
    static constexpr std::ptrdiff_t kLanes = 1;
    ORV_LANE_FN V zero() { return 0.0; }
    ORV_LANE_FN V set1(double x) { return x; }
    ORV_LANE_FN V bcast(const double* p) { return *p; }
    ORV_LANE_FN V load(const double* p) { return *p; }
    ORV_LANE_FN V loadu(const double* p) { return *p; }
    ORV_LANE_FN void store(double* p, V v) { *p = v; }
    ORV_LANE_FN void storeu(double* p, V v) { *p = v; }
    ORV_LANE_FN V strided(const double* a, std::ptrdiff_t) { return *a; }
    ORV_LANE_FN V add(V a, V b) { return a + b; }
    ORV_LANE_FN V sub(V a, V b) { return a - b; }
    ORV_LANE_FN V mul(V a, V b) { return a * b; }
    // a*b + c where the product a*b is exact (a float times a float widened to double): one
    // rounding either way, so a tier with FMA (its one-lane tails) fuses it, saving the
    // multiply, and the baseline keeps the separate operations.
    ORV_LANE_FN V mulAdd(V a, V b, V c) {
#if defined(__FMA__)
        return __builtin_fma(a, b, c);
#else
        return a * b + c;
#endif
    }
    ORV_LANE_FN V widen(Half h) {
        return static_cast<double>(h);
    }
    ORV_LANE_FN V loadFloats(const float* p) {
        return static_cast<double>(*p);
    }
    ORV_LANE_FN Half narrow(V v) {
        return static_cast<float>(v);
    }
    ORV_LANE_FN void storeFloats(float* p, V v) {
        *p = static_cast<float>(v);
    }
};
struct C32 {
    struct V {
        float re, im;
    };
    static constexpr std::ptrdiff_t kValues = 1;
    ORV_LANE_FN V load(const float* p) { return {p[0], p[1]}; }
    ORV_LANE_FN void store(float* p, V v) {
        p[0] = v.re;
        p[1] = v.im;
    }
    ORV_LANE_FN V add(V a, V b) { return {a.re + b.re, a.im + b.im}; }
    ORV_LANE_FN V sub(V a, V b) { return {a.re - b.re, a.im - b.im}; }
    // re + i im.
    ORV_LANE_FN V splat(float re, float im) { return {re, im}; }
    using Twd = V;
    // w conjugated for the inverse direction (the tables hold the forward values)
    template <bool kFwd>
    ORV_LANE_FN Twd twd(V w) {
        return kFwd ? w : V{w.re, -w.im};
    }
    ORV_LANE_FN V cmul(V a, Twd w) {
        return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
    }
    // -i*x forward, +i*x inverse
    template <bool kFwd>
    ORV_LANE_FN V rot(V x) {
        return kFwd ? V{x.im, -x.re} : V{-x.im, x.re};
    }
};

// Two 64-bit words, each one complex float, copied whole whatever the data's alignment: the
// moves of the FFT's swap-list exchange.
struct Words2 {
    struct V {
        uint64_t lo, hi;
    };
    ORV_LANE_FN V loadu(const double* p) {
        V v;
        std::memcpy(&v.lo, p, sizeof v.lo);
        std::memcpy(&v.hi, p + 1, sizeof v.hi);
        return v;
    }
    ORV_LANE_FN void storeu(double* p, V v) {
        std::memcpy(p, &v.lo, sizeof v.lo);
        std::memcpy(p + 1, &v.hi, sizeof v.hi);
    }
    ORV_LANE_FN V lows(V a, V b) { return {a.lo, b.lo}; }
    ORV_LANE_FN V highs(V a, V b) { return {a.hi, b.hi}; }
};

}  // namespace
}  // namespace orv::scalar
