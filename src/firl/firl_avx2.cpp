// AVX2 FIR kernels: the shared block driver over a dot routine with one output per double
// lane. A product of two floats is exact in double, so fma(h, x, acc) rounds exactly as the
// baseline's acc + h * x, and fma(h1, x1, h0 * x0) as its h0 * x0 + h1 * x1.

#include <immintrin.h>

#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"

namespace orv::avx2 {

namespace {

// ---- tails: outputs read straight from the window -----------------------------------------

// Four consecutive outputs of a class; their inputs are step apart.
__m256d laneLoad(const double* p, std::ptrdiff_t step) {
    if (step == 1) return _mm256_loadu_pd(p);
    return _mm256_set_pd(p[3 * step], p[2 * step], p[step], p[0]);
}

void storeSums(const DotJob& j, std::ptrdiff_t m, __m256d acc) {
    if (j.accOut) {
        _mm256_storeu_pd(j.accOut + m, acc);
        return;
    }
    alignas(16) float f[4];
    _mm_store_ps(f, _mm256_cvtpd_ps(acc));
    for (int l = 0; l < 4; ++l)
        j.out[(m + l) * j.outStride] = f[l];
}

void dotFour(const DotJob& j, std::ptrdiff_t m) {
    __m256d acc = j.accIn ? _mm256_loadu_pd(j.accIn + m) : _mm256_setzero_pd();
    const std::ptrdiff_t step = j.step;
    const double* p = j.x + m * step;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            acc = _mm256_fmadd_pd(_mm256_set1_pd(*h++), laneLoad(p--, step), acc);
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2) {
            const __m256d pair =
                _mm256_fmadd_pd(_mm256_set1_pd(h[1]), laneLoad(p - 1, step),
                                _mm256_mul_pd(_mm256_set1_pd(h[0]), laneLoad(p, step)));
            acc = _mm256_add_pd(acc, pair);
        }
    } else {
        for (; k < j.taps; ++k, h += j.hStride, --p)
            acc = _mm256_fmadd_pd(_mm256_set1_pd(*h), laneLoad(p, step), acc);
    }
    storeSums(j, m, acc);
}

void dotOne(const DotJob& j, std::ptrdiff_t m) {
    __m128d acc = j.accIn ? _mm_load_sd(j.accIn + m) : _mm_setzero_pd();
    const double* p = j.x + m * j.step;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            acc = _mm_fmadd_sd(_mm_set_sd(*h++), _mm_load_sd(p--), acc);
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2) {
            const __m128d pair = _mm_fmadd_sd(_mm_set_sd(h[1]), _mm_load_sd(p - 1),
                                              _mm_mul_sd(_mm_set_sd(h[0]), _mm_load_sd(p)));
            acc = _mm_add_sd(acc, pair);
        }
    } else {
        for (; k < j.taps; ++k, h += j.hStride, --p)
            acc = _mm_fmadd_sd(_mm_set_sd(*h), _mm_load_sd(p), acc);
    }
    if (j.accOut)
        _mm_store_sd(j.accOut + m, acc);
    else
        j.out[m * j.outStride] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), acc));
}

// ---- blocks: a transposed copy of the window ---------------------------------------------
//
// A block of 4S outputs gives lane l the outputs l*S .. l*S + S - 1. Row i of the block copy
// holds, in its four lanes, the input that each lane's first output meets i positions after
// the oldest one of the tap run; the vector of outputs v, v + S, v + 2S, v + 3S under tap k is
// then one aligned row (v*D - k, offset), where loads from the window would be unaligned,
// every third or so across a cache line. With D = 1 consecutive taps share all rows but one.

constexpr std::ptrdiff_t kRows = 384;     // rows of the block copy (12 KiB)
constexpr std::ptrdiff_t kRunTaps = 128;  // taps per pass over a block (even: pairs stay whole)
constexpr std::ptrdiff_t kMaxS = 128;
// Row vectors per pass. One tap at a time, each sum is a chain of fused adds, and eight
// chains cover their latency at two issued per cycle. In pairs only the add of each pair's
// sum is chained, so four suffice, and fewer live sums leave registers for the shared rows.
constexpr int kAccVecs = 8;
constexpr int kPairVecs = 4;

struct Block {
    alignas(32) double rows[kRows * 4];
    alignas(32) double sums[kMaxS * 4];
    double taps[kRunTaps + 1];  // the pass's taps in double: a broadcast is then one load
};

