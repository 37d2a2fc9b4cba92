// Per-order FFT tables, built on first use and cached in LibContext.
//
// Orders are 0..31; n = 2^order. Sizes are size_t throughout: order 31 has 2^31 points, which
// no 32-bit count holds.
//
// Thread safety: a published slot never changes until it is released. Readers take slots with
// acquire loads and need no lock; every build, the flush and every release runs under
// fftBuildLock, so two threads that need the same new table build it once. Releasing tables
// while another thread transforms with them remains the caller's error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.hpp"

namespace orv {

// Transient quarter-wave sine table t[0..n/4] of order k; the caller frees it with
// freeAligned. Null on allocation failure.
float* makeSineTbl(int32_t k) noexcept;

int32_t* loadBitRevTbl(int32_t k) noexcept;
// radix4TwdTbl[k] for k <= 10; for k >= 11 ensures radix4TwdTbl[10] and returns bigTwdTbl[k].
void* loadCplxTwdTbl(int32_t k) noexcept;
ComplexFloat* loadBigTwdTbl(int32_t k) noexcept;
ComplexFloat* loadRealTwdTbl(int32_t k) noexcept;
ComplexFloat* loadCcsTwdTbl(int32_t k) noexcept;

void freeBitRevTbl(int32_t k) noexcept;
void freeCplxTwdTbl(int32_t k) noexcept;
void freeBigTwdTbl(int32_t k) noexcept;
void freeRealTwdTbl(int32_t k) noexcept;
void freeCcsTwdTbl(int32_t k) noexcept;
void freeAllTwdTbls() noexcept;

enum class SplitKind { Real, Ccs };

struct FftTables {
    const void* twiddles;       // result of loadCplxTwdTbl(k - 1)
    const ComplexFloat* split;  // realTwdTbl[k] or ccsTwdTbl[k]
    const int32_t* bitRev;      // bitRevTbl[k - 1]
};

// Tables of real order k >= 2 for one transform; one flush of the whole cache and one retry on
// allocation failure. False after the second failure (the caller reports it).
bool acquireFftTables(int32_t k, SplitKind kind, FftTables* out) noexcept;

// Releases the tables of real order k as a caller's FftFreeTables request does.
void releaseFftTables(int32_t k, SplitKind kind) noexcept;

}  // namespace orv
