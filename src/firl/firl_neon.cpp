// NEON FIR kernels: the shared block driver over a dot routine with one output per double
// lane, two outputs a register. Window entries are floats widened to double, so a product of
// one with a tap is exact in double: fma(h, x, acc) then rounds exactly as the baseline's
// acc + h * x, and fma(h1, x1, h0 * x0) as its h0 * x0 + h1 * x1. Each lane still adds its own
// products in tap order, so the sums are the baseline's bit for bit.
//
// Unaligned loads cost nothing extra on the cores this targets, so unlike the AVX2 version
// this one reads the window directly instead of through a transposed copy.

#include <arm_neon.h>

#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"

namespace orv::neon {

namespace {

// Outputs m and m + 1 of a class; their inputs are step apart.
float64x2_t pairLoad(const double* p, std::ptrdiff_t step) {
    if (step == 1) return vld1q_f64(p);
    return vcombine_f64(vld1_f64(p), vld1_f64(p + step));
}

// Outputs m .. m + 2 kVecs - 1: kVecs independent chains of fused adds, enough of them to
// cover the adds' latency on two pipes.
template <int kVecs>
[[gnu::always_inline]] inline void dotVecs(const DotJob& j, std::ptrdiff_t m) {
    float64x2_t acc[kVecs];
    for (int a = 0; a < kVecs; ++a)
        acc[a] = j.accIn ? vld1q_f64(j.accIn + m + 2 * a) : vdupq_n_f64(0.0);
    const std::ptrdiff_t step = j.step;
    const std::ptrdiff_t vGap = 2 * step;
    const double* p = j.x + m * step;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            const float64x2_t h0 = vdupq_n_f64(*h++);
            for (int a = 0; a < kVecs; ++a)
                acc[a] = vfmaq_f64(acc[a], h0, pairLoad(p + a * vGap, step));
            --p;
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2) {
            const float64x2_t h0 = vdupq_n_f64(h[0]), h1 = vdupq_n_f64(h[1]);
            for (int a = 0; a < kVecs; ++a) {
                const float64x2_t pair = vfmaq_f64(vmulq_f64(h0, pairLoad(p + a * vGap, step)), h1,
                                                   pairLoad(p - 1 + a * vGap, step));
                acc[a] = vaddq_f64(acc[a], pair);
            }
        }
    } else {
        for (; k < j.taps; ++k, h += j.hStride, --p) {
            const float64x2_t hk = vdupq_n_f64(*h);
            for (int a = 0; a < kVecs; ++a)
                acc[a] = vfmaq_f64(acc[a], hk, pairLoad(p + a * vGap, step));
        }
    }
    for (int a = 0; a < kVecs; ++a) {
        const std::ptrdiff_t mm = m + 2 * a;
        if (j.accOut) {
            vst1q_f64(j.accOut + mm, acc[a]);
        } else {
            const float32x2_t f = vcvt_f32_f64(acc[a]);
            if (j.outStride == 1) {
                vst1_f32(j.out + mm, f);
            } else {
                vst1_lane_f32(j.out + mm * j.outStride, f, 0);
                vst1_lane_f32(j.out + (mm + 1) * j.outStride, f, 1);
            }
        }
    }
}

// The last odd output, in plain double arithmetic: with contraction off it rounds as the
// baseline's does.
void dotOne(const DotJob& j, std::ptrdiff_t m) {
    double acc = j.accIn ? j.accIn[m] : 0.0;
    const double* p = j.x + m * j.step;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            acc += static_cast<double>(*h++) * *p--;
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2)
            acc += static_cast<double>(h[0]) * p[0] + static_cast<double>(h[1]) * p[-1];
    } else {
        for (; k < j.taps; ++k, h += j.hStride, --p)
            acc += static_cast<double>(*h) * *p;
    }
    if (j.accOut)
        j.accOut[m] = acc;
    else
        j.out[m * j.outStride] = static_cast<float>(acc);
}

void dotNeon(const DotJob& j) {
    std::ptrdiff_t m = 0;
    for (; m + 16 <= j.count; m += 16)
        dotVecs<8>(j, m);
    for (; m + 2 <= j.count; m += 2)
        dotVecs<1>(j, m);
    if (m < j.count) dotOne(j, m);
}

}  // namespace

const FirKernels kFir = {firSingleRateKernel<dotNeon>, firDecimatingKernel<dotNeon>,
                         firPolyphaseKernel<dotNeon>};

}  // namespace orv::neon
