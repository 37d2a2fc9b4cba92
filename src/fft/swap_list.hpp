// Walks the bit-reversal swap list and its tiled forms. Each tier's kernel file supplies its
// own block exchange; these templates have internal linkage, so every tier's copy stays its
// own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orv.h"

namespace orv {
namespace {

// A prefetch of p's line into L2. GCC 12 leaves __builtin_prefetch out of the grouped walk's
// loop, so the targets this runs on say it in assembly.
inline void fetchLine(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht1 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__aarch64__)
    asm volatile("prfm pldl2keep, %0" : : "Q"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 0, 2);
#endif
}

// Entry (4i, 4r) stands for the elements a*H + 2i + b and their reverses b*H + 2r + a: the
// pairs (2i, 2i + 1), (H + 2i, H + 2i + 1) and their r twins form a 2x2 transpose of complex
// values, which is the list's four exchanges with every value read once and written once.
// The unlisted middle part 0 and the self-reversed parts transpose in place.
// exchange(d, h, p, q) swaps block p with the transpose of block q (p == q: transposes it).
template <class Exchange>
inline void walkSwapList(ComplexFloat* d, std::size_t count, const int32_t* tbl,
                         Exchange exchange) {
    const std::size_t h = count / 2;
    const int32_t* e = tbl;
    for (; *e != 0; e += 2) {
        exchange(d, h, static_cast<uint32_t>(e[0]) / 2, static_cast<uint32_t>(e[1]) / 2);
    }
    exchange(d, h, 0, 0);
    for (++e; *e != 0; ++e) {
        const std::size_t p = static_cast<uint32_t>(*e) / 2;
        exchange(d, h, p, p);
    }
}

// The exchange of walkSwapList over a tier's pair of 64-bit words P (loadu, storeu, and lows
// and highs, the two rows of a 2x2 transpose), each word one complex value: elements p, p + 1
// and h + p, h + p + 1 as a 2x2 block (rows p and h + p) exchange with the transposed block
// of q, or the block transposes in place when p == q.
template <class P>
inline void transposeBlocks(ComplexFloat* d, std::size_t h, std::size_t p, std::size_t q) {
    double* base = reinterpret_cast<double*>(d);
    const auto a = P::loadu(base + p), b = P::loadu(base + h + p);
    const auto c = P::loadu(base + q), e = P::loadu(base + h + q);
    P::storeu(base + p, P::lows(c, e));
    P::storeu(base + h + p, P::highs(c, e));
    P::storeu(base + q, P::lows(a, b));
    P::storeu(base + h + q, P::highs(a, b));
}

// Bit reversal of 2^m values by tiles of 2^b x 2^b: index (t, mid, u) with t and u of b bits
// goes to (rev u, rev mid, rev t), so the rows (t, mid, *) and (*, rev mid, *) exchange as two
// tiles, each the other's transpose with rows and columns in bit-reversed order. The result is
// the swap list's permutation; only the order of the moves differs. exchange(rowA, rowB,
// rowStride) swaps the tiles whose first rows start at rowA and rowB (equal for a
// self-reversed mid, which is then transposed in place).
template <unsigned kBits, class Exchange>
inline void walkTiles(ComplexFloat* data, std::size_t count, Exchange exchange) {
    const unsigned m = static_cast<unsigned>(__builtin_ctzll(count));
    const std::size_t rowStride = std::size_t{1} << (m - kBits);
    const std::size_t mids = count >> (2 * kBits);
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
        if (mid <= rm) exchange(data + (mid << kBits), data + (rm << kBits), rowStride);
    }
}

// walkTiles' exchanges in another order, for data well beyond L1: the mids of a group
// {g, g + 1, g + H, g + H + 1} (g even, H = mids / 2) reverse to the group of rev(g), so both
// groups' tiles, whose rows share cache lines two by two, move together. Going through the
// mids in order, a tile's neighbour on the far side came back only much later, after its lines
// had left the cache: on the CPU this was measured on (AMD Zen 5) the grouped walk took 10-50%
// less time from 2^15 values up, more on buffers off 64-byte lines. Needs mids >= 4.
template <unsigned kBits, class Exchange>
inline void walkTileGroups(ComplexFloat* data, std::size_t count, Exchange exchange) {
    const unsigned m = static_cast<unsigned>(__builtin_ctzll(count));
    const std::size_t rowStride = std::size_t{1} << (m - kBits);
    const std::size_t mids = count >> (2 * kBits);
    const unsigned bits = static_cast<unsigned>(__builtin_ctzll(mids));
    auto rev = [bits](std::size_t x) {
        std::size_t r = 0;
        for (unsigned b = 0; b < bits; ++b, x >>= 1)
            r = (r << 1) | (x & 1);
        return r;
    };
    auto tile = [data](std::size_t mid) { return data + (mid << kBits); };
    const std::size_t half = mids / 2;
    // From 2^20 values, the lines of the group two ahead, both sides, are fetched into L2 on
    // the way: the reversed side jumps across the data where no hardware prefetcher follows.
    // Real transforms of 2^21 to 2^26 points measured 10-30% faster with it (AMD Zen 5); one
    // group ahead gained half as much, four no more, and the reversed side alone less.
    const bool ahead = count >= (std::size_t{1} << 20);
    // The lines of the tile pair from mid m: its rows' 2 << kBits values, and the line of the
    // last one, which off a line boundary is one more.
    auto fetchPair = [&](std::size_t m) {
        for (std::size_t t = 0; t < (std::size_t{1} << kBits); ++t) {
            const ComplexFloat* p = tile(m) + t * rowStride;
            for (std::size_t c = 0; c < (std::size_t{2} << kBits); c += 8)
                fetchLine(p + c);
            fetchLine(p + (std::size_t{2} << kBits) - 1);
        }
    };
    for (std::size_t g = 0; g < half; g += 2) {
        const std::size_t r = rev(g);
        if (g > r) continue;  // done with the group of r
        if (ahead && g + 4 < half && g + 4 <= rev(g + 4)) {
            const std::size_t r4 = rev(g + 4);
            fetchPair(g + 4);
            fetchPair(g + 4 + half);
            fetchPair(r4);
            fetchPair(r4 + half);
        }
        const std::size_t a[4] = {g, g + 1, g + half, g + half + 1};
        const std::size_t b[4] = {r, r + half, r + 1, r + half + 1};
        for (int i = 0; i < 4; ++i) {
            // a self-reversed group holds each pair twice
            if (g < r || a[i] <= b[i]) exchange(tile(a[i]), tile(b[i]), rowStride);
        }
    }
}

// One tile exchange through registers of type Regs: loadTile(tile, regs) reads a tile and
// rearranges it into the other tile's new rows, storeTile(tile, regs) writes them. A
// self-reversed tile is read once and written back in place.
template <class Regs, class Load, class Store>
inline void swapTiles(ComplexFloat* rowA, ComplexFloat* rowB, Load loadTile, Store storeTile) {
    Regs a, b;
    loadTile(rowB, b);
    if (rowA == rowB) {
        storeTile(rowA, b);
        return;
    }
    loadTile(rowA, a);
    storeTile(rowA, b);
    storeTile(rowB, a);
}

}  // namespace
}  // namespace orv
