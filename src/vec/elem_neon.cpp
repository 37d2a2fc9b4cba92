// NEON element-wise kernels. Heads need no alignment step: unaligned loads and stores cost
// the same as aligned ones on the cores this targets. The scalar tails are written out here
// so that this file shares no inline function with the baseline files.

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "vec/elem_kernels.hpp"

namespace orv::neon {

namespace {

void absNeon(float* vec, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const float32x4_t a = vld1q_f32(vec + i), b = vld1q_f32(vec + i + 4);
        const float32x4_t c = vld1q_f32(vec + i + 8), d = vld1q_f32(vec + i + 12);
        vst1q_f32(vec + i, vabsq_f32(a));
        vst1q_f32(vec + i + 4, vabsq_f32(b));
        vst1q_f32(vec + i + 8, vabsq_f32(c));
        vst1q_f32(vec + i + 12, vabsq_f32(d));
    }
    for (; i + 4 <= n; i += 4)
        vst1q_f32(vec + i, vabsq_f32(vld1q_f32(vec + i)));
    for (; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, vec + i, sizeof b);
        b &= 0x7FFFFFFFu;
        std::memcpy(vec + i, &b, sizeof b);
    }
}

// The replace-mask of raw patterns as signed integers; the case is chosen once per call (see
// the scalar kernel for why four comparisons cover the ranking).
template <int kCase>
uint32x4_t threshMask(int32x4_t x, int32x4_t t) {
    if constexpr (kCase == 0) {  // greater-than, threshold sign clear: x > t
        return vcgtq_s32(x, t);
    } else if constexpr (kCase == 1) {  // greater-than, sign set: x >= 0 or x < t
        return vorrq_u32(vcgezq_s32(x), vcltq_s32(x, t));
    } else if constexpr (kCase == 2) {  // less-than, sign clear: x < t
        return vcltq_s32(x, t);
    } else {  // less-than, sign set: x < 0 and x > t
        return vandq_u32(vcltzq_s32(x), vcgtq_s32(x, t));
    }
}

template <int kCase>
bool threshReplace(int32_t x, int32_t t) {
    if constexpr (kCase == 0) return x > t;
    if constexpr (kCase == 1) return x >= 0 || x < t;
    if constexpr (kCase == 2) return x < t;
    return x < 0 && x > t;
}

template <int kCase>
void threshLoop(float* vec, std::ptrdiff_t n, float threshold) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    const int32x4_t t = vdupq_n_s32(tb);
    const float32x4_t tv = vdupq_n_f32(threshold);
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const float32x4_t a = vld1q_f32(vec + i), b = vld1q_f32(vec + i + 4);
        const uint32x4_t ma = threshMask<kCase>(vreinterpretq_s32_f32(a), t);
        const uint32x4_t mb = threshMask<kCase>(vreinterpretq_s32_f32(b), t);
        vst1q_f32(vec + i, vbslq_f32(ma, tv, a));
        vst1q_f32(vec + i + 4, vbslq_f32(mb, tv, b));
    }
    for (; i + 4 <= n; i += 4) {
        const float32x4_t a = vld1q_f32(vec + i);
        vst1q_f32(vec + i, vbslq_f32(threshMask<kCase>(vreinterpretq_s32_f32(a), t), tv, a));
    }
    for (; i < n; ++i) {
        int32_t x;
        std::memcpy(&x, vec + i, sizeof x);
        if (threshReplace<kCase>(x, tb)) vec[i] = threshold;
    }
}

void threshNeon(float* vec, std::ptrdiff_t n, float threshold, int32_t relation) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    if (relation != 0)
        tb >= 0 ? threshLoop<0>(vec, n, threshold) : threshLoop<1>(vec, n, threshold);
    else
        tb >= 0 ? threshLoop<2>(vec, n, threshold) : threshLoop<3>(vec, n, threshold);
}

// Lanes below zero (negative, neither -0.0 nor NaN), from the pattern: FCMLT would raise the
// invalid flag on a quiet NaN, where the element loop's quiet comparison raises none.
uint32x4_t belowZero(float32x4_t x) {
    const uint32x4_t u = vreinterpretq_u32_f32(x);
    const uint32x4_t a = vandq_u32(u, vdupq_n_u32(0x7FFFFFFFu));
    const uint32x4_t some = vcltq_u32(vsubq_u32(a, vdupq_n_u32(1)), vdupq_n_u32(0x7F800000u));
    return vandq_u32(some, vcltzq_s32(vreinterpretq_s32_u32(u)));
}

// Negative lanes are zeroed before the square root and restored after, so the vector
// instruction raises exactly the flags the element loop would (none for a skipped element).
bool sqrtNeon(float* vec, std::ptrdiff_t n) {
    uint32x4_t seen = vdupq_n_u32(0);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float32x4_t x = vld1q_f32(vec + i);
        const uint32x4_t neg = belowZero(x);
        const float32x4_t r =
            vsqrtq_f32(vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(x), neg)));
        vst1q_f32(vec + i, vbslq_f32(neg, x, r));
        seen = vorrq_u32(seen, neg);
    }
    bool negative = vmaxvq_u32(seen) != 0;
    for (; i < n; ++i) {
        // The builtin and the intrinsic stand in for std::isless and std::sqrt, whose inline
        // bodies a Debug build would emit here as weak copies.
        if (__builtin_isless(vec[i], 0.0f))
            negative = true;
        else
            vec[i] = vget_lane_f32(vsqrt_f32(vdup_n_f32(vec[i])), 0);
    }
    return negative;
}

void mpyNeon(float value, float* dst, std::ptrdiff_t n) {
    const float32x4_t v = vdupq_n_f32(value);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const float32x4_t a = vmulq_f32(vld1q_f32(dst + i), v);
        const float32x4_t b = vmulq_f32(vld1q_f32(dst + i + 4), v);
        const float32x4_t c = vmulq_f32(vld1q_f32(dst + i + 8), v);
        const float32x4_t d = vmulq_f32(vld1q_f32(dst + i + 12), v);
        vst1q_f32(dst + i, a);
        vst1q_f32(dst + i + 4, b);
        vst1q_f32(dst + i + 8, c);
        vst1q_f32(dst + i + 12, d);
    }
    for (; i + 4 <= n; i += 4)
        vst1q_f32(dst + i, vmulq_f32(vld1q_f32(dst + i), v));
    for (; i < n; ++i)
        dst[i] = dst[i] * value;
}

void copyNeon(const float* src, float* dst, std::ptrdiff_t n) {
    if (src == dst) return;
    std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

}  // namespace

const ElemKernels kElemNeon = {absNeon, threshNeon, sqrtNeon, mpyNeon, copyNeon};

}  // namespace orv::neon
