#include <algorithm>
#include <cstring>
#include <utility>

#include "fft/fft_kernels.hpp"
#include "frame/context.hpp"
#include "frame/dispatch.hpp"

namespace orv {

const FftKernels& fftKernels() noexcept {
#if defined(ORV_HAVE_AVX2)
    return pickKernels(kFftScalar, &avx2::kFftAvx2);
#else
    return pickKernels<FftKernels>(kFftScalar, nullptr);
#endif
}

namespace {

// Complex values as 8-byte words: the permutation only moves them, and a word move works for
// any 4-byte aligned buffer.
inline uint64_t word(const ComplexFloat* d, std::size_t i) {
    uint64_t w;
    std::memcpy(&w, d + i, sizeof w);
    return w;
}
inline void put(ComplexFloat* d, std::size_t i, uint64_t w) {
    std::memcpy(d + i, &w, sizeof w);
}

// Up to this size the array sits in L1 and the swap list drives the permutation. Above it the
// list's scattered side keeps missing: the partners of the words in
// one cache line lie a power of two apart, so they fall into the same few cache sets and each
// line is fetched once per word. Those sizes move whole lines instead (see tileReverse).
constexpr std::size_t kTiledFrom = std::size_t{1} << 12;

constexpr unsigned kTileBits = 3;  // 8 complex values: one 64-byte line per tile row
constexpr std::size_t kTile = std::size_t{1} << kTileBits;
constexpr uint8_t kRev3[kTile] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bit reversal of 2^m values, m >= 2 * kTileBits, as tiles: index (t, mid, u) with t and u of
// three bits goes to (rev u, rev mid, rev t), so the 8 lines (t, mid, *) and the 8 lines
// (*, rev mid, *) exchange as two transposed 8x8 tiles. The result is the same permutation as
// the swap list's; only the order of the moves differs.
void tileReverse(ComplexFloat* data, std::size_t count) {
    const unsigned m = static_cast<unsigned>(__builtin_ctzll(count));
    const unsigned rowShift = m - kTileBits;
    const std::size_t mids = count >> (2 * kTileBits);
    uint64_t a[kTile * kTile], b[kTile * kTile];
    std::size_t rm = 0;
    for (std::size_t mid = 0; mid < mids; ++mid) {
        if (mid > 0) {  // rm = mid reversed over log2(mids) bits, by the reversed counter
            std::size_t h = mids / 2;
            while (h <= rm) {
                rm -= h;
                h /= 2;
            }
            rm += h;
        }
        if (mid > rm) continue;
        ComplexFloat* rowA = data + (mid << kTileBits);
        ComplexFloat* rowB = data + (rm << kTileBits);
        for (std::size_t t = 0; t < kTile; ++t) {
            std::memcpy(a + t * kTile, rowA + (t << rowShift), sizeof(uint64_t) * kTile);
            std::memcpy(b + t * kTile, rowB + (t << rowShift), sizeof(uint64_t) * kTile);
        }
        for (std::size_t t = 0; t < kTile; ++t) {
            ComplexFloat* dstA = rowA + (t << rowShift);
            ComplexFloat* dstB = rowB + (t << rowShift);
            for (std::size_t u = 0; u < kTile; ++u) {
                put(dstA, u, b[kRev3[u] * kTile + kRev3[t]]);
                if (mid != rm) put(dstB, u, a[kRev3[u] * kTile + kRev3[t]]);
            }
        }
    }
}

}  // namespace

void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept {
    if (count < 4) return;
    if (count >= kTiledFrom) {
        tileReverse(data, count);
        return;
    }
    fftKernels().bitRevList(data, count, tbl);
}

void cplxFftWith(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
                 const void* tbl) noexcept {
    if (count <= 1) return;
    if (count == 2) {
        const ComplexFloat x0 = data[0], x1 = data[1];
        data[0] = {x0.re + x1.re, x0.im + x1.im};
        data[1] = {x0.re - x1.re, x0.im - x1.im};
        return;
    }
    auto kernel = dir > 0 ? k.kernelFwd : k.kernelInv;
    if (count <= kKernelMax) {
        kernel(data, count, static_cast<const Radix4Rec*>(tbl));
        return;
    }
    const auto* t10 = static_cast<const Radix4Rec*>(
        getLibContext()->radix4TwdTbl[10].load(std::memory_order_acquire));
    const auto* big = static_cast<const ComplexFloat*>(tbl);
    const std::size_t b = std::min(count, kSuperBlock);
    for (std::size_t s = 0; s < count; s += b) {
        // Last block first: its data was touched last by the permutation, so it is the most
        // likely still to be in cache.
        for (std::size_t blk = b; blk > 0; blk -= kKernelMax) {
            kernel(data + s + blk - kKernelMax, kKernelMax, t10);
        }
        k.radix2Passes(data + s, b, kKernelMax, big, count, dir, kPassChunk);
    }
    if (b < count) k.radix2Passes(data, count, b, big, count, dir, kPassChunk);
}

void cplxFft(ComplexFloat* data, std::size_t count, int32_t dir, const void* tbl) noexcept {
    cplxFftWith(fftKernels(), data, count, dir, tbl);
}

}  // namespace orv
