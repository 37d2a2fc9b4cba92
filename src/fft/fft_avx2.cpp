// AVX2 FFT loops: four complex values per vector, real and imaginary parts interleaved as in
// memory. Butterflies may use FMA (their order of operations is free); the split and merge
// passes use separate multiplies and adds in double, as the baseline does, so those two give
// the baseline's bits.
#include <immintrin.h>

#include "fft/fft_kernels.hpp"
#include "fft/radix2_passes.hpp"
#include "fft/radix4_impl.hpp"
#include "fft/radix8_impl.hpp"
#include "fft/split_impl.hpp"
#include "fft/swap_list.hpp"
#include "frame/lanes/lanes_avx2.hpp"

namespace orv::avx2 {

namespace {

// The lane layer's interleaved complex floats: loads, sign flips, twiddles, cmul, rotation.
using L = C32;
using V = L::V;
using Twd = L::Twd;

V load(const ComplexFloat* p) {
    return L::load(&p->re);
}
void store(ComplexFloat* p, V v) {
    L::store(&p->re, v);
}

void bitRevList(ComplexFloat* d, std::size_t count, const int32_t* tbl) {
    walkSwapList(d, count, tbl, transposeBlocks<Words2>);
}

// 4x4 tiles: a row is one vector. The new row t of each tile is row rev2(t) of the transpose
// of the other tile with its rows taken in the order rev2 = 0, 2, 1, 3; a complex value is one
// double's width, so the lane layer's 4x4 transpose of doubles turns a tile.
void exchangeTiles(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    auto ld = [stride](ComplexFloat* row, std::size_t t) {
        return _mm256_loadu_pd(reinterpret_cast<const double*>(row + t * stride));
    };
    auto st = [stride](ComplexFloat* row, std::size_t t, __m256d v) {
        _mm256_storeu_pd(reinterpret_cast<double*>(row + t * stride), v);
    };
    __m256d fromB[4], fromA[4];
    F64::transpose4(ld(rowB, 0), ld(rowB, 2), ld(rowB, 1), ld(rowB, 3), fromB);
    if (rowA != rowB) F64::transpose4(ld(rowA, 0), ld(rowA, 2), ld(rowA, 1), ld(rowA, 3), fromA);
    st(rowA, 0, fromB[0]);
    st(rowA, 1, fromB[2]);
    st(rowA, 2, fromB[1]);
    st(rowA, 3, fromB[3]);
    if (rowA == rowB) return;
    st(rowB, 0, fromA[0]);
    st(rowB, 1, fromA[2]);
    st(rowB, 2, fromA[1]);
    st(rowB, 3, fromA[3]);
}

// 8x8 tiles, for the sizes whose data leaves L1: a tile row is then one whole 64-byte line,
// so every line is fetched once, where a 4x4 tile row takes half a line and the other half
// comes back much later for the partner tile. New row t is column rev3(t) of the other tile
// with its rows in the order rev3 = 0, 4, 2, 6, 1, 5, 3, 7: its first four values come from
// rows 0, 4, 2, 6 and the last four from rows 1, 5, 3, 7, each a 4x4 transpose of the tile's
// left (columns 0..3) or right half. kDir 0 only moves the values; +-1 also does the first
// three stages of the transform of that direction down the columns of each half before the
// tile is turned (radix8_impl.hpp).
template <int kDir>
void exchangeTiles8With(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // half 0 or 1 of the tile's rows, in rev3 order
    auto loadTile = [stride](ComplexFloat* tile, __m256d(*h)[8]) {
        for (int half = 0; half < 2; ++half) {
            V x[8];
            for (std::size_t t = 0; t < 8; ++t)
                x[t] = load(tile + t * stride + 4 * half);
            if constexpr (kDir != 0) dft8Rows<L, (kDir > 0)>(x);
            for (int r = 0; r < 8; ++r)
                h[half][r] = _mm256_castps_pd(x[kRev3[r]]);
        }
    };
    // Rows t = rev3(k): k < 4 from the left half, k >= 4 from the right.
    auto storeTile = [stride](ComplexFloat* tile, __m256d(*h)[8]) {
        for (int half = 0; half < 2; ++half) {
            __m256d first[4], second[4];
            F64::transpose4(h[half][0], h[half][1], h[half][2], h[half][3], first);
            F64::transpose4(h[half][4], h[half][5], h[half][6], h[half][7], second);
            for (int k = 0; k < 4; ++k) {
                double* p = reinterpret_cast<double*>(tile + kRev3[4 * half + k] * stride);
                _mm256_storeu_pd(p, first[k]);
                _mm256_storeu_pd(p + 4, second[k]);
            }
        }
    };
    swapTiles<__m256d[2][8]>(rowA, rowB, loadTile, storeTile);
}

void exchangeTiles8(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    exchangeTiles8With<0>(rowA, rowB, stride);
}
template <bool kFwd>
void exchangeTiles8Dft(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    exchangeTiles8With<kFwd ? 1 : -1>(rowA, rowB, stride);
}

// Up to this size (32 KB) the data stays in L1 and the 4x4 tiles' shorter rows do better.
constexpr std::size_t kWideTilesFrom = std::size_t{1} << 13;

// From 256 KB the grouped walk (see walkTileGroups).
constexpr std::size_t kGroupedFrom = std::size_t{1} << 15;

void bitRevTiled(ComplexFloat* d, std::size_t count) {
    if (count >= kGroupedFrom) {
        walkTileGroups<3>(d, count, exchangeTiles8);
    } else if (count >= kWideTilesFrom) {
        walkTiles<3>(d, count, exchangeTiles8);
    } else {
        walkTiles<2>(d, count, exchangeTiles);
    }
}

void bitRevRadix8(ComplexFloat* d, std::size_t count, int32_t dir) {
    bitRevRadix8With<kGroupedFrom>(d, count, dir, exchangeTiles8Dft<true>,
                                   exchangeTiles8Dft<false>);
}

// The 4-point stage on one vector x0..x3.
template <bool kFwd>
V stage4(V v) {
    const V lo = _mm256_permute_ps(v, 0x44);  // x0 x0 | x2 x2
    const V hi = _mm256_permute_ps(v, 0xEE);  // x1 x1 | x3 x3
    const V t = _mm256_add_ps(lo, L::flip(hi, L::signs(0, 0, -0.0f, -0.0f, 0, 0, -0.0f, -0.0f)));
    const V a = _mm256_permute2f128_ps(t, t, 0x00);  // a0 a1 | a0 a1
    const V b = _mm256_permute_ps(_mm256_permute2f128_ps(t, t, 0x11), 0xB4);
    // b is b0, (b1.im, b1.re) in both halves; the mask finishes the rotation of b1 and
    // negates the upper half, giving a0 + b0, a1 -+ i b1 | a0 - b0, a1 +- i b1.
    const V m = kFwd ? L::signs(0, 0, 0, -0.0f, -0.0f, -0.0f, -0.0f, 0)
                     : L::signs(0, 0, -0.0f, 0, -0.0f, -0.0f, 0, -0.0f);
    return _mm256_add_ps(a, L::flip(b, m));
}

// The 4-point stage and the first radix-4 or radix-2 stage in registers, up to 32 points at
// once; returns the length of the blocks left for radix4Stages (n when none are).
template <bool kFwd>
[[gnu::always_inline]] inline std::size_t firstStages(ComplexFloat* d, std::size_t n,
                                                      const Radix4Rec* rec) {
    if (n == 4) {
        store(d, stage4<kFwd>(load(d)));
        return n;
    }
    if ((__builtin_ctzll(n) & 1) == 0) {
        // 4-point stage and the first radix-4 stage (L = 4), 16 points at once.
        Twd w[3];
        recordTwiddles<L, kFwd>(rec, 0, n / 16, w);
        for (std::size_t g = 0; g < n; g += 16) {
            V v[4];
            for (int b = 0; b < 4; ++b)
                v[b] = stage4<kFwd>(load(d + g + 4 * b));
            radix4<L, kFwd>(v[0], v[1], v[2], v[3], w[0], w[1], w[2]);
            for (int b = 0; b < 4; ++b)
                store(d + g + 4 * b, v[b]);
        }
        return 16;
    }
    // 4-point stage and the radix-2 stage on pairs of 4-point blocks; e^0 = 1 and e^2 = -+i
    // are exact products, so one vector multiply serves all four lanes.
    const ComplexFloat e = rec[n / 8].w1;
    const Twd ew = L::twd<kFwd>(_mm256_setr_ps(1, 0, e.re, e.im, 0, -1, -e.re, e.im));
    auto eightPoints = [&ew](ComplexFloat* p, V& lo, V& hi) {
        const V a = stage4<kFwd>(load(p));
        const V v = L::cmul(stage4<kFwd>(load(p + 4)), ew);
        lo = _mm256_add_ps(a, v);
        hi = _mm256_sub_ps(a, v);
    };
    if (n == 8) {
        V lo, hi;
        eightPoints(d, lo, hi);
        store(d, lo);
        store(d + 4, hi);
        return n;
    }
    // ... and, in the same registers, the radix-4 stage of L = 8 on 32 points.
    return pairedRadix4<L, kFwd>(d, n, rec, eightPoints);
}

// kFrom8: the input is the fused permutation's (see FftKernels::bitRevRadix8).
template <bool kFwd, bool kFrom8 = false>
void kernel(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    radix4Stages<L, kFwd>(d, n, rec,
                          kFrom8 ? afterEights<L, kFwd>(d, n, rec) : firstStages<kFwd>(d, n, rec));
}

}  // namespace

// The 4x4 tiles move 32-byte rows where the list moves 16-byte halves, and need no table:
// they win from the smallest size they fit.
constexpr std::size_t kTiledFrom = 16;

extern const FftKernels kFft = {
    .bitRevList = bitRevList,
    .bitRevTiled = bitRevTiled,
    .tiledFrom = kTiledFrom,
    .kernelFwd = kernel<true>,
    .kernelInv = kernel<false>,
    .bitRevRadix8 = bitRevRadix8,
    .kernelFwd8 = kernel<true, true>,
    .kernelInv8 = kernel<false, true>,
    .radix2Passes = Radix2Passes<C32>::run,
    .realSplit = SplitImpl<C64>::realSplit,
    .ccsMerge = SplitImpl<C64>::ccsMerge,
};

}  // namespace orv::avx2