// rows[i] = (x[b + i], x[b + laneGap + i], x[b + 2 laneGap + i], x[b + 3 laneGap + i]).
void transposeIn(double* rows, const double* x, std::ptrdiff_t laneGap, std::ptrdiff_t count) {
    const double* x0 = x;
    const double* x1 = x + laneGap;
    const double* x2 = x + 2 * laneGap;
    const double* x3 = x + 3 * laneGap;
    std::ptrdiff_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a0 = _mm256_loadu_pd(x0 + i), a1 = _mm256_loadu_pd(x1 + i);
        const __m256d a2 = _mm256_loadu_pd(x2 + i), a3 = _mm256_loadu_pd(x3 + i);
        const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
        const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
        _mm256_store_pd(rows + 4 * i, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_store_pd(rows + 4 * i + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_store_pd(rows + 4 * i + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_store_pd(rows + 4 * i + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
    for (; i < count; ++i)
        _mm256_store_pd(rows + 4 * i, _mm256_set_pd(x3[i], x2[i], x1[i], x0[i]));
}

// Outputs m, m + s, m + 2s, m + 3s of the lane layout, from or into per-output arrays.
__m256d gatherSums(const double* a, std::ptrdiff_t s) {
    return _mm256_set_pd(a[3 * s], a[2 * s], a[s], a[0]);
}

// The passes keep their sums in named locals: held in an array, they are written back to the
// stack on every tap, since the array is scalarised before the lane loops are unrolled.

// Four row vectors in pairs of taps over [k0, k1) (single rate, so D = 1); r points at row
// (v0 - k0 + offset). Rows v - 1 .. v + 3 serve a whole pair and three of them the next pair
// too, so each pair loads two.
[[gnu::always_inline]] inline void pairedPass(const DotJob& j, const double* r, const double* h,
                                              std::ptrdiff_t k0, std::ptrdiff_t k1, __m256d* acc) {
    __m256d s0 = acc[0], s1 = acc[1], s2 = acc[2], s3 = acc[3];
    std::ptrdiff_t k = k0;
    if (k == 0 && j.lead) {
        const __m256d h0 = _mm256_broadcast_sd(h++);
        s0 = _mm256_fmadd_pd(h0, _mm256_load_pd(r), s0);
        s1 = _mm256_fmadd_pd(h0, _mm256_load_pd(r + 4), s1);
        s2 = _mm256_fmadd_pd(h0, _mm256_load_pd(r + 8), s2);
        s3 = _mm256_fmadd_pd(h0, _mm256_load_pd(r + 12), s3);
        r -= 4;
        ++k;
    }
    if (k + 2 <= k1) {
        __m256d xm = _mm256_load_pd(r - 4), x0 = _mm256_load_pd(r);
        __m256d x1 = _mm256_load_pd(r + 4), x2 = _mm256_load_pd(r + 8);
        __m256d x3 = _mm256_load_pd(r + 12);
        for (;;) {
            const __m256d h0 = _mm256_broadcast_sd(h), h1 = _mm256_broadcast_sd(h + 1);
            s0 = _mm256_add_pd(s0, _mm256_fmadd_pd(h1, xm, _mm256_mul_pd(h0, x0)));
            s1 = _mm256_add_pd(s1, _mm256_fmadd_pd(h1, x0, _mm256_mul_pd(h0, x1)));
            s2 = _mm256_add_pd(s2, _mm256_fmadd_pd(h1, x1, _mm256_mul_pd(h0, x2)));
            s3 = _mm256_add_pd(s3, _mm256_fmadd_pd(h1, x2, _mm256_mul_pd(h0, x3)));
            k += 2;
            h += 2;
            r -= 8;
            if (k + 2 > k1) break;
            x3 = x1;
            x2 = x0;
            x1 = xm;
            x0 = _mm256_load_pd(r);
            xm = _mm256_load_pd(r - 4);
        }
    }
    acc[0] = s0;
    acc[1] = s1;
    acc[2] = s2;
    acc[3] = s3;
}

// Eight row vectors, one tap at a time over [k0, k1); r points at row (v0*D - k0 + offset)
// and the rows of v and v + 1 are vGap doubles apart.
[[gnu::always_inline]] inline void tapPass(const double* r, const double* h, std::ptrdiff_t vGap,
                                           std::ptrdiff_t taps, __m256d* acc) {
    __m256d s0 = acc[0], s1 = acc[1], s2 = acc[2], s3 = acc[3];
    __m256d s4 = acc[4], s5 = acc[5], s6 = acc[6], s7 = acc[7];
    for (std::ptrdiff_t k = 0; k < taps; ++k, ++h, r -= 4) {
        const __m256d hk = _mm256_broadcast_sd(h);
        s0 = _mm256_fmadd_pd(hk, _mm256_load_pd(r), s0);
        s1 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + vGap), s1);
        s2 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 2 * vGap), s2);
        s3 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 3 * vGap), s3);
        s4 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 4 * vGap), s4);
        s5 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 5 * vGap), s5);
        s6 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 6 * vGap), s6);
        s7 = _mm256_fmadd_pd(hk, _mm256_load_pd(r + 7 * vGap), s7);
    }
    acc[0] = s0;
    acc[1] = s1;
    acc[2] = s2;
    acc[3] = s3;
    acc[4] = s4;
    acc[5] = s5;
    acc[6] = s6;
    acc[7] = s7;
}

