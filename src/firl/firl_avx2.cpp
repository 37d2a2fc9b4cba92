// AVX2 FIR kernels: the shared block driver over a dot routine with one output per double
// lane. A product of two floats is exact in double, so fma(h, x, acc) rounds exactly as the
// baseline's acc + h * x, and fma(h1, x1, h0 * x0) as its h0 * x0 + h1 * x1.

#include <immintrin.h>

#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"

namespace orv::avx2 {

namespace {

// kVecs accumulators of four outputs each. Eight cover the latency of the fused adds on
// current cores (two per cycle, four cycles each); the loads of one tap are independent.
template <int kVecs, bool kLinear>
void dotVecs(const DotJob& j, std::ptrdiff_t m) {
    __m256d acc[kVecs];
    for (int v = 0; v < kVecs; ++v)
        acc[v] = j.accIn ? _mm256_loadu_pd(j.accIn + m + 4 * v) : _mm256_setzero_pd();
    Cursor<kLinear> c{j.x + m, j.row};
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            const __m256d h0 = _mm256_set1_pd(*h++);
            for (int v = 0; v < kVecs; ++v)
                acc[v] = _mm256_fmadd_pd(h0, _mm256_loadu_pd(c.p + 4 * v), acc[v]);
            c.older(j);
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2) {
            const __m256d h0 = _mm256_set1_pd(h[0]);
            const __m256d h1 = _mm256_set1_pd(h[1]);
            h += 2;
            const double* p0 = c.p;
            c.older(j);
            for (int v = 0; v < kVecs; ++v) {
                const __m256d pair =
                    _mm256_fmadd_pd(h1, _mm256_loadu_pd(c.p + 4 * v),
                                    _mm256_mul_pd(h0, _mm256_loadu_pd(p0 + 4 * v)));
                acc[v] = _mm256_add_pd(acc[v], pair);
            }
            c.older(j);
        }
    } else {
        for (; k < j.taps; ++k) {
            const __m256d hk = _mm256_set1_pd(*h);
            h += j.hStride;
            for (int v = 0; v < kVecs; ++v)
                acc[v] = _mm256_fmadd_pd(hk, _mm256_loadu_pd(c.p + 4 * v), acc[v]);
            c.older(j);
        }
    }
    for (int v = 0; v < kVecs; ++v) {
        if (j.accOut) {
            _mm256_storeu_pd(j.accOut + m + 4 * v, acc[v]);
        } else if (j.outStride == 1) {
            _mm_storeu_ps(j.out + m + 4 * v, _mm256_cvtpd_ps(acc[v]));
        } else {
            alignas(16) float f[4];
            _mm_store_ps(f, _mm256_cvtpd_ps(acc[v]));
            float* o = j.out + (m + 4 * v) * j.outStride;
            for (int l = 0; l < 4; ++l)
                o[l * j.outStride] = f[l];
        }
    }
}

// Fewer than four outputs left: one at a time, in the same order.
template <bool kLinear>
void dotOne(const DotJob& j, std::ptrdiff_t m) {
    __m128d acc = j.accIn ? _mm_load_sd(j.accIn + m) : _mm_setzero_pd();
    Cursor<kLinear> c{j.x + m, j.row};
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            acc = _mm_fmadd_sd(_mm_set_sd(*h++), _mm_load_sd(c.p), acc);
            c.older(j);
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2) {
            const __m128d x0 = _mm_load_sd(c.p);
            c.older(j);
            const __m128d pair =
                _mm_fmadd_sd(_mm_set_sd(h[1]), _mm_load_sd(c.p), _mm_mul_sd(_mm_set_sd(h[0]), x0));
            h += 2;
            acc = _mm_add_sd(acc, pair);
            c.older(j);
        }
    } else {
        for (; k < j.taps; ++k) {
            acc = _mm_fmadd_sd(_mm_set_sd(*h), _mm_load_sd(c.p), acc);
            h += j.hStride;
            c.older(j);
        }
    }
    if (j.accOut)
        _mm_store_sd(j.accOut + m, acc);
    else
        j.out[m * j.outStride] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), acc));
}

template <bool kLinear>
void dotRun(const DotJob& j) {
    std::ptrdiff_t m = 0;
    for (; m + 32 <= j.count; m += 32)
        dotVecs<8, kLinear>(j, m);
    for (; m + 4 <= j.count; m += 4)
        dotVecs<1, kLinear>(j, m);
    for (; m < j.count; ++m)
        dotOne<kLinear>(j, m);
}

void dotAvx2(const DotJob& j) {
    if (j.rows == 1)
        dotRun<true>(j);
    else
        dotRun<false>(j);
}

}  // namespace

const FirKernels kFirAvx2 = {firSingleRateKernel<dotAvx2>, firDecimatingKernel<dotAvx2>,
                             firPolyphaseKernel<dotAvx2>};

}  // namespace orv::avx2
