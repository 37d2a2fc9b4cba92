#include <algorithm>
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

// Up to this size (32 KB, the L1 data cache) the swap list drives the permutation. Above it
// the list's scattered side keeps missing: the partners of the values in one cache line lie a
// power of two apart, so they fall into the same few cache sets and each line is fetched once
// per value. Those sizes move whole rows of tiles instead (swap_list.hpp, walkTiles).
constexpr std::size_t kTiledFrom = std::size_t{1} << 13;

}  // namespace

void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept {
    if (count < 4) return;
    if (count >= kTiledFrom) {
        fftKernels().bitRevTiled(data, count);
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
