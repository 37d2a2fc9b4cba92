// Helpers of the logarithm and conversion tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orv::test {

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, 4);
    return x;
}

// Distance in units in the last place, counting across zero; NaN only matches NaN.
inline int64_t ulpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0 : INT64_MAX;
    auto key = [](float x) {
        const int64_t u = bitsOf(x);
        return (u & 0x80000000) ? -(u & 0x7FFFFFFF) : u;
    };
    const int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// The address `offset` elements past the first 64-byte boundary in buf, which needs 64 bytes
// to spare beside the offset and the array: tests place arrays at every start offset mod 64
// bytes, the widest vector's reach.
template <class T>
T* at64(std::vector<T>& buf, int offset) {
    const auto a = reinterpret_cast<std::uintptr_t>(buf.data());
    return reinterpret_cast<T*>((a + 63) & ~std::uintptr_t{63}) + offset;
}

// Any finite float, sign included: uniform over bit patterns, so every binade is hit.
inline float randomFiniteFloat(std::mt19937& rng) {
    for (;;) {
        const float x = floatOf(static_cast<uint32_t>(rng()));
        if (std::isfinite(x)) return x;
    }
}

}  // namespace orv::test
