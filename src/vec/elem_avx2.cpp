#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "vec/elem_kernels.hpp"

// Clang, unless told that exceptions matter, rewrites the quiet ordered compare of the square
// root (_CMP_LT_OQ) as the signalling one, which raises the invalid flag on a quiet NaN.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

namespace orv::avx2 {

namespace {

// Scalar element loops for heads and tails, written out here so that this file shares no
// inline function with the baseline files.
float absOne(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    b &= 0x7FFFFFFFu;
    std::memcpy(&x, &b, sizeof b);
    return x;
}

// Elements up to the first 32-byte boundary of dst, so the main loops store aligned.
std::ptrdiff_t headCount(const float* p, std::ptrdiff_t n) {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    if (addr % sizeof(float)) return 0;
    std::ptrdiff_t head = static_cast<std::ptrdiff_t>(((32 - addr % 32) % 32) / sizeof(float));
    return head < n ? head : n;
}

void absAvx2(float* vec, std::ptrdiff_t n) {
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    std::ptrdiff_t i = 0;
    const std::ptrdiff_t head = headCount(vec, n);
    for (; i < head; ++i)
        vec[i] = absOne(vec[i]);
    for (; i + 32 <= n; i += 32) {
        __m256 a = _mm256_loadu_ps(vec + i);
        __m256 b = _mm256_loadu_ps(vec + i + 8);
        __m256 c = _mm256_loadu_ps(vec + i + 16);
        __m256 d = _mm256_loadu_ps(vec + i + 24);
        _mm256_storeu_ps(vec + i, _mm256_and_ps(a, mask));
        _mm256_storeu_ps(vec + i + 8, _mm256_and_ps(b, mask));
        _mm256_storeu_ps(vec + i + 16, _mm256_and_ps(c, mask));
        _mm256_storeu_ps(vec + i + 24, _mm256_and_ps(d, mask));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(vec + i, _mm256_and_ps(_mm256_loadu_ps(vec + i), mask));
    for (; i < n; ++i)
        vec[i] = absOne(vec[i]);
}

// The replace-mask of one vector of raw patterns; case is chosen once per call (see the
// scalar kernel for why four comparisons cover the ranking).
template <int kCase>
__m256i threshMask(__m256i x, __m256i t) {
    if constexpr (kCase == 0) {  // greater-than, threshold sign clear: x > t
        return _mm256_cmpgt_epi32(x, t);
    } else if constexpr (kCase == 1) {  // greater-than, sign set: x >= 0 or x < t
        return _mm256_or_si256(_mm256_cmpgt_epi32(x, _mm256_set1_epi32(-1)),
                               _mm256_cmpgt_epi32(t, x));
    } else if constexpr (kCase == 2) {  // less-than, sign clear: x < t
        return _mm256_cmpgt_epi32(t, x);
    } else {  // less-than, sign set: x < 0 and x > t
        return _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), x),
                                _mm256_cmpgt_epi32(x, t));
    }
}

template <int kCase>
bool threshReplace(int32_t x, int32_t t) {
    if constexpr (kCase == 0) return x > t;
    if constexpr (kCase == 1) return x >= 0 || x < t;
    if constexpr (kCase == 2) return x < t;
    return x < 0 && x > t;
}

template <int kCase>
void threshLoop(float* vec, std::ptrdiff_t n, float threshold) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    const __m256i t = _mm256_set1_epi32(tb);
    const __m256 tv = _mm256_set1_ps(threshold);
    std::ptrdiff_t i = 0;
    auto one = [&](std::ptrdiff_t k) {
        int32_t x;
        std::memcpy(&x, vec + k, sizeof x);
        if (threshReplace<kCase>(x, tb)) vec[k] = threshold;
    };
    const std::ptrdiff_t head = headCount(vec, n);
    for (; i < head; ++i)
        one(i);
    for (; i + 16 <= n; i += 16) {
        __m256 a = _mm256_loadu_ps(vec + i);
        __m256 b = _mm256_loadu_ps(vec + i + 8);
        __m256 ma = _mm256_castsi256_ps(threshMask<kCase>(_mm256_castps_si256(a), t));
        __m256 mb = _mm256_castsi256_ps(threshMask<kCase>(_mm256_castps_si256(b), t));
        _mm256_storeu_ps(vec + i, _mm256_blendv_ps(a, tv, ma));
        _mm256_storeu_ps(vec + i + 8, _mm256_blendv_ps(b, tv, mb));
    }
    for (; i + 8 <= n; i += 8) {
        __m256 a = _mm256_loadu_ps(vec + i);
        __m256 ma = _mm256_castsi256_ps(threshMask<kCase>(_mm256_castps_si256(a), t));
        _mm256_storeu_ps(vec + i, _mm256_blendv_ps(a, tv, ma));
    }
    for (; i < n; ++i)
        one(i);
}

