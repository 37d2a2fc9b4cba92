// AVX-512 FIR kernels: the shared block driver over a dot routine with one output per double
// lane, eight lanes to a vector. The arithmetic is the AVX2 version's: a product of two floats
// is exact in double, so fma(h, x, acc) rounds exactly as the baseline's acc + h * x, and
// fma(h1, x1, h0 * x0) as its h0 * x0 + h1 * x1 (h0 * x0 is exact, so the fused sum rounds the
// same two exact products once, as the baseline's plain add does).

#include "firl/firl_impl.hpp"
#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"
// GCC 12 also reports the headers' undefined-vector helpers as maybe uninitialised where the
// full-width unpacks and 128-bit-part shuffles inline them (the warning sits in the header).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "frame/x86_intrinsics.hpp"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include "frame/lanes/lanes_avx512.hpp"

namespace orv::avx512 {

namespace {

// ---- tails: up to eight outputs read straight from the window ------------------------------
//
// The shared DotVecs (firl/firl_impl.hpp) over the lanes in mask: masked loads, gathers and
// scatters, so no byte outside the outputs' inputs and slots is touched.

struct Tail {
    using V = __m512d;
    __mmask8 mask;
    __m512i inStep;   // lane l: l * step
    __m512i outStep;  // lane l: l * outStride

    // Outputs m .. m + 7 of a class (the lanes in mask); their inputs are step apart.
    V load(const double* p, std::ptrdiff_t step) const {
        if (step == 1) return _mm512_maskz_loadu_pd(mask, p);
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), mask, inStep, p, 8);
    }
    V loadSums(const double* p) const { return _mm512_maskz_loadu_pd(mask, p); }
    void store(const DotJob& j, std::ptrdiff_t m, V acc) const {
        if (j.accOut) {
            _mm512_mask_storeu_pd(j.accOut + m, mask, acc);
            return;
        }
        const __m256 f = _mm512_cvtpd_ps(acc);
        if (j.outStride == 1)
            _mm256_mask_storeu_ps(j.out + m, mask, f);
        else
            _mm512_mask_i64scatter_ps(j.out + m * j.outStride, mask, outStep, f, 4);
    }
};

// ---- blocks: a transposed copy of the window (firl/firl_impl.hpp) ---------------------
//
// Eight lanes to a row: straight from the window most loads of this width would cross a cache
// line, which halves the rate of the multiply-adds.

struct Lanes : F64 {
    static constexpr std::ptrdiff_t kRows = 256;     // rows of the block copy (16 KiB)
    static constexpr std::ptrdiff_t kRunTaps = 128;  // taps per pass over a block
    static constexpr std::ptrdiff_t kMaxS = 64;
    static constexpr bool kStepCalls = false;  // see BlockPath::steppedGroup

    // rows[i] lane l = x[l * laneGap + i].
    [[gnu::noinline]] static void transposeIn(double* rows, const double* x, std::ptrdiff_t laneGap,
                                              std::ptrdiff_t count) {
        std::ptrdiff_t i = 0;
        for (; i + 8 <= count; i += 8) {
            V a[8];
            for (int l = 0; l < 8; ++l)
                a[l] = loadu(x + l * laneGap + i);
            transpose8(a, rows + 8 * i);
        }
        const __m512i lanes = laneStrides(laneGap);
        for (; i < count; ++i)
            _mm512_store_pd(rows + 8 * i, _mm512_i64gather_pd(lanes, x + i, 8));
    }

