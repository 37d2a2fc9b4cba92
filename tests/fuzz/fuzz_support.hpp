// Shared pieces of the fuzz targets: a reader of the fuzzer's bytes, a report counter installed
// as the error handler (reports return instead of ending the process), output arrays with guard
// words behind them, and the checks that end a run with a message.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/context.hpp"
#include "frame/dispatch.hpp"

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace orv::fuzz {

// Reads the fuzzer's bytes front to back; past the end every value is zero.
class Input {
  public:
    Input(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    uint32_t u32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(byte()) << (8 * k);
        return v;
    }
    uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
    bool flag() { return byte() & 1; }
    // An integer in [lo, hi].
    int range(int lo, int hi) {
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int>(u32() % span);
    }
    // A multiple of 2^-15 in [-scale, scale): the values a model can follow.
    float unit(float scale = 1.0f) {
        const int16_t v = static_cast<int16_t>(byte() | (byte() << 8));
        return static_cast<float>(v) * 0x1p-15f * scale;
    }
    // Any float at all, NaNs, infinities and subnormals included.
    float anyFloat() {
        const uint32_t b = u32();
        float x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    }
    std::size_t left() const { return n_; }

  private:
    const uint8_t* p_;
    std::size_t n_;
};

// Counts the library's reports; installed once per process.
inline int& reportCount() {
    static int count = 0;
    return count;
}

inline int32_t countReport(int32_t status, const char*, const char*, const char*, int32_t) {
    ++reportCount();
    return status;
}

// Call before each library call: the handler is in place and the status of an earlier refusal
// does not stop this call at its first checkpoint.
inline void beforeCall() {
    static const bool installed = [] {
        setErrorHandlerForTesting(&countReport);
        return true;
    }();
    (void)installed;
    setErrorStatus(0);
    reportCount() = 0;
}

// Any tier this build and CPU offer, chosen by the input.
inline void pickIsa(Input& in) {
    const std::span<const Isa> built = builtIsas();
    forceIsa(built[in.byte() % built.size()]);  // clamped to what the CPU runs
}

// count values of T followed by guard words the library must never write; the allocation
// ends right after the guard, so AddressSanitizer sees anything further.
template <class T>
class Guarded {
  public:
    static constexpr std::size_t kGuardBytes = 16;
    explicit Guarded(std::size_t count) : count_(count), bytes_(count * sizeof(T) + kGuardBytes) {
        storage_.resize((bytes_ + sizeof(T) - 1) / sizeof(T));
        std::memset(storage_.data(), 0xA5, storage_.size() * sizeof(T));
    }
    T* data() { return storage_.data(); }
    T& operator[](std::size_t i) { return storage_[i]; }
    std::size_t size() const { return count_; }
    bool guardIntact() const {
        const auto* b = reinterpret_cast<const unsigned char*>(storage_.data());
        for (std::size_t i = count_ * sizeof(T); i < bytes_; ++i)
            if (b[i] != 0xA5) return false;
        return true;
    }
    // The whole buffer, guard included, for comparing before and after a refused call.
    std::vector<unsigned char> snapshot() const {
        const auto* b = reinterpret_cast<const unsigned char*>(storage_.data());
        return {b, b + bytes_};
    }

  private:
    std::size_t count_, bytes_;
    std::vector<T> storage_;
};

// The array of an input vector, also when it is empty: a zero-length block is a valid array,
// and AddressSanitizer faults any access to it.
template <class T>
const T* arrayOf(const std::vector<T>& v) {
    static const T* const empty = new T[0];
    return v.empty() ? empty : v.data();
}

// Byte equality of two records, for "a refused call changed nothing".
template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// a within ulps units in the last place of b (as float), or both tiny, or the same value.
inline bool nearFloat(float a, double b, double ulps) {
    if (sameFloat(a, static_cast<float>(b))) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const double unit = std::ldexp(1.0, std::max(std::ilogb(b), -126) - 23);
    return std::fabs(static_cast<double>(a) - b) <= ulps * unit;
}

}  // namespace orv::fuzz
