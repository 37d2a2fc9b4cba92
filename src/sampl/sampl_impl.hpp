// Up- and down-sampling, written once over a lane layer: each tier file instantiates
// SamplImpl with its float layer L and its block kernels B. Everything here has internal
// linkage, so a copy built for one tier never stands in for another's.
//
// B gives, for the factors it has block kernels for (B::hasUp(F), B::hasDown(F)):
//   up:   Up<F> prepared from the phase, and up.store(x, out): the W F outputs of the W samples
//         in x (zeros but at lane `phase` of every group) from out on; on a layer with masked
//         tails also up.storeFirst(x, out, count) writing only the first `count` of them.
//         UpByPermutes<L, F> below is that block on a layer with lane permutations.
//   down: down<F>(src, dst, n, phase, j, m), which takes samples j, j + F, ... to dst[m], ...
//         by whole blocks while they fit and leaves j and m after the last one it took.
// Every other factor and every sample left over goes through the loops here.
//
// In place: up-sampling goes from the last group down and reads each sample (or block of
// samples) before the stores that may cover it; group k's writes start at k F >= k, so every
// unread sample lies below them. Down-sampling writes output m after reading input
// phase + F m, and dst + m <= src + phase + F m.
#pragma once

#include <cstdint>

#include "sampl/sampl_kernels.hpp"

namespace orv {
namespace {

// The up-sampling block of a layer with lane permutations (permuteKeep, loadIndex, lanesAt),
// for B::Up<F>: W samples make W F outputs, F vectors, each one permutation that keeps lane
// `phase` of every group and zeroes the rest.
template <class L, int F>
struct UpByPermutes {
    static constexpr int W = L::kLanes;
    typename L::Bits idx[F];
    typename L::Mask keep;
    explicit UpByPermutes(int32_t phase) {
        for (int j = 0; j < F; ++j) {
            int32_t lanes[W];
            for (int l = 0; l < W; ++l)
                lanes[l] = (W * j + l) / F;
            idx[j] = L::loadIndex(lanes);
        }
        keep = L::lanesAt(F, phase);
    }
    [[gnu::always_inline]] void store(typename L::V x, float* out) const {
        for (int j = F - 1; j >= 0; --j)
            L::storeu(out + W * j, L::permuteKeep(x, idx[j], keep));
    }
    // The first `count` outputs (below W F), on a layer with masked tails.
    void storeFirst(typename L::V x, float* out, int64_t count) const {
        for (int j = F - 1; j >= 0; --j) {
            const int64_t left = count - W * j;
            if (left <= 0) continue;
            L::maskstore(out + W * j, L::firstLanes(left), L::permuteKeep(x, idx[j], keep));
        }
    }
};

template <class L, class B>
struct SamplImpl {
    static constexpr int64_t W = L::kLanes;

    // One group: the sample is read first, so the group's own store order is free. Plain
    // stores rather than std::fill: the runs are short, and a library fill call per run costs
    // more than the run.
    [[gnu::always_inline]] static void upGroup(const float* src, float* dst, int64_t k,
                                               int32_t factor, int32_t phase) {
        const float v = src[k];
        float* g = dst + k * factor;
        for (int32_t i = 0; i < factor; ++i)
            g[i] = 0.0f;
        g[phase] = v;
    }

    // Groups n - 1 down to k0. The common factors get a loop of their own: with the factor
    // known, the group's zeros are a few plain stores, where the compiler turns the loop of a
    // variable factor into a library fill call per group (the portable up-sampling by 4 ran
    // 12-15% slower than before the lane layer, through nothing but that call).
    template <int F>
    [[gnu::always_inline]] static void upGroupsOf(const float* src, float* dst, int64_t k0,
                                                  int64_t n, int32_t phase) {
        for (int64_t k = n - 1; k >= k0; --k)
            upGroup(src, dst, k, F, phase);
    }
    [[gnu::noinline]] static void upGroups(const float* src, float* dst, int64_t k0, int64_t n,
                                           int32_t factor, int32_t phase) {
        // Only on the one-lane layer, which has no blocks: beside the AVX2 factor-4 blocks
        // (whose leftovers come here) the fixed loops made them 30-40% slower at 1024 outputs.
        switch (W == 1 ? factor : 0) {
            case 2:
                return upGroupsOf<2>(src, dst, k0, n, phase);
            case 3:
                return upGroupsOf<3>(src, dst, k0, n, phase);
            case 4:
                return upGroupsOf<4>(src, dst, k0, n, phase);
            case 8:
                return upGroupsOf<8>(src, dst, k0, n, phase);
            default:
                for (int64_t k = n - 1; k >= k0; --k)
                    upGroup(src, dst, k, factor, phase);
        }
    }