// Rounds the sums of rows v0 .. v0 + kVecs - 1 and stores them: lane l of row v is output
// l*S + v.
template <int kVecs>
[[gnu::always_inline]] inline void blockStore(const DotJob& j, std::ptrdiff_t m0, std::ptrdiff_t S,
                                              std::ptrdiff_t v0, const __m256d* acc) {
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
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        const __m128 lanes[4] = {q0, q1, q2, q3};
        for (int l = 0; l < 4; ++l) {
            const std::ptrdiff_t m = m0 + l * S + v0 + a;
            if (j.outStride == 1) {
                _mm_storeu_ps(j.out + m, lanes[l]);
            } else {
                alignas(16) float f[4];
                _mm_store_ps(f, lanes[l]);
                for (int e = 0; e < 4; ++e)
                    j.out[(m + e) * j.outStride] = f[e];
            }
        }
    }
}

// Rows v0 .. v0 + kVecs - 1 of a block over taps [k0, k1) of K.
template <int kVecs, bool kUnit>
void blockGroup(const DotJob& j, Block& b, std::ptrdiff_t m0, std::ptrdiff_t S, std::ptrdiff_t v0,
                std::ptrdiff_t k0, std::ptrdiff_t k1) {
    const std::ptrdiff_t D = kUnit ? 1 : j.step;
    __m256d acc[kVecs];
    for (int a = 0; a < kVecs; ++a) {
        if (k0 > 0)
            acc[a] = _mm256_load_pd(b.sums + 4 * (v0 + a));
        else if (j.accIn)
            acc[a] = gatherSums(j.accIn + m0 + v0 + a, S);
        else
            acc[a] = _mm256_setzero_pd();
    }
    const double* r = b.rows + 4 * (v0 * D + (k1 - 1 - k0));
    if constexpr (kVecs == kPairVecs)
        pairedPass(j, r, b.taps, k0, k1, acc);
    else
        tapPass(r, b.taps, 4 * D, k1 - k0, acc);
    if (k1 < j.taps) {
        for (int a = 0; a < kVecs; ++a)
            _mm256_store_pd(b.sums + 4 * (v0 + a), acc[a]);
    } else {
        blockStore<kVecs>(j, m0, S, v0, acc);
    }
}

template <bool kUnit>
void dotBlock(const DotJob& j, std::ptrdiff_t m0, std::ptrdiff_t S, Block& b) {
    const std::ptrdiff_t D = kUnit ? 1 : j.step;
    const std::ptrdiff_t K = j.taps;
    std::ptrdiff_t k1;
    for (std::ptrdiff_t k0 = 0; k0 < K; k0 = k1) {
        k1 = k0 + kRunTaps + (k0 == 0 && j.paired && j.lead ? 1 : 0);
        if (k1 > K) k1 = K;
        // Row i holds the inputs (S*l + m0)*D - (k1 - 1) + i of lanes l.
        const std::ptrdiff_t rows = (S - 1) * D + (k1 - k0);
        transposeIn(b.rows, j.x + m0 * D - (k1 - 1), S * D, rows);
        for (std::ptrdiff_t k = k0; k < k1; ++k)
            b.taps[k - k0] = j.h[k * j.hStride];
        if constexpr (kUnit) {  // only single rate pairs its taps, and it has D = 1
            if (j.paired) {
                for (std::ptrdiff_t v0 = 0; v0 < S; v0 += kPairVecs)
                    blockGroup<kPairVecs, true>(j, b, m0, S, v0, k0, k1);
                continue;
            }
        }
        for (std::ptrdiff_t v0 = 0; v0 < S; v0 += kAccVecs)
            blockGroup<kAccVecs, kUnit>(j, b, m0, S, v0, k0, k1);
    }
}

void dotAvx2(const DotJob& j) {
    std::ptrdiff_t m = 0;
    const std::ptrdiff_t D = j.step;
    const std::ptrdiff_t runRows = (j.taps < kRunTaps ? j.taps : kRunTaps) + 1;
    std::ptrdiff_t sCap = (kRows - runRows) / D + 1;
    if (sCap > kMaxS) sCap = kMaxS;
    sCap &= ~std::ptrdiff_t{kAccVecs - 1};
    if (j.taps > 0 && sCap >= kAccVecs && j.count >= 4 * kAccVecs) {
        Block b;
        while (j.count - m >= 4 * kAccVecs) {
            std::ptrdiff_t S = ((j.count - m) / 4) & ~std::ptrdiff_t{kAccVecs - 1};
            if (S > sCap) S = sCap;
            if (D == 1)
                dotBlock<true>(j, m, S, b);
            else
                dotBlock<false>(j, m, S, b);
            m += 4 * S;
        }
    }
    for (; m + 4 <= j.count; m += 4)
        dotFour(j, m);
    for (; m < j.count; ++m)
        dotOne(j, m);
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

const FirKernels kFirAvx2 = {firSingleRateKernel<dotAvx2>, firDecimatingKernel<dotAvx2>,
                             firPolyphaseKernel<dotAvx2, classesAvx2>};

}  // namespace orv::avx2
