// Per-order FFT tables, built on first use and cached in the FFT cache (fft_cache.hpp).
//
// Orders are 0..31; n = 2^order. Sizes are size_t throughout: order 31 has 2^31 points, which
// no 32-bit count holds.
//
// Thread safety: a published slot never changes until it is released. Readers take slots with
// acquire loads and need no lock; every build, the flush and every release runs under
// the cache's buildLock, so two threads that need the same new table build it once. Releasing
// tables while another thread transforms with them remains the caller's error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft/fft_cache.hpp"
#include "fft/fft_kernels.hpp"

namespace orv {

// Transient quarter-wave sine table t[0..n/4] of order k; the caller frees it with
// freeAligned. Null on allocation failure.
float* makeSineTbl(int32_t k) noexcept;

// The complex tables of order k: up to the kernel's order its own radix-4 records; above it the
// big table of order k together with the records of the kernel's order, which every larger order
// shares for its kernel blocks.
struct CplxTablesOf {
    int32_t recordOrder;  // the radix4TwdTbl slot it reads
    bool big;             // whether it reads bigTwdTbl[k] too
};
constexpr CplxTablesOf cplxTablesOf(int32_t k) {
    return k <= kKernelOrder ? CplxTablesOf{k, false} : CplxTablesOf{kKernelOrder, true};
}

int32_t* loadBitRevTbl(int32_t k) noexcept;
// The table the engine takes for complex order k (the records, or the big table), after making
// sure every table of cplxTablesOf(k) is built.
void* loadCplxTwdTbl(int32_t k) noexcept;
// The radix-4 records of the kernel blocks of the transforms above the kernel's order; built
// whenever a table of such an order was loaded.
const Radix4Rec* kernelBlockRecords() noexcept;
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
