#include <algorithm>
#include <utility>

#include "fft/fft_kernels.hpp"
#include "fft/fft_tables.hpp"
#include "frame/dispatch.hpp"

namespace orv {

const FftKernels& fftKernels() noexcept {
    return pickKernels<FftKernels>();
}

void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept {
    if (count < 4) return;
    const FftKernels& k = fftKernels();
    if (count >= k.tiledFrom) {
        k.bitRevTiled(data, count);
        return;
    }
    k.bitRevList(data, count, tbl);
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
    const Radix4Rec* blockRecs = kernelBlockRecords();
    const auto* big = static_cast<const ComplexFloat*>(tbl);
    const std::size_t b = std::min(count, kSuperBlock);
    // Above one super-block, the big table's super-block part follows its first count/4
    // entries; the passes inside a super-block read that part, the passes across them the start.
    const ComplexFloat* inner = count > kSuperBlock ? big + count / 4 : big;
    for (std::size_t s = 0; s < count; s += b) {
        // Last block first: its data was touched last by the permutation, so it is the most
        // likely still to be in cache.
        for (std::size_t blk = b; blk > 0; blk -= kKernelMax) {
            kernel(data + s + blk - kKernelMax, kKernelMax, blockRecs);
        }
        k.radix2Passes(data + s, b, kKernelMax, inner, dir, kPassChunk);
    }
    if (b < count) k.radix2Passes(data, count, b, big, dir, kPassChunk);
}

void cplxFft(ComplexFloat* data, std::size_t count, int32_t dir, const void* tbl) noexcept {
    cplxFftWith(fftKernels(), data, count, dir, tbl);
}

}  // namespace orv
