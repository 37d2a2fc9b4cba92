// Float bit patterns, distances in units in the last place and a portable integer generator,
// shared by the tests that hold results to the bit or to an ulp bound.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orv::test {

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Distance in representable floats, counting across zero (+0.0 and -0.0 are 0 apart); NaN only
// matches NaN.
inline int64_t ulpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0 : INT64_MAX;
    auto key = [](float x) {
        const int64_t u = bitsOf(x);
        return (u & 0x80000000) ? -(u & 0x7FFFFFFF) : u;
    };
    const int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// 64-bit linear congruential generator; its high half is the output. Plain integer arithmetic,
// so every architecture and compiler draws the same inputs (unlike the standard library's
// distributions), which bit-exact hashes need.
class IntGen {
  public:
    explicit IntGen(uint64_t seed) : s_(seed) {}
    uint32_t next() {
        s_ = s_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(s_ >> 32);
    }
    // A multiple of 2^-23 in [-scale, scale): an integer of 24 bits times a power of two,
    // both exact in float.
    float unit(float scale = 1.0f) {
        const int32_t v = static_cast<int32_t>(next() >> 8) - (1 << 23);
        return static_cast<float>(v) * 0x1p-23f * scale;
    }
    std::vector<float> unitVec(std::size_t n, float scale = 1.0f) {
        std::vector<float> v(n);
        for (float& x : v)
            x = unit(scale);
        return v;
    }

  private:
    uint64_t s_;
};

}  // namespace orv::test
