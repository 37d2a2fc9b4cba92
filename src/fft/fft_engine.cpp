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

void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept {
    if (count < 4) return;
    const std::size_t h = count / 2;
    // Each listed middle part i < r stands for the four indices a*H + 2i + b with their
    // reverses b*H + 2r + a, so one entry drives four exchanges.
    std::size_t p = 0;
    for (;; p += 2) {
        const std::size_t i = static_cast<uint32_t>(tbl[p]) / 2;
        if (i == 0) break;
        const std::size_t r = static_cast<uint32_t>(tbl[p + 1]) / 2;
        std::swap(data[i], data[r]);
        std::swap(data[i + 1], data[h + r]);
        std::swap(data[h + i], data[r + 1]);
        std::swap(data[h + i + 1], data[h + r + 1]);
    }
    std::swap(data[1], data[h]);
    for (++p;; ++p) {
        const std::size_t i = static_cast<uint32_t>(tbl[p]) / 2;
        if (i == 0) break;
        std::swap(data[i + 1], data[h + i]);
    }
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
