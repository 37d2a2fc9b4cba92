// NEON FFT loops: two complex values per 128-bit register, real and imaginary parts
// interleaved as in memory. Butterflies may use FMA (their order of operations is free); the
// split and merge passes use separate multiplies and adds in double, as the baseline does, so
// those two give the baseline's bits.
#include <arm_neon.h>

#include "fft/fft_kernels.hpp"
#include "fft/radix2_passes.hpp"
#include "fft/radix4_impl.hpp"
#include "fft/split_impl.hpp"
#include "fft/swap_list.hpp"
#include "frame/lanes/lanes_neon.hpp"

namespace orv::neon {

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

// ---- bit reversal, with 16-byte moves --------------------------------------------------
//
// The baseline moves one complex value (8 bytes) per load and store; here a register holds
// two, and a 2x2 block of complex values transposes with two zips.

using W = float64x2_t;  // two complex values as two 64-bit words

W loadWords(const ComplexFloat* p) {
    return vld1q_f64(reinterpret_cast<const double*>(p));
}
void storeWords(ComplexFloat* p, W v) {
    vst1q_f64(reinterpret_cast<double*>(p), v);
}

void bitRevList(ComplexFloat* d, std::size_t count, const int32_t* tbl) {
    walkSwapList(d, count, tbl, transposeBlocks<Words2>);
}

// 8x8 tiles, one 64-byte line per row, as in the baseline. New row t, column u of each tile
// is row rev3(u), column rev3(t) of the other. Taken as 2x2 blocks of rows (r, r + 4) and
// columns (c, c + 1), r < 4 and c even, the block (r, c) transposed lands on rows
// (rev3 c, rev3 c + 4) and columns (rev3 r, rev3 r + 1): block (rev3 c, rev3 r) of the
// other tile. That map pairs the 16 blocks of a tile; each pair is read in both tiles before
// any of it is written, so no tile needs a copy, and a tile exchanged with itself transposes
// in place.
void exchangeTiles(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    static constexpr uint8_t kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    struct Block {
        W top, bottom;  // rows r and r + 4, columns c and c + 1
    };
    auto read = [stride](const ComplexFloat* tile, std::size_t r, std::size_t c) {
        return Block{loadWords(tile + r * stride + c), loadWords(tile + (r + 4) * stride + c)};
    };
    // Writes the transpose of block (r, c) of the other tile.
    auto writeMoved = [stride](ComplexFloat* tile, std::size_t r, std::size_t c, Block v) {
        ComplexFloat* p = tile + kRev3[c] * stride + kRev3[r];
        storeWords(p, F64::lows(v.top, v.bottom));
        storeWords(p + 4 * stride, F64::highs(v.top, v.bottom));
    };
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 8; c += 2) {
            const std::size_t r2 = kRev3[c], c2 = kRev3[r];
            if (r2 < r || (r2 == r && c2 < c)) continue;  // the pair was done from its twin
            const Block b1 = read(rowB, r, c), b2 = read(rowB, r2, c2);
            if (rowA == rowB) {
                writeMoved(rowA, r, c, b1);
                if (r2 != r || c2 != c) writeMoved(rowA, r2, c2, b2);
                continue;
            }
            const Block a1 = read(rowA, r, c), a2 = read(rowA, r2, c2);
            writeMoved(rowA, r, c, b1);
            writeMoved(rowB, r, c, a1);
            if (r2 == r && c2 == c) continue;
            writeMoved(rowA, r2, c2, b2);
            writeMoved(rowB, r2, c2, a2);
        }
    }
}

void bitRevTiled(ComplexFloat* d, std::size_t count) {
    walkTiles<3>(d, count, exchangeTiles);
}

