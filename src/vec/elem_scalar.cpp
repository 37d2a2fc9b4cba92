#include <cmath>
#include <cstring>

#include "frame/dispatch.hpp"
#include "vec/elem_kernels.hpp"

namespace orv {

namespace {

inline int32_t bitsOf(float x) {
    int32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(int32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

void absScalar(float* vec, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        vec[i] = floatOf(bitsOf(vec[i]) & 0x7FFFFFFF);
}

// Raw patterns compared as signed integers rank every float, -0.0 below +0.0 and NaNs by
// pattern; the threshold's sign picks which of the four comparisons that ranking needs.
void threshScalar(float* vec, std::ptrdiff_t n, float threshold, int32_t relation) {
    const int32_t t = bitsOf(threshold);
    if (relation != 0) {
        if (t >= 0) {
            for (std::ptrdiff_t i = 0; i < n; ++i)
                if (bitsOf(vec[i]) > t) vec[i] = threshold;
        } else {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const int32_t x = bitsOf(vec[i]);
                if (x >= 0 || x < t) vec[i] = threshold;
            }
        }
    } else {
        if (t >= 0) {
            for (std::ptrdiff_t i = 0; i < n; ++i)
                if (bitsOf(vec[i]) < t) vec[i] = threshold;
        } else {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const int32_t x = bitsOf(vec[i]);
                if (x < 0 && x > t) vec[i] = threshold;
            }
        }
    }
}

// std::isless is the quiet ordered comparison: false for NaN and -0.0, and it raises no
// exception on a quiet NaN, so the caller's flags only see what the square roots raise.
bool sqrtScalar(float* vec, std::ptrdiff_t n) {
    bool negative = false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (std::isless(vec[i], 0.0f))
            negative = true;
        else
            vec[i] = std::sqrt(vec[i]);
    }
    return negative;
}

void mpyScalar(float value, float* dst, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        dst[i] = dst[i] * value;
}

void copyScalar(const float* src, float* dst, std::ptrdiff_t n) {
    if (src == dst) return;
    std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

}  // namespace

const ElemKernels kElemScalar = {absScalar, threshScalar, sqrtScalar, mpyScalar, copyScalar};

const ElemKernels& elemKernels() noexcept {
    return pickKernels(kElemScalar, {.avx2 = ORV_AVX2_TABLE(avx2::kElemAvx2),
                                     .avx512 = ORV_AVX512_TABLE(avx512::kElemAvx512),
                                     .neon = ORV_NEON_TABLE(neon::kElemNeon)});
}

}  // namespace orv
