#include <algorithm>
#include <utility>

#include "fft/fft_kernels.hpp"
#include "fft/fft_tables.hpp"
#include "frame/dispatch.hpp"
#include "vec/elem_kernels.hpp"

namespace orv {

namespace {

// t with its null fields taken from below.
FftKernels withFallbacks(FftKernels t, const FftKernels& below) {
    auto take = [&](auto FftKernels::*field) {
        if (!(t.*field)) t.*field = below.*field;
    };
    take(&FftKernels::bitRevList);
    take(&FftKernels::bitRevTiled);
    take(&FftKernels::tiledFrom);
    take(&FftKernels::kernelFwd);
    take(&FftKernels::kernelInv);
    // The fused permutation and its kernels come as a set.
    if (!t.bitRevRadix8) {
        t.bitRevRadix8 = below.bitRevRadix8;
        t.kernelFwd8 = below.kernelFwd8;
        t.kernelInv8 = below.kernelInv8;
    }
    take(&FftKernels::radix2Passes);
    take(&FftKernels::realSplit);
    take(&FftKernels::ccsMerge);
    return t;
}

// One for the portable kernels and one per tier line.
constexpr int kIsas = 1
#define ORV_TIER(...) +1  // NOLINT(bugprone-macro-parentheses): a term of the sum above
#include "frame/tiers.def"
#undef ORV_TIER
    ;

// The complete table of every tier: its own kernels, then those of the tiers below it on its
// architecture (tiers.def lists each architecture's tiers in rising order). A tier without
// FFT files, or not built, has the table of the best one below.
struct CompleteTables {
    FftKernels byIsa[kIsas];
};

CompleteTables completeTables() {
    TierTables<FftKernels> tiers;
    CompleteTables all{};
    all.byIsa[0] = KernelTables<FftKernels>::get(tiers);
    const FftKernels* below = &all.byIsa[0];
#define ORV_TIER(Enum, name, ...)                                     \
    {                                                                 \
        FftKernels& t = all.byIsa[static_cast<int>(Isa::Enum)];       \
        t = tiers.name ? withFallbacks(*tiers.name, *below) : *below; \
        if (tiers.name) below = &t;                                   \
    }
#include "frame/tiers.def"
#undef ORV_TIER
    return all;
}

}  // namespace

const FftKernels& fftKernels() noexcept {
    // Built once; trivially destructible, so nothing runs at exit.
    static const CompleteTables all = completeTables();
    return all.byIsa[static_cast<int>(activeIsa())];
}

namespace {

using KernelFn = void (*)(ComplexFloat*, std::size_t, const Radix4Rec*);

// Kernel blocks and passes: data holds the output of the stages before `kernel`'s first.
// With scale other than 1 the last pass scales what it stores; a transform the kernel does
// alone is scaled by a sweep after it.
void runStages(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
               const void* tbl, KernelFn kernel, float scale) {
    if (count <= kKernelMax) {
        kernel(data, count, static_cast<const Radix4Rec*>(tbl));
        scaleFloats(&data->re, 2 * count, scale);
        return;
    }
    const Radix4Rec* blockRecs = kernelBlockRecords();
    const auto* big = static_cast<const ComplexFloat*>(tbl);
    const std::size_t b = std::size_t{1} << superBlockOrderOf(__builtin_ctzll(count));
    // Above one super-block, the big table's super-block part follows its first count/4
    // entries; the passes inside a super-block read that part, the passes across them the start.
    const ComplexFloat* inner = count > b ? big + count / 4 : big;
    for (std::size_t s = 0; s < count; s += b) {
        // Last block first: its data was touched last by the permutation, so it is the most
        // likely still to be in cache.
        for (std::size_t blk = b; blk > 0; blk -= kKernelMax) {
            kernel(data + s + blk - kKernelMax, kKernelMax, blockRecs);
        }
        k.radix2Passes(data + s, b, kKernelMax, inner, dir, kPassChunk, b < count ? 1.0f : scale);
    }
    if (b < count) k.radix2Passes(data, count, b, big, dir, kPassChunk, scale);
}

// count 2, which no kernel takes.
bool twoPoints(ComplexFloat* data, std::size_t count) {
    if (count > 2) return false;
    if (count == 2) {
        const ComplexFloat x0 = data[0], x1 = data[1];
        data[0] = {x0.re + x1.re, x0.im + x1.im};
        data[1] = {x0.re - x1.re, x0.im - x1.im};
    }
    return true;
}

}  // namespace

void bitRevPermute(ComplexFloat* data, std::size_t count, const int32_t* tbl) noexcept {
    if (count < 4) return;
    const FftKernels& k = fftKernels();
    if (count >= k.tiledFrom) {
        k.bitRevTiled(data, count);
        return;
    }
    k.bitRevList(data, count, tbl);
}

void scaleFloats(float* samps, std::size_t count, float scale) noexcept {
    if (scale != 1.0f) elemKernels().mpy(scale, samps, static_cast<std::ptrdiff_t>(count));
}

void cplxFftWith(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
                 const void* tbl, float scale) noexcept {
    if (twoPoints(data, count)) {
        scaleFloats(&data->re, 2 * count, scale);
        return;
    }
    runStages(k, data, count, dir, tbl, dir > 0 ? k.kernelFwd : k.kernelInv, scale);
}

void naturalFft(const FftKernels& k, ComplexFloat* data, std::size_t count, int32_t dir,
                const int32_t* bitRev, const void* tbl, float scale) noexcept {
    if (count < kRadix8From || !k.bitRevRadix8) {
        bitRevPermute(data, count, bitRev);
        cplxFftWith(k, data, count, dir, tbl, scale);
        return;
    }
    k.bitRevRadix8(data, count, dir);
    runStages(k, data, count, dir, tbl, dir > 0 ? k.kernelFwd8 : k.kernelInv8, scale);
}

void cplxFft(ComplexFloat* data, std::size_t count, int32_t dir, const void* tbl) noexcept {
    cplxFftWith(fftKernels(), data, count, dir, tbl);
}

}  // namespace orv
