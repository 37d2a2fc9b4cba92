// orv_fast_fir.hpp: a single-rate FIR filter for long tap sets, by fast convolution over the
// library's real FFT. Header-only, C++17, over the exported C functions (orv.hpp's layer).
//
//   FastFirFilter(taps, method = FirMethod::automatic, block_size = 0, fft_size = 0)
//     process(in, out)      any block length, in.size() == out.size(); out may be in itself
//     process(v)            in place
//     reset(), set_taps(taps) (same count), set_history(past), history(), history(out)
//     taps(), num_taps(), history_size() (num_taps() - 1), method(), fft_size(),
//     partition_size()
//   FirMethod               direct, fft, automatic
//
// direct runs the library's FIR and gives FirFilter's bits for the same blocks. fft works in
// one of two ways, both with the direct filter's timing (every input gives its output in the
// same call, nothing waits for later input):
//  - one partition (taps <= N/2 for an N-point transform): overlap-save without a fixed grid.
//    A call is cut into equal chunks of at most N - taps + 1 outputs; each chunk costs one
//    forward and one inverse transform of the history and its inputs. A call so short that the
//    direct sum is cheaper than a transform is filtered directly.
//  - partitions of S = N/2 taps (longer filters): uniformly partitioned overlap-save on a grid
//    of S-sample cells. Each cell's spectrum is kept for as many cells as there are partitions,
//    so a whole cell costs two transforms and one multiply-add of spectra per partition. A block
//    that ends inside a cell gets those outputs from the first partition filtered directly plus
//    the later partitions' sum, which needs only complete cells.
// The fft result is within a stated accuracy of the exact sum (normwise error below 1e-6 up
// to 2^16 taps; see README) and depends slightly on how the signal is cut into blocks. Where an
// output comes from the direct part, that part is the library's FIR arithmetic (a double sum
// over the first partition's taps, rounded once) and the later partitions' float sum is added
// to it in float; so only outputs of a filter that fits one partition, in a call filtered
// directly, have FirFilter's bits (those of a FirFilter given the same pieces).
//
// The partitioned form's sum of spectrum products, most of its time for long filters, takes the
// widest vectors the CPU has: AVX-512 or AVX2 code is compiled for those instructions whatever
// the host's flags (GCC and clang on x86; define ORV_FAST_FIR_NO_WIDE to leave it out) and
// chosen at run time only where the CPU runs it, else 128-bit SSE2 or plain code. Every width
// gives the same bits, unless the host lets its compiler fuse multiplies and adds
// (-ffp-contract=fast where FMA is enabled), which changes them at any width.
//
// automatic, and fft without an fft_size, choose by a cost model whose constants were measured
// by bench_fast_fir --sweep (see fastFirPlan below and README, "Fast convolution"): the direct
// filter, or the cheapest transform size, for num_taps() and block_size, the length of the
// blocks the caller will pass (0: not known, taken as 4096). Any block length still works.
//
// Allocation: the constructor, set_taps and set_history allocate; process() does not, except
// that an in-place call to a direct filter grows FirFilter's copy of the input up to the
// longest such block seen. Errors: orv::Error, with the function and context texts of orv.hpp's
// FIR.
#ifndef ORV_FAST_FIR_HPP
#define ORV_FAST_FIR_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Wider products for the partitioned form, compiled for AVX2 or AVX-512 whatever the host's
// flags (GCC and clang on x86) and run only where the CPU has them.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__) && \
    !defined(ORV_FAST_FIR_NO_WIDE)
#define ORV_FAST_FIR_WIDE 1
#include <immintrin.h>
#define ORV_FAST_FIR_AVX2 __attribute__((target("avx2")))
#define ORV_FAST_FIR_AVX512 __attribute__((target("avx512f")))
#endif

#include "orv.hpp"