    template <int F>
    static void upBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
        const typename B::template Up<F> up(phase);
        const int64_t blocks = n / W;
        if constexpr (L::kMaskedTails) {
            const int64_t rest = n - W * blocks;
            if (rest > 0)
                up.storeFirst(L::maskload(src + W * blocks, L::firstLanes(rest)),
                              dst + W * F * blocks, rest * F);
        } else {
            if (n > blocks * W) upGroups(src, dst, blocks * W, n, F, phase);
        }
        for (int64_t b = blocks - 1; b >= 0; --b)
            up.store(L::loadu(src + W * b), dst + W * F * b);
    }

    // Factors of a vector or more: zero the group with whole vectors (overlapping inside the
    // group only, so nothing outside it is touched), then place the sample.
    static void upWide(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
        const auto zero = L::zero();
        for (int64_t k = n - 1; k >= 0; --k) {
            const float v = src[k];
            float* g = dst + k * factor;
            L::storeu(g + factor - W, zero);
            for (int64_t i = factor - 2 * W; i > 0; i -= W)
                L::storeu(g + i, zero);
            L::storeu(g, zero);
            g[phase] = v;
        }
    }

    // Narrower factors: one masked store per group where the layer has them, else one group
    // at a time. The group loops stay out of line: inlined, the compiler's vector versions of
    // them made the AVX2 factor-4 blocks beside them 25-35% slower at 1024 outputs.
    static void upNarrow(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
        if constexpr (L::kMaskedTails) {
            const auto group = L::firstLanes(factor);
            for (int64_t k = n - 1; k >= 0; --k)
                L::maskstore(dst + k * factor, group, L::placeAt(phase, src[k]));
        } else {
            upGroups(src, dst, 0, n, factor, phase);
        }
    }

    template <int F>
    static bool tryUpBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
        if constexpr (B::hasUp(F)) {
            upBlocks<F>(src, dst, n, phase);
            return true;
        }
        return false;
    }

    static void up(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
        bool done = false;
        switch (factor) {
            case 2:
                done = tryUpBlocks<2>(src, dst, n, phase);
                break;
            case 3:
                done = tryUpBlocks<3>(src, dst, n, phase);
                break;
            case 4:
                done = tryUpBlocks<4>(src, dst, n, phase);
                break;
            case 8:
                done = tryUpBlocks<8>(src, dst, n, phase);
                break;
            case 16:
                done = tryUpBlocks<16>(src, dst, n, phase);
                break;
            default:
                break;
        }
        if (done) return;
        if (W > 1 && factor >= W)
            upWide(src, dst, n, factor, phase);
        else
            upNarrow(src, dst, n, factor, phase);
    }

    template <int F>
    static void tryDownBlocks(const float* src, float* dst, int64_t n, int32_t phase, int64_t& j,
                              int64_t& m) {
        if constexpr (B::hasDown(F)) B::template down<F>(src, dst, n, phase, j, m);
    }

    // Samples j, j + F, ... below n to dst[m], ...; returns the count of outputs.
    template <int F>
    [[gnu::always_inline]] static int64_t downRest(const float* src, float* dst, int64_t n,
                                                   int64_t j, int64_t m) {
        for (; j < n; j += F)
            dst[m++] = src[j];
        return m;
    }

    static int64_t down(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
        int64_t m = 0;
        int64_t j = phase;
        switch (factor) {
            case 2:
                tryDownBlocks<2>(src, dst, n, phase, j, m);
                break;
            case 3:
                tryDownBlocks<3>(src, dst, n, phase, j, m);
                break;
            case 4:
                tryDownBlocks<4>(src, dst, n, phase, j, m);
                break;
            case 8:
                tryDownBlocks<8>(src, dst, n, phase, j, m);
                break;
            default:
                break;
        }
        // A known step on the one-lane layer, as in upGroups (the portable kernel ran 6-9%
        // slower than before the lane layer); the vector tiers leave only a few samples here.
        switch (W == 1 ? factor : 0) {
            case 2:
                return downRest<2>(src, dst, n, j, m);
            case 3:
                return downRest<3>(src, dst, n, j, m);
            case 4:
                return downRest<4>(src, dst, n, j, m);
            case 8:
                return downRest<8>(src, dst, n, j, m);
            default:
                for (; j < n; j += factor)
                    dst[m++] = src[j];
                return m;
        }
    }

    static constexpr SamplKernels kTable = {.up = up, .down = down};
};

// The block kernels of a tier that has none.
struct NoBlocks {
    static constexpr bool hasUp(int) { return false; }
    static constexpr bool hasDown(int) { return false; }
};

}  // namespace
}  // namespace orv
