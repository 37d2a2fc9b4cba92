#include <cstdint>

#include "frame/x86_intrinsics.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv::avx512 {

namespace {

// Factors 2, 4, 8 and 16: sixteen source samples make 16 F outputs, F vectors, each one lane
// permutation that keeps lane `phase` of every group and zeroes the rest. Blocks go from the
// top down, the partial block (masked) first, and each block is loaded before its stores, so
// in place is safe: the block's write range starts at F k0 >= k0 and every unread sample lies
// below k0.
template <int F>
void upBlocks(const float* src, float* dst, int64_t n, int32_t phase) {
    __m512i idx[F];
    for (int j = 0; j < F; ++j) {
        alignas(64) int32_t lanes[16];
        for (int l = 0; l < 16; ++l)
            lanes[l] = (16 * j + l) / F;
        idx[j] = _mm512_load_si512(lanes);
    }
    unsigned keepBits = 0;
    for (int l = 0; l < 16; ++l)
        if (l % F == phase) keepBits |= 1u << l;
    const __mmask16 keep = static_cast<__mmask16>(keepBits);

    const int64_t blocks = n / 16;
    const int64_t rest = n - 16 * blocks;
    if (rest > 0) {
        const __m512 x =
            _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << rest) - 1), src + 16 * blocks);
        float* out = dst + 16 * F * blocks;
        const int64_t outs = rest * F;  // below 16 F
        for (int j = F - 1; j >= 0; --j) {
            const int64_t left = outs - 16 * j;
            if (left <= 0) continue;
            const __mmask16 m = left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1);
            _mm512_mask_storeu_ps(out + 16 * j, m, _mm512_maskz_permutexvar_ps(keep, idx[j], x));
        }
    }
    for (int64_t b = blocks - 1; b >= 0; --b) {
        const __m512 x = _mm512_loadu_ps(src + 16 * b);
        float* out = dst + 16 * F * b;
        for (int j = F - 1; j >= 0; --j)
            _mm512_storeu_ps(out + 16 * j, _mm512_maskz_permutexvar_ps(keep, idx[j], x));
    }
}

// Other factors up to 16: one masked store per group writes its F outputs, the sample at
// lane `phase` and zeros elsewhere. The sample is read before the store that may cover it.
void upNarrow(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    const __mmask16 group = static_cast<__mmask16>((1u << factor) - 1);
    const __mmask16 at = static_cast<__mmask16>(1u << phase);
    for (int64_t k = n - 1; k >= 0; --k)
        _mm512_mask_storeu_ps(dst + k * factor, group,
                              _mm512_maskz_mov_ps(at, _mm512_set1_ps(src[k])));
}

// Wide factors: zero the group with whole vectors (overlapping inside the group only, so
// nothing outside it is touched), then place the sample.
void upWide(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    const __m512 zero = _mm512_setzero_ps();
    for (int64_t k = n - 1; k >= 0; --k) {
        const float v = src[k];
        float* g = dst + k * factor;
        _mm512_storeu_ps(g + factor - 16, zero);
        for (int32_t i = factor - 32; i > 0; i -= 16)
            _mm512_storeu_ps(g + i, zero);
        _mm512_storeu_ps(g, zero);
        g[phase] = v;
    }
}

void upAvx512(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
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
        case 16:
            upBlocks<16>(src, dst, n, phase);
            return;
        default:
            break;
    }
    if (factor < 16)
        upNarrow(src, dst, n, factor, phase);
    else
        upWide(src, dst, n, factor, phase);
}

// Factors 2, 4 and 8: sixteen kept samples from 16 F inputs by two-source lane permutations
// (for 8, two rounds). Output m is written after input phase + F m was read, and
// dst + m <= src + phase + F m, so in place is safe.
int64_t downAvx512(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    int64_t m = 0;
    int64_t j = phase;
    // Lane l of the result <- lane F l of the pair (a, b), for the 32 / F lanes it fills.
    auto strided = [](int f) {
        alignas(64) int32_t lanes[16];
        for (int l = 0; l < 16; ++l)
            lanes[l] = (f * l) % 32;
        return _mm512_load_si512(lanes);
    };
    if (factor == 2) {
        const __m512i idx = strided(2);
        for (; j + 32 <= n; j += 32, m += 16)
            _mm512_storeu_ps(dst + m, _mm512_permutex2var_ps(_mm512_loadu_ps(src + j), idx,
                                                             _mm512_loadu_ps(src + j + 16)));
    } else if (factor == 4 || factor == 8) {
        const __m512i idx = strided(factor);
        const int64_t span = 16 * factor;
        const int quarters = factor / 2;  // pairs of input vectors per block
        for (; j + span <= n; j += span, m += 16) {
            // Each pair of inputs gives 32 / F kept samples in its low lanes.
            __m512 part[4];
            for (int p = 0; p < quarters; ++p)
                part[p] = _mm512_permutex2var_ps(_mm512_loadu_ps(src + j + 32 * p), idx,
                                                 _mm512_loadu_ps(src + j + 32 * p + 16));
            __m512 out;
            if (factor == 4) {
                out = _mm512_shuffle_f32x4(part[0], part[1], _MM_SHUFFLE(1, 0, 1, 0));
            } else {
                const __m512 lo = _mm512_shuffle_f32x4(part[0], part[1], _MM_SHUFFLE(0, 0, 0, 0));
                const __m512 hi = _mm512_shuffle_f32x4(part[2], part[3], _MM_SHUFFLE(0, 0, 0, 0));
                out = _mm512_shuffle_f32x4(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
            }
            _mm512_storeu_ps(dst + m, out);
        }
    }
    for (; j < n; j += factor)
        dst[m++] = src[j];
    return m;
}

}  // namespace

const SamplKernels kSamplAvx512 = {upAvx512, downAvx512};

}  // namespace orv::avx512
