// AVX2 FIR kernels: the shared block driver over a dot routine with one output per double
// lane (firl/firl_impl.hpp: blocks, then the window read directly for the rest), and the four
// interpolation classes in the lanes. A product of two floats is exact in double, so
// fma(h, x, acc) rounds exactly as the baseline's acc + h * x, and fma(h1, x1, h0 * x0) as its
// h0 * x0 + h1 * x1.

#include "firl/firl_engine.hpp"
#include "firl/firl_impl.hpp"
#include "firl/firl_kernels.hpp"
#include "frame/lanes/lanes_avx2.hpp"
#include "frame/lanes/lanes_scalar.hpp"

namespace orv::avx2 {

namespace {

// ---- blocks: a transposed copy of the window (firl/firl_impl.hpp) ---------------------

struct Lanes : F64 {
    static constexpr std::ptrdiff_t kRows = 384;     // rows of the block copy (12 KiB)
    static constexpr std::ptrdiff_t kRunTaps = 128;  // taps per pass over a block
    static constexpr std::ptrdiff_t kMaxS = 128;
    static constexpr bool kStepCalls = true;  // see BlockPath::steppedGroup

    // rows[i] = (x[b + i], x[b + laneGap + i], x[b + 2 laneGap + i], x[b + 3 laneGap + i]).
    [[gnu::noinline]] static void transposeIn(double* rows, const double* x, std::ptrdiff_t laneGap,
                                              std::ptrdiff_t count) {
        const double* x0 = x;
        const double* x1 = x + laneGap;
        const double* x2 = x + 2 * laneGap;
        const double* x3 = x + 3 * laneGap;
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4) {
            V t[4];
            transpose4(loadu(x0 + i), loadu(x1 + i), loadu(x2 + i), loadu(x3 + i), t);
            for (int r = 0; r < 4; ++r)
                store(rows + 4 * (i + r), t[r]);
        }
        for (; i < count; ++i)
            _mm256_store_pd(rows + 4 * i, _mm256_set_pd(x3[i], x2[i], x1[i], x0[i]));
    }

    // Rounds the sums of rows v0 .. v0 + kVecs - 1 and stores them: lane l of row v is output
    // l*S + v.
    template <int kVecs>
    [[gnu::always_inline]] static void blockStore(const DotJob& j, std::ptrdiff_t m0,
                                                  std::ptrdiff_t S, std::ptrdiff_t v0,
                                                  const __m256d* acc) {
        if (j.accOut) {
            for (int a = 0; a < kVecs; ++a) {
                alignas(32) double d[4];
                _mm256_store_pd(d, acc[a]);
                for (int l = 0; l < 4; ++l)
                    j.accOut[m0 + l * S + v0 + a] = d[l];
            }
            return;
        }
        for (int a = 0; a < kVecs; a += 4) {
            __m128 q0 = _mm256_cvtpd_ps(acc[a]), q1 = _mm256_cvtpd_ps(acc[a + 1]);
            __m128 q2 = _mm256_cvtpd_ps(acc[a + 2]), q3 = _mm256_cvtpd_ps(acc[a + 3]);
            transpose4(q0, q1, q2, q3);
            const __m128 lanes[4] = {q0, q1, q2, q3};
            for (int l = 0; l < 4; ++l) {
                const std::ptrdiff_t m = m0 + l * S + v0 + a;
                storeFloat4(j.out + m * j.outStride, j.outStride, lanes[l]);
            }
        }
    }
};

// Blocks while a whole group of every lane is left, then single vectors and single outputs.
void dotAvx2(const DotJob& j) {
    dotTails<F64, 1, scalar::F64>(j, BlockPath<Lanes>::run(j));
}

// ---- four interpolation classes in the lanes ---------------------------------------------
//
// Lanes are four neighbouring outputs of the output stream, so one input broadcast feeds all
// of them and four consecutive taps, one per lane, form the tap vector; every lane still adds
// its own taps in order. A lane with one tap fewer keeps its sum through a blend at the last
// tap, and the masked load never touches taps past the array.

// Eight consecutive input positions m .. m + 7, each one output vector of the four lanes.
void classEight(const ClassJob& j, std::ptrdiff_t m, std::ptrdiff_t fullTaps, std::ptrdiff_t taps,
                __m128i lastMask) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    const double* p = j.x + m;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    for (; k < fullTaps; ++k, h += j.hStride, --p) {
        const __m256d hv = _mm256_cvtps_pd(_mm_loadu_ps(h));
        s0 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p), s0);
        s1 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 1), s1);
        s2 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 2), s2);
        s3 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 3), s3);
        s4 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 4), s4);
        s5 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 5), s5);
        s6 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 6), s6);
        s7 = _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + 7), s7);
    }
    __m256d acc[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    if (k < taps) {
        const __m256d hv = _mm256_cvtps_pd(_mm_maskload_ps(h, lastMask));
        const __m256d keep = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(lastMask));
        for (int a = 0; a < 8; ++a)
            acc[a] = _mm256_blendv_pd(
                acc[a], _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p + a), acc[a]), keep);
    }
    for (int a = 0; a < 8; ++a)
        _mm_storeu_ps(j.out + (m + a) * j.outStride, _mm256_cvtpd_ps(acc[a]));
}

void classOne(const ClassJob& j, std::ptrdiff_t m, std::ptrdiff_t fullTaps, std::ptrdiff_t taps,
              __m128i lastMask) {
    __m256d acc = _mm256_setzero_pd();
    const double* p = j.x + m;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    for (; k < fullTaps; ++k, h += j.hStride, --p)
        acc = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(h)), _mm256_broadcast_sd(p), acc);
    if (k < taps) {
        const __m256d hv = _mm256_cvtps_pd(_mm_maskload_ps(h, lastMask));
        const __m256d keep = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(lastMask));
        acc = _mm256_blendv_pd(acc, _mm256_fmadd_pd(hv, _mm256_broadcast_sd(p), acc), keep);
    }
    _mm_storeu_ps(j.out + m * j.outStride, _mm256_cvtpd_ps(acc));
}

void classesAvx2(const ClassJob& j) {
    const std::ptrdiff_t taps = j.laneTaps[0], fullTaps = j.laneTaps[3];
    const __m128i lastMask =
        _mm_set_epi32(j.laneTaps[3] == taps ? -1 : 0, j.laneTaps[2] == taps ? -1 : 0,
                      j.laneTaps[1] == taps ? -1 : 0, -1);
    std::ptrdiff_t m = 0;
    for (; m + 8 <= j.count; m += 8)
        classEight(j, m, fullTaps, taps, lastMask);
    for (; m < j.count; ++m)
        classOne(j, m, fullTaps, taps, lastMask);
}

}  // namespace

const FirKernels kFir = {firSingleRateKernel<dotAvx2>, firDecimatingKernel<dotAvx2>,
                         firPolyphaseKernel<dotAvx2, classesAvx2>};

}  // namespace orv::avx2
