#include <cstdint>
#include <cstring>

#include "frame/x86_intrinsics.hpp"
#include "vec/elem_kernels.hpp"

// Clang, unless told that exceptions matter, rewrites the quiet ordered compare of the square
// root (_CMP_LT_OQ) as the signalling one, which raises the invalid flag on a quiet NaN.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

namespace orv::avx512 {

namespace {

// One sweep over a vector in place: a masked block up to the first 64-byte boundary, whole
// aligned blocks four at a time, then one masked block for the rest. The operation gets the
// lanes that hold elements (`live`) and must not raise a flag in the others, so every
// arithmetic step in it is masked by live; the loads of partial blocks are masked, so no
// byte outside the vector is touched.
template <class Op>
[[gnu::always_inline]] inline void sweep(float* v, std::ptrdiff_t n, Op op) {
    std::ptrdiff_t i = 0;
    const auto addr = reinterpret_cast<std::uintptr_t>(v);
    if (addr % 64 != 0 && addr % sizeof(float) == 0) {
        const std::ptrdiff_t head = static_cast<std::ptrdiff_t>((64 - addr % 64) / sizeof(float));
        const std::ptrdiff_t h = head < n ? head : n;
        const __mmask16 live = static_cast<__mmask16>((1u << h) - 1);
        _mm512_mask_storeu_ps(v, live, op(_mm512_maskz_loadu_ps(live, v), live));
        i = h;
    }
    constexpr __mmask16 kAll = 0xFFFF;
    for (; i + 64 <= n; i += 64) {
        const __m512 a = op(_mm512_loadu_ps(v + i), kAll);
        const __m512 b = op(_mm512_loadu_ps(v + i + 16), kAll);
        const __m512 c = op(_mm512_loadu_ps(v + i + 32), kAll);
        const __m512 d = op(_mm512_loadu_ps(v + i + 48), kAll);
        _mm512_storeu_ps(v + i, a);
        _mm512_storeu_ps(v + i + 16, b);
        _mm512_storeu_ps(v + i + 32, c);
        _mm512_storeu_ps(v + i + 48, d);
    }
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(v + i, op(_mm512_loadu_ps(v + i), kAll));
    if (i < n) {
        const __mmask16 live = static_cast<__mmask16>((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(v + i, live, op(_mm512_maskz_loadu_ps(live, v + i), live));
    }
}

void absAvx512(float* vec, std::ptrdiff_t n) {
    const __m512i mask = _mm512_set1_epi32(0x7FFFFFFF);
    sweep(vec, n, [&](__m512 x, __mmask16) {
        return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(x), mask));
    });
}

// The replace-mask of sixteen raw patterns; the case is chosen once per call (see the scalar
// kernel for why four comparisons cover the ranking).
template <int kCase>
[[gnu::always_inline]] inline __mmask16 threshMask(__m512i x, __m512i t) {
    if constexpr (kCase == 0) {  // greater-than, threshold sign clear: x > t
        return _mm512_cmpgt_epi32_mask(x, t);
    } else if constexpr (kCase == 1) {  // greater-than, sign set: x >= 0 or x < t
        return static_cast<__mmask16>(_mm512_cmpge_epi32_mask(x, _mm512_setzero_si512()) |
                                      _mm512_cmplt_epi32_mask(x, t));
    } else if constexpr (kCase == 2) {  // less-than, sign clear: x < t
        return _mm512_cmplt_epi32_mask(x, t);
    } else {  // less-than, sign set: x < 0 and x > t
        return _mm512_mask_cmpgt_epi32_mask(_mm512_cmplt_epi32_mask(x, _mm512_setzero_si512()), x,
                                            t);
    }
}

template <int kCase>
void threshLoop(float* vec, std::ptrdiff_t n, float threshold) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    const __m512i t = _mm512_set1_epi32(tb);
    const __m512 tv = _mm512_set1_ps(threshold);
    sweep(vec, n, [&](__m512 x, __mmask16) {
        return _mm512_mask_blend_ps(threshMask<kCase>(_mm512_castps_si512(x), t), x, tv);
    });
}

void threshAvx512(float* vec, std::ptrdiff_t n, float threshold, int32_t relation) {
    int32_t tb;
    std::memcpy(&tb, &threshold, sizeof tb);
    if (relation != 0)
        tb >= 0 ? threshLoop<0>(vec, n, threshold) : threshLoop<1>(vec, n, threshold);
    else
        tb >= 0 ? threshLoop<2>(vec, n, threshold) : threshLoop<3>(vec, n, threshold);
}

// The quiet ordered compare finds the negatives (not -0.0, not NaN); the square root runs on
// the other live lanes only, so it raises exactly the flags of the element loop.
bool sqrtAvx512(float* vec, std::ptrdiff_t n) {
    __mmask16 seen = 0;
    sweep(vec, n, [&](__m512 x, __mmask16 live) {
        const __mmask16 neg = _mm512_mask_cmp_ps_mask(live, x, _mm512_setzero_ps(), _CMP_LT_OQ);
        seen = static_cast<__mmask16>(seen | neg);
        return _mm512_mask_sqrt_ps(x, static_cast<__mmask16>(live & ~neg), x);
    });
    return seen != 0;
}

void mpyAvx512(float value, float* dst, std::ptrdiff_t n) {
    const __m512 v = _mm512_set1_ps(value);
    sweep(dst, n, [&](__m512 x, __mmask16 live) { return _mm512_maskz_mul_ps(live, x, v); });
}

void copyAvx512(const float* src, float* dst, std::ptrdiff_t n) {
    if (src == dst) return;
    std::ptrdiff_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512 a = _mm512_loadu_ps(src + i);
        const __m512 b = _mm512_loadu_ps(src + i + 16);
        const __m512 c = _mm512_loadu_ps(src + i + 32);
        const __m512 d = _mm512_loadu_ps(src + i + 48);
        _mm512_storeu_ps(dst + i, a);
        _mm512_storeu_ps(dst + i + 16, b);
        _mm512_storeu_ps(dst + i + 32, c);
        _mm512_storeu_ps(dst + i + 48, d);
    }
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(dst + i, _mm512_loadu_ps(src + i));
    if (i < n) {
        const __mmask16 live = static_cast<__mmask16>((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(dst + i, live, _mm512_maskz_loadu_ps(live, src + i));
    }
}

}  // namespace

const ElemKernels kElemAvx512 = {absAvx512, threshAvx512, sqrtAvx512, mpyAvx512, copyAvx512};

}  // namespace orv::avx512
