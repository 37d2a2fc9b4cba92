// AVX2 FFT loops: four complex values per vector, real and imaginary parts interleaved as in
// memory. Butterflies may use FMA (their order of operations is free); the split and merge
// passes use separate multiplies and adds in double, as the baseline does, so those two give
// the baseline's bits.
#include <immintrin.h>

#include "fft/fft_kernels.hpp"
#include "fft/split_pairs.hpp"

namespace orv::avx2 {

namespace {

using V = __m256;

V load(const ComplexFloat* p) {
    return _mm256_loadu_ps(&p->re);
}
void store(ComplexFloat* p, V v) {
    _mm256_storeu_ps(&p->re, v);
}

V signs(float a, float b, float c, float d, float e, float f, float g, float h) {
    return _mm256_setr_ps(a, b, c, d, e, f, g, h);
}
V flip(V v, V mask) {
    return _mm256_xor_ps(v, mask);
}

// A twiddle vector split into duplicated real and imaginary parts, ready for cmul.
struct Twd {
    V re, im;
};

// w conjugated for the inverse direction (the tables hold the forward values).
template <bool kFwd>
Twd twd(V w) {
    const V im = _mm256_movehdup_ps(w);
    return {_mm256_moveldup_ps(w), kFwd ? im : flip(im, _mm256_set1_ps(-0.0f))};
}

V cmul(V a, Twd w) {
    return _mm256_fmaddsub_ps(a, w.re, _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), w.im));
}

// -i*x forward, +i*x inverse.
template <bool kFwd>
V rot(V x) {
    const V s = _mm256_permute_ps(x, 0xB1);
    return kFwd ? flip(s, signs(0, -0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f))
                : flip(s, signs(-0.0f, 0, -0.0f, 0, -0.0f, 0, -0.0f, 0));
}

V gather(const ComplexFloat& a, const ComplexFloat& b, const ComplexFloat& c,
         const ComplexFloat& d) {
    return _mm256_setr_ps(a.re, a.im, b.re, b.im, c.re, c.im, d.re, d.im);
}

// The 4-point stage on one vector x0..x3.
template <bool kFwd>
V stage4(V v) {
    const V lo = _mm256_permute_ps(v, 0x44);  // x0 x0 | x2 x2
    const V hi = _mm256_permute_ps(v, 0xEE);  // x1 x1 | x3 x3
    const V t = _mm256_add_ps(lo, flip(hi, signs(0, 0, -0.0f, -0.0f, 0, 0, -0.0f, -0.0f)));
    const V a = _mm256_permute2f128_ps(t, t, 0x00);  // a0 a1 | a0 a1
    const V b = _mm256_permute_ps(_mm256_permute2f128_ps(t, t, 0x11), 0xB4);
    // b is b0, (b1.im, b1.re) in both halves; the mask finishes the rotation of b1 and
    // negates the upper half, giving a0 + b0, a1 -+ i b1 | a0 - b0, a1 +- i b1.
    const V m = kFwd ? signs(0, 0, 0, -0.0f, -0.0f, -0.0f, -0.0f, 0)
                     : signs(0, 0, -0.0f, 0, -0.0f, -0.0f, 0, -0.0f);
    return _mm256_add_ps(a, flip(b, m));
}

template <bool kFwd>
void butterfly4(ComplexFloat* b0, ComplexFloat* b1, ComplexFloat* b2, ComplexFloat* b3,
                const Twd& w1, const Twd& w2, const Twd& w3) {
    const V u0 = load(b0);
    const V u1 = cmul(load(b1), w2);
    const V u2 = cmul(load(b2), w1);
    const V u3 = cmul(load(b3), w3);
    const V s01 = _mm256_add_ps(u0, u1), d01 = _mm256_sub_ps(u0, u1);
    const V s23 = _mm256_add_ps(u2, u3), d23 = rot<kFwd>(_mm256_sub_ps(u2, u3));
    store(b0, _mm256_add_ps(s01, s23));
    store(b1, _mm256_add_ps(d01, d23));
    store(b2, _mm256_sub_ps(s01, s23));
    store(b3, _mm256_sub_ps(d01, d23));
}

// Twiddles of butterflies j..j+3 of the radix-4 stage whose records are `stride` apart.
template <bool kFwd>
void recordTwiddles(const Radix4Rec* rec, std::size_t j, std::size_t stride, Twd* w) {
    const Radix4Rec& r0 = rec[j * stride];
    const Radix4Rec& r1 = rec[(j + 1) * stride];
    const Radix4Rec& r2 = rec[(j + 2) * stride];
    const Radix4Rec& r3 = rec[(j + 3) * stride];
    w[0] = twd<kFwd>(gather(r0.w1, r1.w1, r2.w1, r3.w1));
    w[1] = twd<kFwd>(gather(r0.w2, r1.w2, r2.w2, r3.w2));
    w[2] = twd<kFwd>(gather(r0.w3, r1.w3, r2.w3, r3.w3));
}

