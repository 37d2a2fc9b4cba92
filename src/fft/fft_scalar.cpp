// Baseline FFT loops. Butterflies work in single precision (each stage stores floats anyway);
// the split and merge passes work in double, rounding once per stored value, and every vector
// tier's versions of those two passes repeat the same double operations, so all give the same
// bits.
// Contraction is off for the whole build (-ffp-contract=off), which the split passes rely on.

#include <cstring>

#include "fft/fft_kernels.hpp"
#include "fft/split_pairs.hpp"
#include "fft/swap_list.hpp"
#include "frame/lanes/lanes_scalar.hpp"

namespace orv {

namespace {

struct Cf {
    float re, im;
};
inline Cf ld(const ComplexFloat& c) {
    return {c.re, c.im};
}
inline void st(ComplexFloat& c, Cf v) {
    c = {v.re, v.im};
}
inline Cf add(Cf a, Cf b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cf sub(Cf a, Cf b) {
    return {a.re - b.re, a.im - b.im};
}
inline Cf mul(Cf a, Cf w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
// Twiddle of the direction: the tables hold the forward (negative-exponent) values.
template <bool kFwd>
inline Cf tw(const ComplexFloat& w) {
    return kFwd ? Cf{w.re, w.im} : Cf{w.re, -w.im};
}
// -i*x for the forward direction, +i*x for the inverse.
template <bool kFwd>
inline Cf rotMinus(Cf x) {
    return kFwd ? Cf{x.im, -x.re} : Cf{-x.im, x.re};
}

// Complex values as 8-byte words: the permutation only moves them, and a word move works for
// any 4-byte aligned buffer.
void put(ComplexFloat* d, std::size_t i, uint64_t w) {
    std::memcpy(d + i, &w, sizeof w);
}

void bitRevList(ComplexFloat* d, std::size_t count, const int32_t* tbl) {
    walkSwapList(d, count, tbl, transposeBlocks<scalar::Words2>);
}

constexpr std::size_t kTile = 8;  // 8 complex values: one 64-byte line per tile row
constexpr uint8_t kRev3[kTile] = {0, 4, 2, 6, 1, 5, 3, 7};

void exchangeTiles(ComplexFloat* rowA, ComplexFloat* rowB, std::size_t stride) {
    uint64_t a[kTile * kTile], b[kTile * kTile];
    for (std::size_t t = 0; t < kTile; ++t) {
        std::memcpy(a + t * kTile, rowA + t * stride, sizeof(uint64_t) * kTile);
        std::memcpy(b + t * kTile, rowB + t * stride, sizeof(uint64_t) * kTile);
    }
    for (std::size_t t = 0; t < kTile; ++t) {
        for (std::size_t u = 0; u < kTile; ++u) {
            put(rowA + t * stride, u, b[kRev3[u] * kTile + kRev3[t]]);
            if (rowA != rowB) put(rowB + t * stride, u, a[kRev3[u] * kTile + kRev3[t]]);
        }
    }
}

void bitRevTiled(ComplexFloat* d, std::size_t count) {
    walkTiles<3>(d, count, exchangeTiles);
}

template <bool kFwd>
void kernel(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    for (std::size_t g = 0; g < n; g += 4) {
        const Cf x0 = ld(d[g]), x1 = ld(d[g + 1]), x2 = ld(d[g + 2]), x3 = ld(d[g + 3]);
        const Cf a0 = add(x0, x1), a1 = sub(x0, x1), b0 = add(x2, x3), b1 = sub(x2, x3);
        st(d[g], add(a0, b0));
        st(d[g + 1], add(a1, rotMinus<kFwd>(b1)));
        st(d[g + 2], sub(a0, b0));
        st(d[g + 3], sub(a1, rotMinus<kFwd>(b1)));
    }
    std::size_t len = 4;
    if ((__builtin_ctzll(n) & 1) != 0) {
        const Cf e = tw<kFwd>(rec[n / 8].w1);
        const Cf e3 = {-e.re, e.im};
        for (std::size_t g = 0; g < n; g += 8) {
            ComplexFloat* a = d + g;
            ComplexFloat* b = a + 4;
            const Cf v[4] = {ld(b[0]), mul(ld(b[1]), e), rotMinus<kFwd>(ld(b[2])),
                             mul(ld(b[3]), e3)};
            for (int j = 0; j < 4; ++j) {
                const Cf p = ld(a[j]);
                st(a[j], add(p, v[j]));
                st(b[j], sub(p, v[j]));
            }
        }
        len = 8;
    }
    // The radix-4 stages group by group, j inside: one value a step, this order walks the four
    // blocks in sequence, where the vector tiers' shared loop (radix4_impl.hpp: each j's
    // twiddles once, then every group) measured 8-18% slower on this tier.
    for (; len < n; len *= 4) {
        const std::size_t stride = n / (4 * len);
        for (std::size_t g = 0; g < n; g += 4 * len) {
            ComplexFloat* b0 = d + g;
            ComplexFloat* b1 = b0 + len;
            ComplexFloat* b2 = b1 + len;
            ComplexFloat* b3 = b2 + len;
            for (std::size_t j = 0; j < len; ++j) {
                const Radix4Rec& r = rec[j * stride];
                const Cf u0 = ld(b0[j]);
                const Cf u1 = mul(ld(b1[j]), tw<kFwd>(r.w2));
                const Cf u2 = mul(ld(b2[j]), tw<kFwd>(r.w1));
                const Cf u3 = mul(ld(b3[j]), tw<kFwd>(r.w3));
                const Cf s01 = add(u0, u1), d01 = sub(u0, u1);
                const Cf s23 = add(u2, u3), d23 = rotMinus<kFwd>(sub(u2, u3));
                st(b0[j], add(s01, s23));
                st(b1[j], add(d01, d23));
                st(b2[j], sub(s01, s23));
                st(b3[j], sub(d01, d23));
            }
        }
    }
}

void kernelFwd(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    kernel<true>(d, n, rec);
}
void kernelInv(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    kernel<false>(d, n, rec);
}

// The passes; the last one multiplies what it stores by scale unless that is 1 (one rounding
// after the pass's own, as a separate scaling sweep would).
template <bool kFwd>
void passes(ComplexFloat* data, std::size_t total, std::size_t blockLen, const ComplexFloat* src,
            std::size_t chunk, float scale) {
    const std::size_t half = chunk / 2;
    for (std::size_t len = blockLen; len < total; len *= 2) {
        const std::size_t step = total / (2 * len);
        const std::size_t quarter = len / 2;
        const float s = 2 * len == total ? scale : 1.0f;
        auto out = [s](Cf v) { return s == 1.0f ? v : Cf{v.re * s, v.im * s}; };
        for (std::size_t c0 = 0; c0 < quarter; c0 += half) {
            const std::size_t c1 = c0 + half < quarter ? c0 + half : quarter;
            for (std::size_t g = 0; g < total; g += 2 * len) {
                ComplexFloat* p = data + g;
                ComplexFloat* q = p + len;
                for (std::size_t j = c0; j < c1; ++j) {
                    const Cf f = tw<kFwd>(src[j * step]);
                    const Cf t = mul(ld(q[j]), f);
                    const Cf a = ld(p[j]);
                    st(p[j], out(add(a, t)));
                    st(q[j], out(sub(a, t)));
                }
                for (std::size_t j = c0; j < c1; ++j) {
                    const Cf f = rotMinus<kFwd>(tw<kFwd>(src[j * step]));
                    const Cf t = mul(ld(q[j + quarter]), f);
                    const Cf a = ld(p[j + quarter]);
                    st(p[j + quarter], out(add(a, t)));
                    st(q[j + quarter], out(sub(a, t)));
                }
            }
        }
    }
}

void radix2Passes(ComplexFloat* data, std::size_t total, std::size_t blockLen,
                  const ComplexFloat* tw, int32_t dir, std::size_t chunk, float scale) {
    if (dir > 0) {
        passes<true>(data, total, blockLen, tw, chunk, scale);
    } else {
        passes<false>(data, total, blockLen, tw, chunk, scale);
    }
}

void realSplit(float* z, std::size_t half, int32_t dir, const ComplexFloat* tbl) {
    for (std::size_t j = 1; j < half / 2; ++j)
        splitPair(z + 2 * j, z + 2 * (half - j), tbl[j], dir > 0);
    splitMiddle(z, half, dir > 0);
}

void ccsMerge(const float* src, float* dst, std::size_t half, int32_t dir,
              const ComplexFloat* tbl) {
    for (std::size_t j = 1; j < half / 2; ++j) {
        mergePair(src + 2 * j, src + 2 * (half - j), dst + 2 * j, dst + 2 * (half - j), tbl[j],
                  dir > 0);
    }
    mergeMiddle(src[half], src[half + 1], dst, half, dir > 0);
}

}  // namespace

// Up to 32 KB (the L1 data cache) the swap list drives the permutation. Above it the list's
// scattered side keeps missing: the partners of the values in one cache line lie a power of
// two apart, so they fall into the same few cache sets and each line is fetched once per
// value. Those sizes move whole rows of tiles instead.
constexpr std::size_t kTiledFrom = std::size_t{1} << 13;

const FftKernels scalar::kFft = {
    .bitRevList = bitRevList,
    .bitRevTiled = bitRevTiled,
    .tiledFrom = kTiledFrom,
    .kernelFwd = kernelFwd,
    .kernelInv = kernelInv,
    .radix2Passes = radix2Passes,
    .realSplit = realSplit,
    .ccsMerge = ccsMerge,
};

}  // namespace orv
