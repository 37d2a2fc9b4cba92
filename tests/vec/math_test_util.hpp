// Helpers of the logarithm and conversion tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "float_bits.hpp"

namespace orv::test {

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
