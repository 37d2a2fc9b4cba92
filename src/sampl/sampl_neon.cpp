// NEON up- and down-sampling. Factors 2 to 4 map onto the structure loads and stores, which
// interleave or deinterleave two to four registers of four lanes: up-sampling stores the
// samples as one of the registers and zeros as the others, down-sampling loads the samples
// as one of them.

#include <arm_neon.h>

#include "sampl/sampl_kernels.hpp"

namespace orv::neon {

namespace {

// One group of the up-sampler: the tails, and the factors without a structure store.
void upGroup(const float* src, float* dst, int64_t k, int32_t factor, int32_t phase) {
    const float v = src[k];
    float* g = dst + k * factor;
    for (int32_t i = 0; i < factor; ++i)
        g[i] = 0.0f;
    g[phase] = v;
}

// Four samples src[4b .. 4b + 3] make the 4 F outputs from dst[4 F b] on. Blocks go from the
// top down and each block is loaded before its store, so in place is safe: the block's write
// range starts at 4 F b >= 4 b and every unread sample lies below 4 b.
template <int F>
void upBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
    const int64_t blocks = n / 4;
    for (int64_t k = n - 1; k >= blocks * 4; --k)
        upGroup(src, dst, k, F, phase);
    const float32x4_t zero = vdupq_n_f32(0.0f);
    for (int64_t b = blocks - 1; b >= 0; --b) {
        const float32x4_t x = vld1q_f32(src + 4 * b);
        float* out = dst + 4 * F * b;
        if constexpr (F == 2) {
            float32x4x2_t v = {{zero, zero}};
            v.val[phase] = x;
            vst2q_f32(out, v);
        } else if constexpr (F == 3) {
            float32x4x3_t v = {{zero, zero, zero}};
            v.val[phase] = x;
            vst3q_f32(out, v);
        } else {
            float32x4x4_t v = {{zero, zero, zero, zero}};
            v.val[phase] = x;
            vst4q_f32(out, v);
        }
    }
}

// Wider factors: zero the group with whole registers (overlapping inside the group only, so
// nothing outside it is touched), then place the sample.
void upWide(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    const float32x4_t zero = vdupq_n_f32(0.0f);
    for (int64_t k = n - 1; k >= 0; --k) {
        const float v = src[k];
        float* g = dst + k * factor;
        vst1q_f32(g + factor - 4, zero);
        for (int32_t i = factor - 8; i > 0; i -= 4)
            vst1q_f32(g + i, zero);
        vst1q_f32(g, zero);
        g[phase] = v;
    }
}

void upNeon(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    switch (factor) {
        case 2:
            upBlocks<2>(src, dst, n, phase);
            return;
        case 3:
            upBlocks<3>(src, dst, n, phase);
            return;
        case 4:
            upBlocks<4>(src, dst, n, phase);
            return;
        default:
            upWide(src, dst, n, factor, phase);
            return;
    }
}

// Output m is written after input phase + F m was read, and dst + m <= src + phase + F m, so
// in place is safe.
template <int F>
int64_t downBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
    int64_t m = 0;
    int64_t j = phase;
    // A structure load from j reads j .. j + 4 F - 1; the samples are its first register.
    for (; j + 4 * F - phase <= n; j += 4 * F, m += 4) {
        const float* p = src + j - phase;
        if constexpr (F == 2)
            vst1q_f32(dst + m, vld2q_f32(p).val[phase]);
        else if constexpr (F == 3)
            vst1q_f32(dst + m, vld3q_f32(p).val[phase]);
        else
            vst1q_f32(dst + m, vld4q_f32(p).val[phase]);
    }
    for (; j < n; j += F)
        dst[m++] = src[j];
    return m;
}

int64_t downNeon(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    switch (factor) {
        case 2:
            return downBlocks<2>(src, dst, n, phase);
        case 3:
            return downBlocks<3>(src, dst, n, phase);
        case 4:
            return downBlocks<4>(src, dst, n, phase);
        default:
            break;
    }
    int64_t m = 0;
    for (int64_t j = phase; j < n; j += factor)
        dst[m++] = src[j];
    return m;
}

}  // namespace

const SamplKernels kSamplNeon = {upNeon, downNeon};

}  // namespace orv::neon