namespace orv {

enum class FirMethod { direct, fft, automatic };

namespace detail {

inline bool isPowerOfTwo(std::size_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

inline std::size_t ceilPowerOfTwo(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

inline int log2Of(std::size_t n) noexcept {
    int k = 0;
    while ((std::size_t{1} << k) < n)
        ++k;
    return k;
}

// The cost model behind automatic and the fft method's own choices, in nanoseconds per call of
// `block` samples. Constants fitted to bench_fast_fir --sweep on AMD EPYC (Zen 5) with the
// AVX-512 kernels; only their ratios matter. kFftPairNs[k]: a forward and an unscaled inverse
// real transform of 2^k points, timed alone.
constexpr double kFftPairNs[] = {0,   0,    87,   124,  147,   172,   215,   303,   542,
                                 908, 1957, 3685, 8117, 17522, 38954, 80712, 172665};
constexpr int kFftMaxOrder = 16;
// The direct filter, per call: a fixed part and a part per tap (the delay line it loads), one
// per sample, the first min(block, taps) outputs per tap (through the delay line) and the rest
// per tap (more per tap for every doubling of the taps past 1024, as they outgrow the nearer
// caches), and a part per tap when the block is longer than the taps.
constexpr double kDirectCallNs = 110;
constexpr double kDirectNsPerHistoryTap = 3.13;
constexpr double kDirectNsPerSample = 0.91;
constexpr double kDirectNsPerTapHeadSample = 0.040;
constexpr double kDirectNsPerTapSample = 0.045;
constexpr double kDirectNsPerTapSamplePerOctave = 0.0042;
constexpr double kDirectNsPerTapLongBlock = 5.67;
// The transforms: per call; per chunk or cell (the calls and copies around its transforms) and
// per point; per partition and per bin of the product (more per bin once a cell's spectra no
// longer fit the nearer caches); per sample for adding the later partitions to the first's.
constexpr double kFftCallNs = 42;
constexpr double kCellNs = 17;
constexpr double kCopyNsPerPoint = 0.49;
constexpr double kPartitionNs = 9.1;
constexpr double kMacNsPerBin = 0.25;
constexpr double kMacNsPerFarBin = 0.30;
constexpr double kNearSpectraBytes = 512 * 1024;
constexpr double kAddNsPerSample = 0.31;
// fft is taken only when it beats direct by this factor (the direct filter is bit-exact).
constexpr double kFftMargin = 0.9;

inline double directCost(std::size_t taps, std::size_t block) noexcept {
    const double t = double(taps);
    double perTap = kDirectNsPerTapSample;
    for (std::size_t k = 2048; k <= taps; k *= 2)
        perTap += kDirectNsPerTapSamplePerOctave;
    const double head = double(std::min(block, taps));
    const double rest = double(block) - head;
    return kDirectCallNs + kDirectNsPerHistoryTap * t + double(block) * kDirectNsPerSample +
           head * t * kDirectNsPerTapHeadSample + rest * t * perTap +
           (block > taps ? kDirectNsPerTapLongBlock * t : 0.0);
}

// One chunk of the one-partition form on 2^order points: its transforms and copies.
inline double chunkCost(int order) noexcept {
    return kFftPairNs[order] + kCellNs + double(std::size_t{1} << order) * kCopyNsPerPoint;
}

// The product over `count` partitions of `bins` bins each.
inline double productCost(std::size_t count, std::size_t bins) noexcept {
    const double n = double(count) * double(bins);
    return double(count) * kPartitionNs +
           n * (16.0 * n > kNearSpectraBytes ? kMacNsPerFarBin : kMacNsPerBin);
}

// One partition in chunks of at most 2^order - taps + 1 outputs, by transforms (a call that
// costs less directly is filtered directly, see singleCallIsDirect; the choice of the transform
// size does not count on that, so that fft asked for where direct is cheaper still takes the
// size that is cheapest by transforms).
inline double singleCost(std::size_t taps, int order, std::size_t block) noexcept {
    const std::size_t step = (std::size_t{1} << order) - taps + 1;
    const double chunks = double((block + step - 1) / step);
    return kFftCallNs + chunks * chunkCost(order);
}

// Partitions of S = 2^(order - 1) taps: every S samples a cell's transforms and the product over
// all partitions; a block shorter than S also runs the first partition directly and adds the
// later partitions' sum (priced for every cell, once per block).
inline double partitionedCost(std::size_t taps, int order, std::size_t block) noexcept {
    const std::size_t s = std::size_t{1} << (order - 1);
    const std::size_t k = (taps + s - 1) / s;
    const double cells = double(block) / double(s);
    if (block >= s) return kFftCallNs + cells * (chunkCost(order) + productCost(k, s + 1));
    return kFftCallNs + directCost(s, block) + double(block) * kAddNsPerSample +
           cells * (chunkCost(order) + productCost(k - 1, s + 1));
}

// The fft method's cost on 2^order points (either form, as the filter would take it).
inline double fftCost(std::size_t taps, int order, std::size_t block) noexcept {
    const std::size_t n = std::size_t{1} << order;
    return taps <= n / 2 ? singleCost(taps, order, block) : partitionedCost(taps, order, block);
}

// Whether a one-partition filter on 2^order points takes a call of `block` samples directly.
inline bool singleCallIsDirect(std::size_t taps, int order, std::size_t block) noexcept {
    return directCost(taps, block) < singleCost(taps, order, block);
}

struct FastFirPlan {
    bool fft = false;
    std::size_t n = 0;  // transform size
};

// The cheapest transform size for `taps` taps on blocks of `block` samples (0: 4096), and
// whether it beats the direct filter by kFftMargin.
inline FastFirPlan fastFirPlan(std::size_t taps, std::size_t block) noexcept {
    if (block == 0) block = 4096;
    FastFirPlan best;
    double bestCost = 0.0;
    for (int order = 2; order <= kFftMaxOrder; ++order) {
        const double c = fftCost(taps, order, block);
        if (best.n == 0 || c < bestCost) {
            bestCost = c;
            best.n = std::size_t{1} << order;
        }
    }
    best.fft = bestCost < kFftMargin * directCost(taps, block);
    return best;
}

// The product of the partitioned form: out, in CCS pairs over `bins` bins, is the sum over
// p in [0, count) of input spectrum x_p times tap spectrum h + p * 2 * bins, added in that order
// of p. Every spectrum is split (real parts, then imaginary parts); x_p is slot
// (first - p) mod slots of the ring at x. Each bin costs the same multiplies, subtraction and
// additions in the same order at every width (no fused multiply-add), so every kernel gives the
// same bits; they differ in how many bins they take at once.
enum class ProductKernel { portable, sse2, avx2, avx512 };

struct ProductArgs {
    float* out;
    const float* x;
    std::size_t slots, first;
    const float* h;
    std::size_t count, bins;
};

// Runs of up to kProductRun bins from bin b on, as many whole vectors of W bins as fit, returning
// the first bin not done. Within a run the partitions are taken in turn, each streaming its
// spectra's run from memory while the run's sums stay in a small array that the first level of
// cache holds; so every spectrum is read once, in long runs, however many partitions there are,
// and the result is written once. One body for every width: V the vector type, the rest its
// operations, STORE2 the store of W (real, imaginary) pairs.
constexpr std::size_t kProductRun = 512;
#define ORV_FAST_FIR_RUNS(NAME, ATTR, V, W, LOAD, STORE, MUL, ADD, SUB, STORE2)  \
    ATTR inline std::size_t NAME(const ProductArgs& a, std::size_t b) noexcept { \
        const std::size_t bins = a.bins, stride = 2 * bins;                      \
        alignas(64) float sumRe[kProductRun], sumIm[kProductRun];                \
        while (b + W <= bins) {                                                  \
            const std::size_t run = std::min(kProductRun, (bins - b) / W * W);   \
            std::size_t slot = a.first;                                          \
            const float* h = a.h + b;                                            \
            for (std::size_t p = 0; p < a.count; ++p) {                          \
                const float* x = a.x + slot * stride + b;                        \
                for (std::size_t i = 0; i < run; i += W) {                       \
                    const V xr = LOAD(x + i), xi = LOAD(x + bins + i);           \
                    const V hr = LOAD(h + i), hi = LOAD(h + bins + i);           \
                    const V pr = SUB(MUL(xr, hr), MUL(xi, hi));                  \
                    const V pi = ADD(MUL(xr, hi), MUL(xi, hr));                  \
                    STORE(sumRe + i, p == 0 ? pr : ADD(LOAD(sumRe + i), pr));    \
                    STORE(sumIm + i, p == 0 ? pi : ADD(LOAD(sumIm + i), pi));    \
                }                                                                \
                slot = slot == 0 ? a.slots - 1 : slot - 1;                       \
                h += stride;                                                     \
            }                                                                    \
            for (std::size_t i = 0; i < run; i += W)                             \
                STORE2(a.out + 2 * (b + i), LOAD(sumRe + i), LOAD(sumIm + i));   \
            b += run;                                                            \
        }                                                                        \
        return b;                                                                \
    }

// The product of the one-partition form, from bin b on in whole vectors of W bins: out = x
// times h, x and out in CCS pairs, h split; returns the first bin not done. Each bin has the
// partitioned sum's operations for one partition. LOADPAIRS(p, re, im) loads W pairs split.
#define ORV_FAST_FIR_PAIRS(NAME, ATTR, V, W, LOAD, MUL, ADD, SUB, LOADPAIRS, STORE2)           \
    ATTR inline std::size_t NAME(float* out, const float* x, const float* h, std::size_t bins, \
                                 std::size_t b) noexcept {                                     \
        for (; b + W <= bins; b += W) {                                                        \
            V xr, xi;                                                                          \
            LOADPAIRS(x + 2 * b, xr, xi);                                                      \
            const V hr = LOAD(h + b), hi = LOAD(h + bins + b);                                 \
            STORE2(out + 2 * b, SUB(MUL(xr, hr), MUL(xi, hi)), ADD(MUL(xr, hi), MUL(xi, hr))); \
        }                                                                                      \
        return b;                                                                              \
    }

// The portable body, one bin at a time (which compilers may vectorise); also the last few bins
// of the vector kernels.
inline float loadOne(const float* p) noexcept {
    return *p;
}
inline void storeOne(float* p, float v) noexcept {
    *p = v;
}
inline float mulOne(float a, float b) noexcept {
    return a * b;
}
inline float addOne(float a, float b) noexcept {
    return a + b;
}
inline float subOne(float a, float b) noexcept {
    return a - b;
}
inline void storePairOne(float* out, float re, float im) noexcept {
    out[0] = re;
    out[1] = im;
}
inline void loadPairOne(const float* p, float& re, float& im) noexcept {
    re = p[0];
    im = p[1];
}
ORV_FAST_FIR_PAIRS(multiplyPortable, , float, 1, loadOne, mulOne, addOne, subOne, loadPairOne,
                   storePairOne)
ORV_FAST_FIR_RUNS(sumProductsPortable, , float, 1, loadOne, storeOne, mulOne, addOne, subOne,
                  storePairOne)

#if defined(__SSE2__)
inline void storePairsSse2(float* out, __m128 re, __m128 im) noexcept {
    _mm_storeu_ps(out, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(re, im));
}
ORV_FAST_FIR_RUNS(sumProductsSse2, , __m128, 4, _mm_loadu_ps, _mm_storeu_ps, _mm_mul_ps, _mm_add_ps,
                  _mm_sub_ps, storePairsSse2)
inline void loadPairsSse2(const float* p, __m128& re, __m128& im) noexcept {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}
ORV_FAST_FIR_PAIRS(multiplySse2, , __m128, 4, _mm_loadu_ps, _mm_mul_ps, _mm_add_ps, _mm_sub_ps,
                   loadPairsSse2, storePairsSse2)
#endif

#if defined(ORV_FAST_FIR_WIDE)
ORV_FAST_FIR_AVX2 inline void storePairsAvx2(float* out, __m256 re, __m256 im) noexcept {
    // Pairs within each 128-bit lane, then the lanes in order.
    const __m256 lo = _mm256_unpacklo_ps(re, im);
    const __m256 hi = _mm256_unpackhi_ps(re, im);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
ORV_FAST_FIR_RUNS(sumProductsAvx2, ORV_FAST_FIR_AVX2, __m256, 8, _mm256_loadu_ps, _mm256_storeu_ps,
                  _mm256_mul_ps, _mm256_add_ps, _mm256_sub_ps, storePairsAvx2)
ORV_FAST_FIR_AVX2 inline void loadPairsAvx2(const float* p, __m256& re, __m256& im) noexcept {
    // Evens and odds within each 128-bit lane, then the 64-bit quarters in order.
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    re = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
    im = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
}
ORV_FAST_FIR_PAIRS(multiplyAvx2, ORV_FAST_FIR_AVX2, __m256, 8, _mm256_loadu_ps, _mm256_mul_ps,
                   _mm256_add_ps, _mm256_sub_ps, loadPairsAvx2, storePairsAvx2)

ORV_FAST_FIR_AVX512 inline void storePairsAvx512(float* out, __m512 re, __m512 im) noexcept {
    const __m512i first = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i second =
        _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    _mm512_storeu_ps(out, _mm512_permutex2var_ps(re, first, im));
    _mm512_storeu_ps(out + 16, _mm512_permutex2var_ps(re, second, im));
}
ORV_FAST_FIR_RUNS(sumProductsAvx512, ORV_FAST_FIR_AVX512, __m512, 16, _mm512_loadu_ps,
                  _mm512_storeu_ps, _mm512_mul_ps, _mm512_add_ps, _mm512_sub_ps, storePairsAvx512)
ORV_FAST_FIR_AVX512 inline void loadPairsAvx512(const float* p, __m512& re, __m512& im) noexcept {
    const __m512i even =
        _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512 a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16);
    re = _mm512_permutex2var_ps(a, even, b);
    im = _mm512_permutex2var_ps(a, odd, b);
}
ORV_FAST_FIR_PAIRS(multiplyAvx512, ORV_FAST_FIR_AVX512, __m512, 16, _mm512_loadu_ps, _mm512_mul_ps,
                   _mm512_add_ps, _mm512_sub_ps, loadPairsAvx512, storePairsAvx512)

ORV_FAST_FIR_AVX2 inline void multiplyAvx2All(float* out, const float* x, const float* h,
                                              std::size_t bins) noexcept {
    multiplyPortable(out, x, h, bins,
                     multiplySse2(out, x, h, bins, multiplyAvx2(out, x, h, bins, 0)));
}

ORV_FAST_FIR_AVX512 inline void multiplyAvx512All(float* out, const float* x, const float* h,
                                                  std::size_t bins) noexcept {
    multiplyPortable(out, x, h, bins,
                     multiplySse2(out, x, h, bins, multiplyAvx512(out, x, h, bins, 0)));
}

ORV_FAST_FIR_AVX2 inline void sumProductsAvx2All(const ProductArgs& a) noexcept {
    sumProductsPortable(a, sumProductsSse2(a, sumProductsAvx2(a, 0)));
}

ORV_FAST_FIR_AVX512 inline void sumProductsAvx512All(const ProductArgs& a) noexcept {
    sumProductsPortable(a, sumProductsSse2(a, sumProductsAvx512(a, 0)));
}
#endif
#undef ORV_FAST_FIR_RUNS
#undef ORV_FAST_FIR_PAIRS

// Whether this CPU can run a kernel (the portable one always).
inline bool productKernelRuns(ProductKernel k) noexcept {
    switch (k) {
        case ProductKernel::portable:
            return true;
        case ProductKernel::sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case ProductKernel::avx2:
        case ProductKernel::avx512:
#if defined(ORV_FAST_FIR_WIDE)
            return k == ProductKernel::avx2 ? __builtin_cpu_supports("avx2") != 0
                                            : __builtin_cpu_supports("avx512f") != 0;
#else
            return false;
#endif
    }
    return false;
}

// The widest kernel this CPU runs, found once.
inline ProductKernel widestProductKernel() noexcept {
    static const ProductKernel widest = [] {
        for (ProductKernel k : {ProductKernel::avx512, ProductKernel::avx2, ProductKernel::sse2})
            if (productKernelRuns(k)) return k;
        return ProductKernel::portable;
    }();
    return widest;
}

// The sum of products with kernel k, which must run on this CPU (productKernelRuns).
inline void sumProducts(ProductKernel k, const ProductArgs& a) noexcept {
    switch (k) {
#if defined(ORV_FAST_FIR_WIDE)
        case ProductKernel::avx512:
            sumProductsAvx512All(a);
            return;
        case ProductKernel::avx2:
            sumProductsAvx2All(a);
            return;
#endif
#if defined(__SSE2__)
        case ProductKernel::sse2: {
            sumProductsPortable(a, sumProductsSse2(a, 0));
            return;
        }
#endif
        default:
            sumProductsPortable(a, 0);
    }
}

// The one-partition product with kernel k, which must run on this CPU: out = x times h over the
// bins, out and x in CCS pairs, h split; out never aliases x or h.
inline void multiplySpectra(ProductKernel k, float* out, const float* x, const float* h,
                            std::size_t bins) noexcept {
    switch (k) {
#if defined(ORV_FAST_FIR_WIDE)
        case ProductKernel::avx512:
            multiplyAvx512All(out, x, h, bins);
            return;
        case ProductKernel::avx2:
            multiplyAvx2All(out, x, h, bins);
            return;
#endif
#if defined(__SSE2__)
        case ProductKernel::sse2:
            multiplyPortable(out, x, h, bins, multiplySse2(out, x, h, bins, 0));
            return;
#endif
        default:
            multiplyPortable(out, x, h, bins, 0);
    }
}

}  // namespace detail

class FastFirFilter {
  public:
    // taps[k] weighs the input k steps old; at least one tap. fft_size (a power of two from 4
    // to 2^24, 0: by the rule) sets the fft method's transform size N.
    explicit FastFirFilter(Span<const float> taps, FirMethod method = FirMethod::automatic,
                           std::size_t block_size = 0, std::size_t fft_size = 0)
        : direct_(taps) {
        if (method != FirMethod::direct && method != FirMethod::fft &&
            method != FirMethod::automatic)
            detail::fail(
                "FastFirFilter", "method is not a FirMethod",
                "FastFirFilter: " + detail::intText("method", static_cast<long long>(method)) +
                    " is not direct, fft or automatic");
        if (fft_size != 0 &&
            (!detail::isPowerOfTwo(fft_size) || fft_size < 4 || fft_size > (std::size_t{1} << 24)))
            detail::fail("FastFirFilter", "fft_size is not a power of two from 4 to 2^24",
                         "FastFirFilter: " + detail::sizeText("fft_size", fft_size) +
                             " is not a power of two from 4 to 2^24");
        const detail::FastFirPlan plan = detail::fastFirPlan(taps.size(), block_size);
        if (method == FirMethod::automatic) method = plan.fft ? FirMethod::fft : FirMethod::direct;
        method_ = method;
        if (method_ == FirMethod::fft) build(taps, fft_size != 0 ? fft_size : plan.n);
    }

    FirMethod method() const noexcept { return method_; }
    // The fft method's transform size N and taps per partition (all taps when they fit in
    // N/2, else N/2); 0 for direct.
    std::size_t fft_size() const noexcept { return n_; }
    std::size_t partition_size() const noexcept { return k_ > 1 ? s_ : (n_ ? num_taps() : 0); }

    std::size_t num_taps() const noexcept { return direct_.num_taps(); }
    Span<const float> taps() const noexcept { return direct_.taps(); }
    std::size_t history_size() const noexcept { return direct_.history_size(); }

    // One output per input; consecutive calls filter one continuous signal. out may be in
    // itself (same start); any other overlap is refused.
    void process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "FastFirFilter::process";
        namespace c = checks::orvsbFirl;
        detail::notNull(in, entry, "in", c::inSamps);
        detail::notNull(out, entry, "out", c::outSamps);
        if (in.size() != out.size())
            detail::fail("orvsbFirl", "in.size()!=out.size()",
                         detail::differs(entry, "in.size()", in.size(), "out.size()", out.size()));
        if (static_cast<const void*>(in.data()) != out.data() &&
            detail::overlaps(in.data(), in.size() * sizeof(float), out.data(),
                             out.size() * sizeof(float)))
            detail::fail("orvsbFirl", "in and out overlap",
                         std::string(entry) + ": in and out overlap without being the same array");
        if (in.empty()) return;
        if (num_taps() == 0)
            detail::fail("orvsbFirl", "moved-from filter",
                         std::string(entry) + ": the filter was moved from");
        if (method_ == FirMethod::direct) {
            // FirFilter takes the same array as in and out by filtering from a copy in one
            // call, so the bits are those of the same block given to FirFilter.
            direct_.process(in, out);
        } else if (k_ == 1) {
            filterSingle(in.data(), out.data(), in.size());
        } else {
            filterPartitioned(in.data(), out.data(), in.size());
        }
    }
    // In place: v is filtered where it is.
    void process(Span<float> v) { process(Span<const float>(v.data(), v.size()), v); }

    // Forget the history: the filter starts again from silence.
    void reset() noexcept {
        direct_.reset();
        if (method_ != FirMethod::fft) return;
        head_.reset();
        zero(spectra_);
        zero(cells_);
        zero(past_);
        pastAt_ = 0;
        fill_ = 0;
        newest_ = 0;
        tailReady_ = false;
        headInStep_ = true;
    }

    // past: history_size() inputs, oldest first.
    void set_history(Span<const float> past) {
        direct_.set_history(past);
        if (method_ != FirMethod::fft) return;
        reset();
        const std::size_t m = past.size();
        remember(past.data(), m);
        headInStep_ = false;
        if (k_ == 1) return;
        // The past as the newest k_ whole cells, silence before it; the grid restarts at a cell
        // boundary.
        std::vector<float> v(k_ * s_, 0.0f);
        std::copy(past.begin(), past.end(), v.end() - static_cast<std::ptrdiff_t>(m));
        for (std::size_t q = k_ - 1; q >= 1; --q) {
            std::memcpy(work_.data(), v.data() + (k_ - 1 - q) * s_, 2 * s_ * sizeof(float));
            pushSpectrum();
        }
        std::memcpy(cells_.data(), v.data() + (k_ - 1) * s_, s_ * sizeof(float));
    }

    // out: history_size() values, oldest first.
    void history(Span<float> out) const {
        constexpr const char* entry = "FastFirFilter::history";
        const std::size_t m = history_size();
        detail::notNull(out, entry, "out", entry, "out.data()==0");
        if (out.size() != m)
            detail::fail(entry, "out.size()!=history_size()",
                         detail::differs(entry, "out.size()", out.size(), "history_size()", m));
        if (method_ != FirMethod::fft) {
            direct_.history(out);
            return;
        }
        readPast(out.data(), m);
    }
    std::vector<float> history() const {
        std::vector<float> h(history_size());
        history(Span<float>(h.data(), h.size()));
        return h;
    }

    // New tap values, as many as before; the history is kept.
    void set_taps(Span<const float> taps) {
        direct_.set_taps(taps);
        if (method_ != FirMethod::fft) return;
        head_.set_taps(Span<const float>(taps.data(), head_.num_taps()));
        loadTaps(taps.data(), taps.size());
        // The later partitions' sum for the open cell came from the old taps.
        tailReady_ = false;
    }

  private:
    static void zero(detail::Buffer<float>& b) noexcept {
        if (b.size() != 0) std::memset(b.data(), 0, b.size() * sizeof(float));
    }

    void build(Span<const float> taps, std::size_t n) {
        const std::size_t t = taps.size();
        n_ = n;
        order_ = detail::log2Of(n);
        if (t <= n / 2) {
            s_ = n - t + 1;  // outputs per chunk
            k_ = 1;
        } else {
            s_ = n / 2;
            k_ = (t + s_ - 1) / s_;
        }
        bins_ = n / 2 + 1;
        // Tables now, so that process() neither locks nor allocates.
        ::orvsRealFft(nullptr, order_, FftTablesOnly);
        ::orvsCcsFft(nullptr, order_, FftTablesOnly);
        head_ = FirFilter(Span<const float>(taps.data(), std::min(k_ == 1 ? t : s_, t)));
        work_ = detail::Buffer<float>(n + 2);
        acc_ = detail::Buffer<float>(2 * bins_);
        if (k_ > 1) {
            cells_ = detail::Buffer<float>(n);
            tail_ = detail::Buffer<float>(s_);
            spectra_ = detail::Buffer<float>(2 * bins_ * k_);
        }
        tapSpectra_ = detail::Buffer<float>(2 * bins_ * k_);
        past_ = detail::Buffer<float>(detail::ceilPowerOfTwo(std::max<std::size_t>(t, 2)));
        loadTaps(taps.data(), t);
    }

    // The partitions' spectra, scaled by 1/N (a power of two, so exactly) in place of the
    // inverse transform's scaling, each stored as its real parts then its imaginary parts.
    void loadTaps(const float* taps, std::size_t t) {
        const float scale = 1.0f / static_cast<float>(n_);
        const std::size_t len = k_ == 1 ? t : s_;
        float* w = work_.data();
        for (std::size_t p = 0; p < k_; ++p) {
            std::memset(w, 0, (n_ + 2) * sizeof(float));
            const std::size_t from = p * len;
            for (std::size_t i = 0; i < std::min(len, t - from); ++i)
                w[i] = taps[from + i] * scale;
            ::orvsRealFft(w, order_, FftForward);
            float* h = tapSpectra_.data() + p * 2 * bins_;
            for (std::size_t b = 0; b < bins_; ++b) {
                h[b] = w[2 * b];
                h[bins_ + b] = w[2 * b + 1];
            }
        }
    }

    // The input history ring (history() and the one-partition chunks read it back).
    void remember(const float* x, std::size_t n) noexcept {
        const std::size_t cap = past_.size();
        if (n == 0) return;  // x may be null then
        if (n >= cap) {
            x += n - cap;
            n = cap;
        }
        const std::size_t first = std::min(n, cap - pastAt_);
        std::memcpy(past_.data() + pastAt_, x, first * sizeof(float));
        std::memcpy(past_.data(), x + first, (n - first) * sizeof(float));
        pastAt_ = (pastAt_ + n) & (cap - 1);
    }
    // The newest m inputs, oldest first (m < the ring's size).
    void readPast(float* out, std::size_t m) const noexcept {
        if (m == 0) return;  // out may be null then
        const std::size_t cap = past_.size();
        const std::size_t from = (pastAt_ + cap - m) & (cap - 1);
        const std::size_t first = std::min(m, cap - from);
        std::memcpy(out, past_.data() + from, first * sizeof(float));
        std::memcpy(out + first, past_.data(), (m - first) * sizeof(float));
    }

    // Filters directly through head_ (all taps for one partition, the first partition
    // otherwise), from a copy of the inputs in work_ so that out may be in.
    void filterHead(const float* x, float* y, std::size_t n) {
        if (!headInStep_) {
            const std::size_t h = head_.history_size();
            readPast(work_.data(), h);
            head_.set_history(Span<const float>(work_.data(), h));
            headInStep_ = true;
        }
        for (std::size_t done = 0; done < n;) {
            const std::size_t m = std::min(n - done, n_);
            std::memcpy(work_.data(), x + done, m * sizeof(float));
            remember(x + done, m);
            head_.process(Span<const float>(work_.data(), m), Span<float>(y + done, m));
            done += m;
        }
    }

    // One partition: equal chunks of at most s_ outputs, each from one pair of transforms over
    // the history and its inputs; the direct filter when that is cheaper.
    void filterSingle(const float* in, float* out, std::size_t n) {
        const std::size_t t = num_taps();
        const std::size_t chunks = (n + s_ - 1) / s_;
        if (detail::singleCallIsDirect(t, std::min(order_, detail::kFftMaxOrder), n)) {
            filterHead(in, out, n);
            return;
        }
        headInStep_ = false;
        const std::size_t len = (n + chunks - 1) / chunks;
        float* w = work_.data();
        for (std::size_t done = 0; done < n;) {
            const std::size_t m = std::min(len, n - done);
            readPast(w, t - 1);
            std::memcpy(w + t - 1, in + done, m * sizeof(float));
            std::memset(w + t - 1 + m, 0, (n_ - (t - 1 + m)) * sizeof(float));
            remember(in + done, m);
            ::orvsRealFft(w, order_, FftForward);
            // Into a second buffer: a product written over its operand would not vectorise.
            float* a = acc_.data();
            detail::multiplySpectra(product_, a, w, tapSpectra_.data(), bins_);
            ::orvsCcsFft(a, order_, FftInverse | FftNoScaling);
            std::memcpy(out + done, a + t - 1, m * sizeof(float));
            done += m;
        }
    }

    // Transforms work_ (2S samples) and stores it as the newest input spectrum.
    void pushSpectrum() noexcept {
        ::orvsRealFft(work_.data(), order_, FftForward);
        newest_ = newest_ + 1 == k_ ? 0 : newest_ + 1;
        // Split, as the product takes it.
        const float* w = work_.data();
        float* re = spectra_.data() + newest_ * 2 * bins_;
        float* im = re + bins_;
        for (std::size_t b = 0; b < bins_; ++b) {
            re[b] = w[2 * b];
            im[b] = w[2 * b + 1];
        }
    }

    // Sum over partitions p in [p0, k_) of the input spectrum (p - age0) cells older than the
    // newest times partition p's spectrum, then the inverse transform into work_, whose last S
    // samples are the result.
    void convolve(std::size_t p0, std::size_t age0) noexcept {
        const detail::ProductArgs a{work_.data(),
                                    spectra_.data(),
                                    k_,
                                    (newest_ + k_ - (p0 - age0)) % k_,
                                    tapSpectra_.data() + p0 * 2 * bins_,
                                    k_ - p0,
                                    bins_};
        detail::sumProducts(product_, a);
        ::orvsCcsFft(work_.data(), order_, FftInverse | FftNoScaling);
    }

    void filterPartitioned(const float* in, float* out, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t m = std::min(n - done, s_ - fill_);
            const float* x = in + done;
            float* y = out + done;
            float* cell = cells_.data() + s_ + fill_;
            // The inputs are copied before any output is written, so out may be in.
            std::memcpy(cell, x, m * sizeof(float));
            if (m == s_) {
                // A whole aligned cell: all partitions through the transforms.
                remember(x, m);
                std::memcpy(work_.data(), cells_.data(), 2 * s_ * sizeof(float));
                pushSpectrum();
                convolve(0, 0);
                std::memcpy(y, work_.data() + s_, s_ * sizeof(float));
                std::memcpy(cells_.data(), cells_.data() + s_, s_ * sizeof(float));
                headInStep_ = false;
            } else {
                if (!tailReady_) {
                    convolve(1, 1);
                    std::memcpy(tail_.data(), work_.data() + s_, s_ * sizeof(float));
                    tailReady_ = true;
                }
                filterHead(cell, y, m);
                const float* tail = tail_.data() + fill_;
                for (std::size_t i = 0; i < m; ++i)
                    y[i] += tail[i];
                fill_ += m;
                if (fill_ == s_) {
                    // The cell is complete: its spectrum joins the line and it becomes the
                    // previous cell.
                    std::memcpy(work_.data(), cells_.data(), 2 * s_ * sizeof(float));
                    pushSpectrum();
                    std::memcpy(cells_.data(), cells_.data() + s_, s_ * sizeof(float));
                    fill_ = 0;
                }
            }
            tailReady_ = tailReady_ && fill_ != 0;
            done += m;
        }
    }

