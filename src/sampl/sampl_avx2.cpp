#include <immintrin.h>

#include "sampl/sampl_kernels.hpp"

namespace orv::avx2 {

namespace {

// One group of the up-sampler, for the factors without a vector shape and for the tails.
void upGroup(const float* src, float* dst, int64_t k, int32_t factor, int32_t phase) {
    const float v = src[k];
    float* g = dst + k * factor;
    for (int32_t i = factor - 1; i > phase; --i)
        g[i] = 0.0f;
    g[phase] = v;
    for (int32_t i = phase - 1; i >= 0; --i)
        g[i] = 0.0f;
}

// Factors 2, 4 and 8: eight source samples make 8 * F outputs, built as F / ... vectors of
// eight by a lane permutation and a mask that keeps lane `phase` of every group. Blocks go
// from the top down and each block is loaded before its stores, so in place is safe: the
// block's write range starts at F * k0 >= k0 and every unread sample lies below k0.
template <int F>
void upBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
    constexpr int kVecs = F;  // 8 inputs -> 8 * F outputs = F vectors
    __m256i idx[kVecs];
    for (int j = 0; j < kVecs; ++j) {
        alignas(32) int32_t lanes[8];
        for (int l = 0; l < 8; ++l)
            lanes[l] = (8 * j + l) / F;
        idx[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    alignas(32) int32_t keep[8];
    for (int l = 0; l < 8; ++l)
        keep[l] = (l % F == phase) ? -1 : 0;
    const __m256 mask =
        _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(keep)));

    const int64_t blocks = n / 8;
    for (int64_t k = n - 1; k >= blocks * 8; --k)
        upGroup(src, dst, k, F, phase);
    for (int64_t b = blocks - 1; b >= 0; --b) {
        const __m256 x = _mm256_loadu_ps(src + 8 * b);
        float* out = dst + 8 * F * b;
        for (int j = kVecs - 1; j >= 0; --j)
            _mm256_storeu_ps(out + 8 * j, _mm256_and_ps(_mm256_permutevar8x32_ps(x, idx[j]), mask));
    }
}

// Wide factors: zero the group with whole vectors (overlapping inside the group only, so
// nothing outside it is touched), then place the sample.
void upWide(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    const __m256 zero = _mm256_setzero_ps();
    for (int64_t k = n - 1; k >= 0; --k) {
        const float v = src[k];
        float* g = dst + k * factor;
        _mm256_storeu_ps(g + factor - 8, zero);
        for (int32_t i = factor - 16; i > 0; i -= 8)
            _mm256_storeu_ps(g + i, zero);
        _mm256_storeu_ps(g, zero);
        g[phase] = v;
    }
}

void upAvx2(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    switch (factor) {
        case 2:
            upBlocks<2>(src, dst, n, phase);
            return;
        case 4:
            upBlocks<4>(src, dst, n, phase);
            return;
        case 8:
            upBlocks<8>(src, dst, n, phase);
            return;
        default:
            break;
    }
    if (factor >= 8) {
        upWide(src, dst, n, factor, phase);
        return;
    }
    for (int64_t k = n - 1; k >= 0; --k)
        upGroup(src, dst, k, factor, phase);
}

// Factors 2 and 4: the kept samples of consecutive vectors are gathered by in-lane shuffles
// and one cross-lane permutation. Output m is written after input phase + F * m was read,
// and dst + m <= src + phase + F * m, so in place is safe.
int64_t downAvx2(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    int64_t m = 0;
    int64_t j = phase;
    if (factor == 2) {
        for (; j + 16 <= n; j += 16, m += 8) {
            const __m256 a = _mm256_loadu_ps(src + j);
            const __m256 b = _mm256_loadu_ps(src + j + 8);
            const __m256 ab = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            _mm256_storeu_ps(dst + m, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                          _mm256_castps_pd(ab), _MM_SHUFFLE(3, 1, 2, 0))));
        }
    } else if (factor == 4) {
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; j + 32 <= n; j += 32, m += 8) {
            const __m256 a = _mm256_loadu_ps(src + j);
            const __m256 b = _mm256_loadu_ps(src + j + 8);
            const __m256 c = _mm256_loadu_ps(src + j + 16);
            const __m256 d = _mm256_loadu_ps(src + j + 24);
            const __m256 ab = _mm256_shuffle_ps(a, b, 0);
            const __m256 cd = _mm256_shuffle_ps(c, d, 0);
            const __m256 abcd = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            _mm256_storeu_ps(dst + m, _mm256_permutevar8x32_ps(abcd, order));
        }
    }
    for (; j < n; j += factor)
        dst[m++] = src[j];
    return m;
}

}  // namespace

const SamplKernels kSamplAvx2 = {upAvx2, downAvx2};

}  // namespace orv::avx2
