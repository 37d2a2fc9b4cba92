// Inner loops of the FFT, one table per instruction set. Data arrays are the caller's and may
// have any alignment (4-byte at least); tables come from the cache and are 32-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orv.h"

#include "frame/tiers.hpp"

namespace orv {

// The three twiddles of one radix-4 butterfly, side by side: W^j, W^2j, W^3j.
struct Radix4Rec {
    ComplexFloat w1, w2, w3;
};
static_assert(sizeof(Radix4Rec) == 24);

// The unrolled kernel takes up to 2^kKernelOrder points; larger transforms run it on blocks of
// that size inside super-blocks of 2^superBlockOrderOf(order) points.
constexpr int32_t kKernelOrder = 10;
constexpr int32_t kSuperBlockOrder = 14;
constexpr std::size_t kKernelMax = std::size_t{1} << kKernelOrder;

// From this complex order the super-blocks grow to 2^15 or 2^16 points (256 or 512 KB, within
// the 1 MB L2 of the CPU this was tuned on, AMD Zen 5) so that the passes across them, three
// per sweep through memory there (radix2_passes.hpp), fill whole sweeps: complex orders 21, 22,
// 24 and 25 (real transforms of 2^22, 2^23, 2^25 and 2^26 points) take one sweep fewer than
// with 2^14-point super-blocks. Real transforms of 2^23 and 2^26 points measured 5-15% faster,
// the others level within the noise of repeated runs.
constexpr int32_t kWideSuperFrom = 21;

// The super-block order of a complex transform of order k > kKernelOrder.
constexpr int32_t superBlockOrderOf(int32_t k) {
    if (k < kWideSuperFrom) return k < kSuperBlockOrder ? k : kSuperBlockOrder;
    return kSuperBlockOrder + (k - kSuperBlockOrder) % 3;
}
constexpr std::size_t kPassChunk = 256;  // twiddle chunk of the radix-2 passes

// A tier's table names the kernels it provides; a field it leaves null (tiledFrom 0) is that of
// the best lower tier whose table has it, the scalar one at the bottom (fftKernels()).
struct FftKernels {
    // The swap-list permutation of 4 <= count elements (the list of order log2(count)).
    void (*bitRevList)(ComplexFloat* data, std::size_t count, const int32_t* tbl) = nullptr;
    // The same permutation by tiles (no table needed), for count >= tiledFrom: the count from
    // which this version's tiles beat its list, a power of two no smaller than its tiles.
    void (*bitRevTiled)(ComplexFloat* data, std::size_t count) = nullptr;
    std::size_t tiledFrom = 0;
    // Bit-reversed input of 4..1024 points to the spectrum in natural order; tbl is the
    // radix-4 records of order log2(count).
    void (*kernelFwd)(ComplexFloat* data, std::size_t count, const Radix4Rec* tbl) = nullptr;
    void (*kernelInv)(ComplexFloat* data, std::size_t count, const Radix4Rec* tbl) = nullptr;
    // The permutation with the first three stages done on the way, natural order in: every
    // run of eight values out is its 8-point transform (radix8_impl.hpp), for count >=
    // kRadix8From. Then kernelFwd8 / kernelInv8, which take 128..1024 such points (records as
    // for kernelFwd) on from the fourth stage. Null where a tier has none.
    void (*bitRevRadix8)(ComplexFloat* data, std::size_t count, int32_t dir) = nullptr;
    void (*kernelFwd8)(ComplexFloat* data, std::size_t count, const Radix4Rec* tbl) = nullptr;
    void (*kernelInv8)(ComplexFloat* data, std::size_t count, const Radix4Rec* tbl) = nullptr;
    // Combines consecutive transformed blocks of blockLen points into one of total points;
    // tw holds the twiddles of a total-point transform (entry i is W^i of that size). Unless
    // scale is 1, the last pass multiplies every float it stores by scale, after rounding its
    // own result: the bits of an unscaled run followed by a scaling sweep, without the sweep.
    void (*radix2Passes)(ComplexFloat* data, std::size_t total, std::size_t blockLen,
                         const ComplexFloat* tw, int32_t dir, std::size_t chunk,
                         float scale) = nullptr;
    // Pairs (j, half - j) for 1 <= j < half/2 and the middle element; half >= 2.
    void (*realSplit)(float* samps, std::size_t half, int32_t dir,
                      const ComplexFloat* tbl) = nullptr;
    void (*ccsMerge)(const float* src, float* dst, std::size_t half, int32_t dir,
                     const ComplexFloat* tbl) = nullptr;
};

ORV_KERNEL_TABLES(FftKernels, kFft, avx2, avx512, neon);

const FftKernels& fftKernels() noexcept;

// The smallest count the fused permutation takes. At 64 points (one 8x8 tile) the separate
// permutation and the kernel's own first stages measured faster.
constexpr std::size_t kRadix8From = 128;

// The engine. naturalFft transforms data in natural order in place with the tables of its
// order (bitRev from loadBitRevTbl, tbl from loadCplxTwdTbl): the fused permutation and the
// kernels after it where the tier has them, else bitRevPermute then cplxFftWith.
// With scale other than 1 every float of the result is then multiplied by scale in single
// precision; above the kernel's size the last pass does it as it stores.
void naturalFft(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
                const int32_t* bitRev, const void* tbl, float scale = 1.0f) noexcept;
// The plain permutation, and the transform of bit-reversed data (the kernels from the first
// stage).
void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept;
void cplxFft(ComplexFloat* data, std::size_t count, int32_t dir, const void* tbl) noexcept;
// The same drivers with an explicit kernel table (tests compare versions through them);
// scale as for naturalFft.
void cplxFftWith(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
                 const void* tbl, float scale = 1.0f) noexcept;

// Every one of the count floats at samps times scale, in single precision, unless scale is 1:
// the inverse's 1/n scaling where no pass does it. By the vector family's kernel itself: the
// exported orvsbMpy1 would check its arguments again and counts in int32, which order 31's
// n + 2 floats overflow.
void scaleFloats(float* samps, std::size_t count, float scale) noexcept;

}  // namespace orv
