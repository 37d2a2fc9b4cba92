// AVX-512 FFT loops: eight complex values per vector, real and imaginary parts interleaved as
// in memory. Butterflies may use FMA (their order of operations is free); the split and merge
// passes run in double with the baseline's operations, so they give its bits. Those passes issue
// their additions as x*1 +- y on the FMA pipes (the lane layer's C64): the product by one is
// exact and the fused operation rounds once, so the sum is the same as a plain addition.
//
// The kernels below 32 points, the swap-list permutation, the tiled one below 2^15 points and
// the fused one on data off 64-byte lines below 2^14 stay with the AVX2 versions, which this
// CPU runs as well: a vector of eight would hold more than one of those kernels' 4-point
// groups, and there the 256-bit moves were as fast or faster. Both versions of the fused one
// make the same operations (dft8Rows over the same complex product), so give the same bits.
#include "fft/fft_kernels.hpp"
#include "fft/radix2_passes.hpp"
#include "fft/radix4_impl.hpp"
#include "fft/radix8_impl.hpp"
#include "fft/split_impl.hpp"
#include "fft/swap_list.hpp"
#include "frame/lanes/lanes_avx512.hpp"
#include "frame/x86_intrinsics.hpp"

namespace orv::avx512 {

namespace {

// The lane layer's interleaved complex floats: loads, sign flips, twiddles, cmul, rotation
// and the pair loads.
using L = C32;
using V = L::V;
using Twd = L::Twd;

V load(const ComplexFloat* p) {
    return L::load(&p->re);
}
void store(ComplexFloat* p, V v) {
    L::store(&p->re, v);
}

// The 4-point stage on each 256-bit half x0..x3 of v. The sums and differences are fused
// products by +-1 plus the other operand, which round exactly like the additions.
template <bool kFwd>
V stage4(V v) {
    // (a0, a1 | b0, b1) = (x0 + x1, x0 - x1 | x2 + x3, x2 - x3)
    const V t =
        _mm512_fmadd_ps(v, L::signs(1, 1, -1, -1, 1, 1, -1, -1), _mm512_permute_ps(v, 0x4E));
    const V a = _mm512_shuffle_f32x4(t, t, 0xA0);  // a0 a1 | a0 a1 in each half
    const V b = _mm512_permute_ps(_mm512_shuffle_f32x4(t, t, 0xF5), 0xB4);
    // b is b0, (b1.im, b1.re) in both quarters; the signs finish the rotation of b1 and
    // negate the upper quarter, giving a0 + b0, a1 -+ i b1 | a0 - b0, a1 +- i b1.
    const V m = kFwd ? L::signs(1, 1, 1, -1, -1, -1, -1, 1) : L::signs(1, 1, -1, 1, -1, -1, 1, -1);
    return _mm512_fmadd_ps(b, m, a);
}

// Two 16-point groups at d (32 values): the 4-point stage and the radix-4 stage of L = 4.
// Each vector takes the same 4-point block of both groups, one per 256-bit half.
template <bool kFwd>
void sixteenPoints(ComplexFloat* d, const Twd* w) {
    const V z0 = stage4<kFwd>(load(d)), z1 = stage4<kFwd>(load(d + 8));
    const V z2 = stage4<kFwd>(load(d + 16)), z3 = stage4<kFwd>(load(d + 24));
    V v0 = _mm512_shuffle_f32x4(z0, z2, 0x44), v1 = _mm512_shuffle_f32x4(z0, z2, 0xEE);
    V v2 = _mm512_shuffle_f32x4(z1, z3, 0x44), v3 = _mm512_shuffle_f32x4(z1, z3, 0xEE);
    radix4<L, kFwd>(v0, v1, v2, v3, w[0], w[1], w[2]);
    store(d, _mm512_shuffle_f32x4(v0, v1, 0x44));
    store(d + 8, _mm512_shuffle_f32x4(v2, v3, 0x44));
    store(d + 16, _mm512_shuffle_f32x4(v0, v1, 0xEE));
    store(d + 24, _mm512_shuffle_f32x4(v2, v3, 0xEE));
}

// One 8-point block: the 4-point stage on both halves A, B, then A + e B | A - e B with
// e = (1, e, -+i, e^3); ew2 holds e in both halves, pm one sign per half.
template <bool kFwd>
V eightPoints(const ComplexFloat* p, const Twd& ew2, V pm) {
    const V s = stage4<kFwd>(load(p));
    const V a = _mm512_shuffle_f32x4(s, s, 0x44);
    const V b = _mm512_shuffle_f32x4(s, s, 0xEE);
    return _mm512_fmadd_ps(L::cmul(b, ew2), pm, a);  // a +- t, exact in the product by one
}

// The 4-point stage and the first radix-4 stage, or the radix-2 and radix-4 stages after it,
// in registers, 32 points at once; returns the length of the blocks left for radix4Stages (n
// when none are).
template <bool kFwd>
[[gnu::always_inline]] inline std::size_t firstStages(ComplexFloat* d, std::size_t n,
                                                      const Radix4Rec* rec) {
    if (n < 32) {
        (kFwd ? avx2::kFft.kernelFwd : avx2::kFft.kernelInv)(d, n, rec);
        return n;
    }
    if ((__builtin_ctzll(n) & 1) == 0) {
        // The twiddles of j = 0..3 (records n/16 apart), the same in both halves.
        Twd w[3];
        const double* p = reinterpret_cast<const double*>(rec);
        const std::size_t s = 3 * (n / 16);
        const __m512d a = L::fourPairs(p, s), c = L::fourPairs(p + 2, s);
        w[0] = L::twd<kFwd>(L::asV(L::evens(a, a)));
        w[1] = L::twd<kFwd>(L::asV(L::odds(a, a)));
        w[2] = L::twd<kFwd>(L::asV(L::evens(c, c)));
        for (std::size_t g = 0; g < n; g += 32)
            sixteenPoints<kFwd>(d + g, w);
        return 16;
    }
    // e^0 = 1 and e^2 = -+i are exact products, so one vector multiply serves all lanes.
    const ComplexFloat e = rec[n / 8].w1;
    const Twd ew2 = L::twd<kFwd>(
        _mm512_setr_ps(1, 0, e.re, e.im, 0, -1, -e.re, e.im, 1, 0, e.re, e.im, 0, -1, -e.re, e.im));
    const V pm = _mm512_setr_ps(1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1);
    // ... and, in the same registers, the radix-4 stage of L = 8 on 32 points, whose twiddles
    // (j = 0..7) are the same for every group.
    Twd w[3];
    recordTwiddles<L, kFwd>(rec, 0, n / 32, w);
    for (std::size_t g = 0; g < n; g += 32) {
        V v0 = eightPoints<kFwd>(d + g, ew2, pm), v1 = eightPoints<kFwd>(d + g + 8, ew2, pm);
        V v2 = eightPoints<kFwd>(d + g + 16, ew2, pm);
        V v3 = eightPoints<kFwd>(d + g + 24, ew2, pm);
        radix4<L, kFwd>(v0, v1, v2, v3, w[0], w[1], w[2]);
        store(d + g, v0);
        store(d + g + 8, v1);
        store(d + g + 16, v2);
        store(d + g + 24, v3);
    }
    return 32;
}

// On data off 64-byte lines the kernel's radix-4 stages sweep shifted, as the passes do
// (radix4StagesShifted): on this CPU (AMD Zen 5) that took 1-6% off such transforms of 2^11 to
// 2^18 points. Below kShiftedFrom points, where the mixed vectors are a larger share, it
// measured slower.
constexpr std::size_t kShiftedFrom = kKernelMax;

// kFrom8: the input is the fused permutation's (see FftKernels::bitRevRadix8).
template <bool kFwd, bool kFrom8 = false>
void kernel(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    const std::size_t len = kFrom8 ? afterEights<L, kFwd>(d, n, rec) : firstStages<kFwd>(d, n, rec);
    const std::size_t sh = n >= kShiftedFrom ? L::shiftOf(&d->re) : 0;
    if (sh != 0) {
        radix4StagesShifted<L, kFwd>(d, n, rec, len, sh);
    } else {
        radix4Stages<L, kFwd>(d, n, rec, len);
    }
}

// ---- bit reversal ------------------------------------------------------------------------

// An 8x8 tile of complex values, one row per vector, read as 64 values with index 8 row +
// column, in bit-reversed order of that 6-bit index: the new row t is column rev3(t) of the
// tile with its rows in the order rev3, which is what the tile exchange needs. Each step
// swaps one bit of the row with one of the column: 5 with 0, 4 with 1, 3 with 2.
void reverseTile(__m512d* r) {
    for (int t = 0; t < 4; ++t) {
        const __m512d a = r[t], b = r[t + 4];
        r[t] = _mm512_unpacklo_pd(a, b);
        r[t + 4] = _mm512_unpackhi_pd(a, b);
    }
    const __m512i lo = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i hi = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    constexpr int kFirst[] = {0, 1, 4, 5};
    for (int t : kFirst) {
        const __m512d a = r[t], b = r[t + 2];
        r[t] = _mm512_permutex2var_pd(a, lo, b);
        r[t + 2] = _mm512_permutex2var_pd(a, hi, b);
    }
    for (int t = 0; t < 8; t += 2) {
        const __m512d a = r[t], b = r[t + 1];
        r[t] = _mm512_shuffle_f64x2(a, b, 0x44);
        r[t + 1] = _mm512_shuffle_f64x2(a, b, 0xEE);
    }
}

void exchangeTiles8(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    auto loadTile = [stride](const ComplexFloat* tile, __m512d* r) {
        for (std::size_t t = 0; t < 8; ++t)
            r[t] = _mm512_loadu_pd(reinterpret_cast<const double*>(tile + t * stride));
        reverseTile(r);
    };
    auto storeTile = [stride](ComplexFloat* tile, const __m512d* r) {
        for (std::size_t t = 0; t < 8; ++t)
            _mm512_storeu_pd(reinterpret_cast<double*>(tile + t * stride), r[t]);
    };
    swapTiles<__m512d[8]>(rowA, rowB, loadTile, storeTile);
}

// The same exchange with the first three stages of the transform done on the tiles' rows
// before they are turned (radix8_impl.hpp).
template <bool kFwd>
void exchangeTiles8Dft(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    auto loadTile = [stride](const ComplexFloat* tile, __m512d* r) {
        V v[8];
        for (std::size_t t = 0; t < 8; ++t)
            v[t] = load(tile + t * stride);
        dft8Rows<L, kFwd>(v);
        for (int t = 0; t < 8; ++t)
            r[t] = _mm512_castps_pd(v[t]);
        reverseTile(r);
    };
    auto storeTile = [stride](ComplexFloat* tile, const __m512d* r) {
        for (std::size_t t = 0; t < 8; ++t)
            _mm512_storeu_pd(reinterpret_cast<double*>(tile + t * stride), r[t]);
    };
    swapTiles<__m512d[8]>(rowA, rowB, loadTile, storeTile);
}

// Whole 64-byte tile rows per vector from 128 KB on data off 64-byte lines, where they took
// 10-20% less time than the AVX2 version's 8x8 tiles of half rows. The AVX2 version keeps
// smaller sizes, where its tiles were faster (by 30% at 64 KB), and aligned data, where they
// were faster by 8-15% with both in the grouped walk; at 128 KB the plain walk did better.
constexpr std::size_t kWideTilesFrom = std::size_t{1} << 14;
constexpr std::size_t kGroupedFrom = std::size_t{1} << 15;

void bitRevTiled(ComplexFloat* d, std::size_t count) {
    if (count >= kWideTilesFrom && reinterpret_cast<std::uintptr_t>(d) % 64 != 0) {
        if (count >= kGroupedFrom) {
            walkTileGroups<3>(d, count, exchangeTiles8);
        } else {
            walkTiles<3>(d, count, exchangeTiles8);
        }
    } else {
        avx2::kFft.bitRevTiled(d, count);
    }
}

// On data off 64-byte lines, below kWideTilesFrom, the AVX2 version's half-row tiles (at
// most half of its 32-byte accesses straddle a line, where every 64-byte one does) took 2-6%
// off whole transforms of 2^9 to 2^14 points with the same bits; from there on, as in
// bitRevTiled, whole rows did as well or better.
void bitRevRadix8(ComplexFloat* d, std::size_t count, int32_t dir) {
    if (count < kWideTilesFrom && reinterpret_cast<std::uintptr_t>(d) % 64 != 0) {
        avx2::kFft.bitRevRadix8(d, count, dir);
        return;
    }
    bitRevRadix8With<kGroupedFrom>(d, count, dir, exchangeTiles8Dft<true>,
                                   exchangeTiles8Dft<false>);
}

}  // namespace

// The swap-list permutation and the switch to tiles are AVX2's (left null: see FftKernels).
extern const FftKernels kFft = {
    .bitRevTiled = bitRevTiled,
    .kernelFwd = kernel<true>,
    .kernelInv = kernel<false>,
    .bitRevRadix8 = bitRevRadix8,
    .kernelFwd8 = kernel<true, true>,
    .kernelInv8 = kernel<false, true>,
    .radix2Passes = Radix2Passes<C32>::run,
    .realSplit = SplitImpl<C64>::realSplit,
    .ccsMerge = SplitImpl<C64>::ccsMerge,
};

}  // namespace orv::avx512