    // Rounds the sums of rows v0 .. v0 + kVecs - 1 and stores them: lane l of row v is output
    // l*S + v, so four rows give each lane four consecutive outputs.
    template <int kVecs>
    [[gnu::always_inline]] static void blockStore(const DotJob& j, std::ptrdiff_t m0,
                                                  std::ptrdiff_t S, std::ptrdiff_t v0,
                                                  const __m512d* acc) {
        if (j.accOut) {
            for (int a = 0; a < kVecs; ++a)
                _mm512_i64scatter_pd(j.accOut + m0 + v0 + a, laneStrides(S), acc[a], 8);
            return;
        }
        for (int a = 0; a < kVecs; a += 4) {
            const __m256 f0 = _mm512_cvtpd_ps(acc[a]), f1 = _mm512_cvtpd_ps(acc[a + 1]);
            const __m256 f2 = _mm512_cvtpd_ps(acc[a + 2]), f3 = _mm512_cvtpd_ps(acc[a + 3]);
            for (int half = 0; half < 2; ++half) {
                __m128 q0 = half ? _mm256_extractf128_ps(f0, 1) : _mm256_castps256_ps128(f0);
                __m128 q1 = half ? _mm256_extractf128_ps(f1, 1) : _mm256_castps256_ps128(f1);
                __m128 q2 = half ? _mm256_extractf128_ps(f2, 1) : _mm256_castps256_ps128(f2);
                __m128 q3 = half ? _mm256_extractf128_ps(f3, 1) : _mm256_castps256_ps128(f3);
                transpose4(q0, q1, q2, q3);
                const __m128 lanes[4] = {q0, q1, q2, q3};
                for (int l = 0; l < 4; ++l) {
                    const std::ptrdiff_t m = m0 + (4 * half + l) * S + v0 + a;
                    storeFloat4(j.out + m * j.outStride, j.outStride, lanes[l]);
                }
            }
        }
    }
};

void dotAvx512(const DotJob& j) {
    std::ptrdiff_t m = BlockPath<Lanes>::run(j);
    if (m == j.count) return;
    Tail t;
    t.inStep = F64::laneStrides(j.step);
    t.outStep = F64::laneStrides(j.outStride);
    for (; m < j.count; m += F64::kLanes) {
        t.mask = F64::firstLanes(j.count - m);
        DotVecs<F64, 1, Tail>::run(j, m, t);
    }
}

// ---- four interpolation classes in the lanes ---------------------------------------------
//
// Lane c + 4e holds class c at input position m + e, so the eight lanes are the outputs of two
// neighbouring positions in stream order. One input broadcast feeds them all: x[m + 1 - t] is
// tap t of the second position's classes and tap t - 1 of the first's, so step t multiplies
// by (h[c + (t-1)U], h[c + tU]) and every lane still adds its own taps in order. A lane takes
// no product at a step outside its taps (the first position at step 0, a class with one tap
// fewer at the last steps): the masks keep its sum, and the masked loads never touch taps past
// the array. Compared with one 128-bit broadcast of both positions' inputs per product, this
// issues no shuffle per multiply-add.

struct ClassTaps {
    const float* h;
    std::ptrdiff_t hStride;
    std::ptrdiff_t taps[4];
    std::ptrdiff_t most, full;  // taps of the first class; of every class
};

// The classes' taps k (those that have one), converted.
__m256d tapsAt(const ClassTaps& c, std::ptrdiff_t k) {
    if (k < 0) return _mm256_setzero_pd();
    const float* h = c.h + k * c.hStride;
    if (k < c.full) return _mm256_cvtps_pd(_mm_loadu_ps(h));
    unsigned have = 0;
    for (int l = 0; l < 4; ++l)
        have |= (k < c.taps[l] ? 1u : 0u) << l;
    return _mm256_cvtps_pd(_mm_maskz_loadu_ps(static_cast<__mmask8>(have), h));
}

// Lanes that take a product at step t: class c of the second position while t < taps[c], of
// the first while 1 <= t <= taps[c].
__mmask8 stepLanes(const ClassTaps& c, std::ptrdiff_t t, bool both) {
    unsigned m = 0;
    for (int l = 0; l < 4; ++l) {
        if (t >= 1 && t <= c.taps[l]) m |= 1u << l;
        if (both && t < c.taps[l]) m |= 1u << (l + 4);
    }
    return static_cast<__mmask8>(m);
}

__m512d stepTaps(const ClassTaps& c, std::ptrdiff_t t) {
    return _mm512_insertf64x4(_mm512_castpd256_pd512(tapsAt(c, t - 1)), tapsAt(c, t), 1);
}