template <bool kFwd>
void kernel(ComplexFloat* d, std::size_t n, const Radix4Rec* rec) {
    if (n == 4) {
        store(d, stage4<kFwd>(load(d)));
        return;
    }
    std::size_t len;
    if ((__builtin_ctzll(n) & 1) == 0) {
        // 4-point stage and the first radix-4 stage (L = 4) in registers, 16 points at once.
        Twd w[3];
        recordTwiddles<kFwd>(rec, 0, n / 16, w);
        for (std::size_t g = 0; g < n; g += 16) {
            for (int b = 0; b < 4; ++b)
                store(d + g + 4 * b, stage4<kFwd>(load(d + g + 4 * b)));
            butterfly4<kFwd>(d + g, d + g + 4, d + g + 8, d + g + 12, w[0], w[1], w[2]);
        }
        len = 16;
    } else {
        // 4-point stage and the radix-2 stage on pairs of 4-point blocks; e^0 = 1 and
        // e^2 = -+i are exact products, so one vector multiply serves all four lanes.
        const ComplexFloat e = rec[n / 8].w1;
        const Twd ew = twd<kFwd>(_mm256_setr_ps(1, 0, e.re, e.im, 0, -1, -e.re, e.im));
        for (std::size_t g = 0; g < n; g += 8) {
            const V a = stage4<kFwd>(load(d + g));
            const V v = cmul(stage4<kFwd>(load(d + g + 4)), ew);
            store(d + g, _mm256_add_ps(a, v));
            store(d + g + 4, _mm256_sub_ps(a, v));
        }
        len = 8;
    }
    for (; len < n; len *= 4) {
        const std::size_t stride = n / (4 * len);
        for (std::size_t j = 0; j < len; j += 4) {
            Twd w[3];
            recordTwiddles<kFwd>(rec, j, stride, w);
            for (std::size_t g = j; g < n; g += 4 * len) {
                butterfly4<kFwd>(d + g, d + g + len, d + g + 2 * len, d + g + 3 * len, w[0], w[1],
                                 w[2]);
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

template <bool kFwd>
void passes(ComplexFloat* data, std::size_t total, std::size_t blockLen, const ComplexFloat* big,
            std::size_t count, std::size_t chunk) {
    const bool inner = count > kSuperBlock && blockLen < kSuperBlock;
    const ComplexFloat* src = inner ? big + count / 4 : big;
    const std::size_t base = inner ? kSuperBlock : count;
    const std::size_t half = chunk / 2;
    Twd w[kPassChunk / 8];
    for (std::size_t len = blockLen; len < total; len *= 2) {
        const std::size_t step = base / (2 * len);
        const std::size_t quarter = len / 2;
        for (std::size_t c0 = 0; c0 < quarter; c0 += half) {
            const std::size_t c1 = c0 + half < quarter ? c0 + half : quarter;
            for (std::size_t j = c0; j < c1; j += 4) {
                w[(j - c0) / 4] =
                    twd<kFwd>(step == 1 ? load(src + j)
                                        : gather(src[j * step], src[(j + 1) * step],
                                                 src[(j + 2) * step], src[(j + 3) * step]));
            }
            for (std::size_t g = 0; g < total; g += 2 * len) {
                ComplexFloat* p = data + g;
                ComplexFloat* q = p + len;
                for (std::size_t j = c0; j < c1; j += 4) {
                    const Twd& f = w[(j - c0) / 4];
                    const V t0 = cmul(load(q + j), f);
                    const V t1 = rot<kFwd>(cmul(load(q + j + quarter), f));
                    const V a0 = load(p + j), a1 = load(p + j + quarter);
                    store(p + j, _mm256_add_ps(a0, t0));
                    store(q + j, _mm256_sub_ps(a0, t0));
                    store(p + j + quarter, _mm256_add_ps(a1, t1));
                    store(q + j + quarter, _mm256_sub_ps(a1, t1));
                }
            }
        }
    }
}

void radix2Passes(ComplexFloat* data, std::size_t total, std::size_t blockLen,
                  const ComplexFloat* big, std::size_t count, int32_t dir, std::size_t chunk) {
    if (dir > 0) {
        passes<true>(data, total, blockLen, big, count, chunk);
    } else {
        passes<false>(data, total, blockLen, big, count, chunk);
    }
}

// ---- split and merge, in double --------------------------------------------------------

using D = __m256d;

// Four complex values from memory as double real and imaginary parts; reversed takes them in
// the opposite order, for the mirrored side (h - j, h - j - 1, ...).
struct Parts {
    D re, im;
};
Parts loadParts(const float* p, bool reversed) {
    const __m256i idx = reversed ? _mm256_setr_epi32(6, 4, 2, 0, 7, 5, 3, 1)
                                 : _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const V v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), idx);
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)),
            _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
void storeParts(float* p, D re, D im, bool reversed) {
    const V v = _mm256_set_m128(_mm256_cvtpd_ps(im), _mm256_cvtpd_ps(re));
    const __m256i idx = reversed ? _mm256_setr_epi32(3, 7, 2, 6, 1, 5, 0, 4)
                                 : _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_ps(p, _mm256_permutevar8x32_ps(v, idx));
}
Parts loadTable(const ComplexFloat* t) {
    const V v = _mm256_permutevar8x32_ps(_mm256_loadu_ps(&t->re),
                                         _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)),
            _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

void realSplit(float* z, std::size_t half, int32_t dir, const ComplexFloat* tbl) {
    const bool fwd = dir > 0;
    std::size_t j = 1;
    for (; j + 4 <= half / 2; j += 4) {
        float* lo = z + 2 * j;
        float* hi = z + 2 * (half - j - 3);
        const Parts x1 = loadParts(lo, false), x2 = loadParts(hi, true), t = loadTable(tbl + j);
        const D d = _mm256_sub_pd(x1.re, x2.re), s = _mm256_add_pd(x1.im, x2.im);
        if (fwd) {
            const D p = _mm256_add_pd(_mm256_mul_pd(t.im, d), _mm256_mul_pd(t.re, s));
            const D q = _mm256_sub_pd(_mm256_mul_pd(t.im, s), _mm256_mul_pd(t.re, d));
            storeParts(lo, _mm256_add_pd(x2.re, p), _mm256_sub_pd(q, x2.im), false);
            storeParts(hi, _mm256_sub_pd(x1.re, p), _mm256_sub_pd(q, x1.im), true);
        } else {
            const D r = _mm256_add_pd(_mm256_mul_pd(t.im, s), _mm256_mul_pd(t.re, d));
            const D sv = _mm256_sub_pd(_mm256_mul_pd(t.re, s), _mm256_mul_pd(t.im, d));
            storeParts(lo, _mm256_add_pd(x1.re, sv), _mm256_sub_pd(x1.im, r), false);
            storeParts(hi, _mm256_sub_pd(x2.re, sv), _mm256_sub_pd(x2.im, r), true);
        }
    }
    for (; j < half / 2; ++j)
        splitPair(z + 2 * j, z + 2 * (half - j), tbl[j], fwd);
    splitMiddle(z, half, fwd);
}

// Merge results of one pair from the sums and differences of its two inputs.
struct Merged {
    D loRe, loIm, hiRe, hiIm;
};
Merged mergeParts(const Parts& x1, const Parts& x2, const Parts& t, bool fwd) {
    const D s1 = _mm256_add_pd(x1.re, x2.re), d1 = _mm256_sub_pd(x1.re, x2.re);
    const D s2 = _mm256_add_pd(x1.im, x2.im), d2 = _mm256_sub_pd(x1.im, x2.im);
    D u, v;
    if (fwd) {
        u = _mm256_sub_pd(_mm256_mul_pd(t.re, d1), _mm256_mul_pd(t.im, s2));
        v = _mm256_add_pd(_mm256_mul_pd(t.re, s2), _mm256_mul_pd(t.im, d1));
    } else {
        u = _mm256_add_pd(_mm256_mul_pd(t.re, d1), _mm256_mul_pd(t.im, s2));
        v = _mm256_sub_pd(_mm256_mul_pd(t.re, s2), _mm256_mul_pd(t.im, d1));
    }
    return {_mm256_sub_pd(s1, v), _mm256_add_pd(u, d2), _mm256_add_pd(s1, v), _mm256_sub_pd(u, d2)};
}

void ccsMerge(const float* src, float* dst, std::size_t half, int32_t dir,
              const ComplexFloat* tbl) {
    const bool fwd = dir > 0;
    std::size_t j = 1;
    for (; j + 4 <= half / 2; j += 4) {
        const std::size_t lo = 2 * j, hi = 2 * (half - j - 3);
        const Merged m = mergeParts(loadParts(src + lo, false), loadParts(src + hi, true),
                                    loadTable(tbl + j), fwd);
        storeParts(dst + lo, m.loRe, m.loIm, false);
        storeParts(dst + hi, m.hiRe, m.hiIm, true);
    }
    for (; j < half / 2; ++j) {
        mergePair(src + 2 * j, src + 2 * (half - j), dst + 2 * j, dst + 2 * (half - j), tbl[j],
                  fwd);
    }
    mergeMiddle(src, dst, half, fwd);
}

}  // namespace

extern const FftKernels kFftAvx2 = {kernelFwd, kernelInv, radix2Passes, realSplit, ccsMerge};

}  // namespace orv::avx2