// The 4-point stage on x0..x3 in lo = (x0, x1) and hi = (x2, x3).
template <bool kFwd>
void stage4(V& lo, V& hi) {
    const float64x2_t a = vreinterpretq_f64_f32(lo), b = vreinterpretq_f64_f32(hi);
    const V even = vreinterpretq_f32_f64(vzip1q_f64(a, b));             // x0 x2
    const V odd = vreinterpretq_f32_f64(vzip2q_f64(a, b));              // x1 x3
    const float64x2_t s = vreinterpretq_f64_f32(vaddq_f32(even, odd));  // a0 b0
    const float64x2_t t = vreinterpretq_f64_f32(vsubq_f32(even, odd));  // a1 b1
    const V x = vreinterpretq_f32_f64(vzip1q_f64(s, t));                // a0 a1
    const V y = vreinterpretq_f32_f64(vzip2q_f64(s, t));                // b0 b1
    // b0 and the rotation of b1: swapped parts of the upper value, one of them negated.
    const V r = vcombine_f32(vget_low_f32(y), vget_high_f32(L::swapParts(y)));
    const V br =
        L::flip(r, vreinterpretq_u32_u64(vcombine_u64(
                       vcreate_u64(0), vcreate_u64(kFwd ? 0x8000000000000000u : 0x80000000u))));
    lo = vaddq_f32(x, br);
    hi = vsubq_f32(x, br);
}

// The 4-point stage and the first radix-4 or radix-2 stage in registers, 16 or 8 points at
// once; returns the length of the blocks left for radix4Stages (n when none are).
template <bool kFwd>
[[gnu::always_inline]] inline std::size_t firstStages(ComplexFloat* d, std::size_t n,
                                                      const Radix4Rec* rec) {
    auto fourPoints = [](ComplexFloat* p, V& lo, V& hi) {
        lo = load(p);
        hi = load(p + 2);
        stage4<kFwd>(lo, hi);
    };
    if ((__builtin_ctzll(n) & 1) == 0) {
        if (n == 4) {
            V lo, hi;
            fourPoints(d, lo, hi);
            store(d, lo);
            store(d + 2, hi);
            return n;
        }
        // 4-point stage and the first radix-4 stage (L = 4) in registers, 16 points at once:
        // eight data registers and twelve of twiddles (j = 0, 1 and 2, 3).
        return pairedRadix4<L, kFwd>(d, n, rec, fourPoints);
    }
    // 4-point stage and the radix-2 stage on pairs of 4-point blocks; e^0 = 1 and
    // e^2 = -+i are exact products, so one complex multiply serves all four values. The
    // following radix-4 stage of L = 8 would need 16 data and 24 twiddle registers, more
    // than there are, so it runs as an ordinary stage.
    const ComplexFloat e = rec[n / 8].w1;
    const float ew0[4] = {1, 0, e.re, e.im}, ew1[4] = {0, -1, -e.re, e.im};
    const Twd lowTw = L::twd<kFwd>(vld1q_f32(ew0)), highTw = L::twd<kFwd>(vld1q_f32(ew1));
    for (std::size_t g = 0; g < n; g += 8) {
        V a0, a1, b0, b1;
        fourPoints(d + g, a0, a1);
        fourPoints(d + g + 4, b0, b1);
        b0 = L::cmul(b0, lowTw);
        b1 = L::cmul(b1, highTw);
        store(d + g, vaddq_f32(a0, b0));
        store(d + g + 2, vaddq_f32(a1, b1));
        store(d + g + 4, vsubq_f32(a0, b0));
        store(d + g + 6, vsubq_f32(a1, b1));
    }
    return 8;
}

template <bool kFwd>
void kernel(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    radix4Stages<L, kFwd>(d, n, rec, firstStages<kFwd>(d, n, rec));
}

}  // namespace

// The tiles take over where the baseline's do, at the size whose data leaves a 32 KB L1 data
// cache: below it the list's scattered side stays in cache.
constexpr std::size_t kTiledFrom = std::size_t{1} << 13;

extern const FftKernels kFft = {
    .bitRevList = bitRevList,
    .bitRevTiled = bitRevTiled,
    .tiledFrom = kTiledFrom,
    .kernelFwd = kernel<true>,
    .kernelInv = kernel<false>,
    .radix2Passes = Radix2Passes<C32>::run,
    .realSplit = SplitImpl<C64>::realSplit,
    .ccsMerge = SplitImpl<C64>::ccsMerge,
};

}  // namespace orv::neon