void threshAvx2(float* vec, std::ptrdiff_t n, float threshold, int32_t relation) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    if (relation != 0)
        tb >= 0 ? threshLoop<0>(vec, n, threshold) : threshLoop<1>(vec, n, threshold);
    else
        tb >= 0 ? threshLoop<2>(vec, n, threshold) : threshLoop<3>(vec, n, threshold);
}

// Negative lanes are zeroed before the square root and restored after, so the vector
// instruction raises exactly the flags the element loop would (none for a skipped element).
bool sqrtAvx2(float* vec, std::ptrdiff_t n) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 seen = zero;
    bool negative = false;
    std::ptrdiff_t i = 0;
    // isless is the quiet ordered comparison (false for NaN, no flag on a quiet NaN); the
    // comiss-based intrinsics treat an unordered result as "less". The builtin and the
    // intrinsic stand in for std::isless and std::sqrt, whose inline bodies a Debug build
    // would emit here as weak copies built with AVX2 flags.
    auto one = [&](std::ptrdiff_t k) {
        if (__builtin_isless(vec[k], 0.0f))
            negative = true;
        else
            vec[k] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(vec[k])));
    };
    const std::ptrdiff_t head = headCount(vec, n);
    for (; i < head; ++i)
        one(i);
    for (; i + 8 <= n; i += 8) {
        __m256 x = _mm256_loadu_ps(vec + i);
        __m256 neg = _mm256_cmp_ps(x, zero, _CMP_LT_OQ);
        __m256 r = _mm256_sqrt_ps(_mm256_andnot_ps(neg, x));
        _mm256_storeu_ps(vec + i, _mm256_blendv_ps(r, x, neg));
        seen = _mm256_or_ps(seen, neg);
    }
    for (; i < n; ++i)
        one(i);
    return negative || _mm256_movemask_ps(seen) != 0;
}

void mpyAvx2(float value, float* dst, std::ptrdiff_t n) {
    const __m256 v = _mm256_set1_ps(value);
    std::ptrdiff_t i = 0;
    const std::ptrdiff_t head = headCount(dst, n);
    for (; i < head; ++i)
        dst[i] = dst[i] * value;
    for (; i + 32 <= n; i += 32) {
        __m256 a = _mm256_mul_ps(_mm256_loadu_ps(dst + i), v);
        __m256 b = _mm256_mul_ps(_mm256_loadu_ps(dst + i + 8), v);
        __m256 c = _mm256_mul_ps(_mm256_loadu_ps(dst + i + 16), v);
        __m256 d = _mm256_mul_ps(_mm256_loadu_ps(dst + i + 24), v);
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
        _mm256_storeu_ps(dst + i + 16, c);
        _mm256_storeu_ps(dst + i + 24, d);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_loadu_ps(dst + i), v));
    for (; i < n; ++i)
        dst[i] = dst[i] * value;
}

void copyAvx2(const float* src, float* dst, std::ptrdiff_t n) {
    if (src == dst) return;
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 a = _mm256_loadu_ps(src + i);
        __m256 b = _mm256_loadu_ps(src + i + 8);
        __m256 c = _mm256_loadu_ps(src + i + 16);
        __m256 d = _mm256_loadu_ps(src + i + 24);
        _mm256_storeu_ps(dst + i, a);
        _mm256_storeu_ps(dst + i + 8, b);
        _mm256_storeu_ps(dst + i + 16, c);
        _mm256_storeu_ps(dst + i + 24, d);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
    for (; i < n; ++i)
        dst[i] = src[i];
}

}  // namespace

const ElemKernels kElemAvx2 = {absAvx2, threshAvx2, sqrtAvx2, mpyAvx2, copyAvx2};

}  // namespace orv::avx2