void storePositions(const ClassJob& j, std::ptrdiff_t m, __m512d acc, bool both) {
    const __m256 f = _mm512_cvtpd_ps(acc);
    if (both && j.outStride == 4) {
        _mm256_storeu_ps(j.out + m * 4, f);
        return;
    }
    _mm_storeu_ps(j.out + m * j.outStride, _mm256_castps256_ps128(f));
    if (both) _mm_storeu_ps(j.out + (m + 1) * j.outStride, _mm256_extractf128_ps(f, 1));
}

// Sixteen input positions m .. m + 15, two to an output vector.
void classSixteen(const ClassJob& j, std::ptrdiff_t m, const ClassTaps& c) {
    __m512d acc[8];
    for (int a = 0; a < 8; ++a)
        acc[a] = _mm512_setzero_pd();
    const double* p = j.x + m + 1;  // step t broadcasts p[2a - t]
    // Steps where some lane takes no product.
    auto edge = [&](std::ptrdiff_t t) {
        const __m512d hv = stepTaps(c, t);
        const __mmask8 lanes = stepLanes(c, t, true);
        for (int a = 0; a < 8; ++a)
            acc[a] = _mm512_mask3_fmadd_pd(hv, _mm512_set1_pd(p[2 * a - t]), acc[a], lanes);
    };
    edge(0);
    __m512d s0 = acc[0], s1 = acc[1], s2 = acc[2], s3 = acc[3];
    __m512d s4 = acc[4], s5 = acc[5], s6 = acc[6], s7 = acc[7];
    __m256d prev = tapsAt(c, 0);
    std::ptrdiff_t t = 1;
    for (; t < c.full; ++t) {
        const __m256d cur = _mm256_cvtps_pd(_mm_loadu_ps(c.h + t * c.hStride));
        const __m512d hv = _mm512_insertf64x4(_mm512_castpd256_pd512(prev), cur, 1);
        prev = cur;
        const double* q = p - t;
        s0 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[0]), s0);
        s1 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[2]), s1);
        s2 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[4]), s2);
        s3 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[6]), s3);
        s4 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[8]), s4);
        s5 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[10]), s5);
        s6 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[12]), s6);
        s7 = _mm512_fmadd_pd(hv, _mm512_set1_pd(q[14]), s7);
    }
    acc[0] = s0;
    acc[1] = s1;
    acc[2] = s2;
    acc[3] = s3;
    acc[4] = s4;
    acc[5] = s5;
    acc[6] = s6;
    acc[7] = s7;
    for (; t <= c.most; ++t)
        edge(t);
    for (int a = 0; a < 8; ++a)
        storePositions(j, m + 2 * a, acc[a], true);
}

// Positions m and, when both, m + 1; a lone last position reads no input past its own.
void classPair(const ClassJob& j, std::ptrdiff_t m, const ClassTaps& c, bool both) {
    __m512d acc = _mm512_setzero_pd();
    const double* p = j.x + m + 1;
    for (std::ptrdiff_t t = both ? 0 : 1; t <= c.most; ++t)
        acc = _mm512_mask3_fmadd_pd(stepTaps(c, t), _mm512_set1_pd(p[-t]), acc,
                                    stepLanes(c, t, both));
    storePositions(j, m, acc, both);
}

void classesAvx512(const ClassJob& j) {
    ClassTaps c;
    c.h = j.h;
    c.hStride = j.hStride;
    for (int l = 0; l < 4; ++l)
        c.taps[l] = j.laneTaps[l];
    c.most = j.laneTaps[0];
    c.full = j.laneTaps[3];
    std::ptrdiff_t m = 0;
    for (; m + 16 <= j.count; m += 16)
        classSixteen(j, m, c);
    for (; m < j.count; m += 2)
        classPair(j, m, c, m + 1 < j.count);
}

}  // namespace

const FirKernels kFir = {firSingleRateKernel<dotAvx512>, firDecimatingKernel<dotAvx512>,
                         firPolyphaseKernel<dotAvx512, classesAvx512>};

}  // namespace orv::avx512