    FirMethod method_ = FirMethod::direct;
    FirFilter direct_;  // the taps, the direct method and the history of a direct filter

    // fft method.
    std::size_t n_ = 0;     // transform size N
    int order_ = 0;         // log2(N)
    std::size_t s_ = 0;     // one partition: outputs per chunk; partitions: S = N/2
    std::size_t k_ = 0;     // partitions
    std::size_t bins_ = 0;  // N/2 + 1
    FirFilter head_{Span<const float>(kOne, 1)};  // the direct part
    detail::Buffer<float> work_;                  // N + 2: transform buffer
    detail::Buffer<float> tapSpectra_;            // k_ partition spectra / N, split
    detail::Buffer<float> past_;  // ring of the newest inputs, a power of two > taps - 1
    detail::Buffer<float> acc_;   // N + 2: product or sum of spectra
    std::size_t pastAt_ = 0;
    bool headInStep_ = true;  // head_'s delay line holds the inputs before the next one
    // Partitions only: the signal is cut into cells of S samples on a grid that starts at
    // construction, reset and set_history.
    detail::Buffer<float> cells_;    // 2S: the previous cell, then the open one
    detail::Buffer<float> tail_;     // S: later partitions' sum over the open cell
    detail::Buffer<float> spectra_;  // k_ input spectra, a ring, newest at newest_
    std::size_t fill_ = 0;           // samples of the open cell seen
    std::size_t newest_ = 0;         // slot of the newest input spectrum
    bool tailReady_ = false;         // tail_ holds the open cell's later-partition sum
    detail::ProductKernel product_ = detail::widestProductKernel();
    static constexpr float kOne[1] = {1.0f};
};

}  // namespace orv

#endif  // ORV_FAST_FIR_HPP
