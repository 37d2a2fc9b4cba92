// Shared pieces of the fuzz targets: a reader of the fuzzer's bytes, a report counter installed
// as the error handler (reports return instead of ending the process), output arrays with guard
// words behind them, and the checks that end a run with a message.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "float_bits.hpp"
#include "frame/context.hpp"
#include "frame/dispatch.hpp"
#include "frame/memory.hpp"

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
    // A float of a class the input picks: ordinary (as unit), a zero of either sign, a
    // subnormal, a huge value, an infinity, or any bits at all (NaNs of every payload).
    float wild(float scale = 1.0f) {
        const uint8_t c = byte();
        const uint32_t sign = (c & 0x80u) ? 0x80000000u : 0u;
        auto of = [&](uint32_t b) {
            float x;
            b |= sign;
            std::memcpy(&x, &b, sizeof x);
            return x;
        };
        switch (c % 8) {
            case 3:
                return of(0);
            case 4:
                return of(1 + u32() % 0x007FFFFFu);  // subnormal
            case 5:
                return of(0x7E800000u + u32() % 0x00FFFFFFu);  // 2^126 up to FLT_MAX
            case 6:
                return of(0x7F800000u);
            case 7:
                return anyFloat();
            default:
                return unit(scale);
        }
    }
    std::size_t left() const { return n_; }

  private:
    const uint8_t* p_;
    std::size_t n_;
};

// Values for long blocks: a generator seeded by the input, so that a few bytes describe
// thousands of samples; tame values are multiples of 2^-15 in [-scale, scale), the others any
// class of Input::wild.
class Stream {
  public:
    Stream(Input& in, bool wild) : state_(in.u32() | (uint64_t{in.u32()} << 32)), wild_(wild) {}
    float next(float scale = 1.0f) {
        uint8_t b[8];
        const uint64_t v = mix();
        std::memcpy(b, &v, sizeof b);
        Input bytes(b, sizeof b);
        return wild_ && (b[7] & 7) == 0 ? bytes.wild(scale) : bytes.unit(scale);
    }
    uint32_t bits() { return static_cast<uint32_t>(mix() >> 32); }

  private:
    uint64_t mix() {  // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
    bool wild_;
};

// The calling thread's floating-point environment as an input: rounding mode and, on x86,
// flush-to-zero and denormals-are-zero; restored, flags cleared, at the end of the scope. A
// model evaluated inside the scope rounds as the library does.
class FpEnvScope {
  public:
    explicit FpEnvScope(Input& in) {
        const uint8_t b = in.byte();
        static const int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
        // Most inputs keep the default, which the other checks know best.
        if (b < 128) return;
        std::fesetround(kModes[b & 3]);
        nearest_ = (b & 3) == 0;
#if defined(__x86_64__)
        saved_ = _mm_getcsr();
        ftz_ = b & 4;
        daz_ = b & 8;
        _mm_setcsr(_mm_getcsr() | (ftz_ ? 0x8000u : 0u) | (daz_ ? 0x0040u : 0u));
#endif
    }
    ~FpEnvScope() {
#if defined(__x86_64__)
        _mm_setcsr(saved_);
#endif
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    FpEnvScope(const FpEnvScope&) = delete;
    FpEnvScope& operator=(const FpEnvScope&) = delete;
    bool nearest() const {
        return nearest_;
    }
    bool flushes() const {
        return ftz_ || daz_;
    }
    bool daz() const {
        return daz_;
    }

  private:
    bool nearest_ = true, ftz_ = false, daz_ = false;
    unsigned saved_ = 0x1F80u;
};

// Counts the library's reports; installed once per process.
inline int& reportCount() {
    static int count = 0;
    return count;
}

// The status of the last report, which must have a text of its own.
inline int32_t& lastReported() {
    static int32_t status = 0;
    return status;
}

inline int32_t countReport(int32_t status, const char*, const char*, const char*, int32_t) {
    ++reportCount();
    lastReported() = status;
    FUZZ_CHECK(std::strcmp(getStatusText(status), getStatusText(1)) != 0);  // not "unknown"
    return status;
}

// Heap failures as an input: none, the k-th block from now only, or every block from the k-th
// on. Counted per allocation the library asks for.
struct HeapFailures {
    static inline int countdown = -1;
    static inline bool sticky = false;
    static bool hook(std::size_t) {
        if (countdown < 0) return false;
        if (countdown > 0) return --countdown, false;
        if (!sticky) countdown = -1;
        return true;
    }
    explicit HeapFailures(Input& in) {
        const uint8_t b = in.byte();
        setHeapFailHook(&hook);
        countdown = b < 224 ? -1 : (b & 3);
        sticky = b & 4;
    }
    ~HeapFailures() {
        countdown = -1;
        setHeapFailHook(nullptr);
    }
    HeapFailures(const HeapFailures&) = delete;
    HeapFailures& operator=(const HeapFailures&) = delete;
};

// Call before each library call: the handler is in place and the status of an earlier refusal
// does not stop this call at its first checkpoint.
inline void installCounter() {
    setErrorHandlerForTesting(&countReport);
}

inline void beforeCall() {
    static const bool installed = [] {
        installCounter();
        return true;
    }();
    (void)installed;
    setErrorStatus(0);
    reportCount() = 0;
}

// Any tier this build and CPU offer, chosen by the input.
inline void pickIsa(Input& in) {
    const std::span<const Isa> built = builtIsas();
    const Isa isa = built[in.byte() % built.size()];
    forceIsa(isa);  // clamped to what the CPU runs
    FUZZ_CHECK(isaName(isa) != nullptr && (isa == Isa::Scalar) <= isaRunnable(isa));
}

// count values of T, lead elements into the allocation (so that the array starts anywhere a
// T may), followed by guard words the library must never write; the allocation ends right after
// the guard, so AddressSanitizer sees anything further. The lead is a guard too.
template <class T>
class Guarded {
  public:
    static constexpr std::size_t kGuardBytes = 16;
    explicit Guarded(std::size_t count, std::size_t lead = 0)
        : count_(count), lead_(lead), bytes_((lead + count) * sizeof(T) + kGuardBytes) {
        storage_.resize((bytes_ + sizeof(T) - 1) / sizeof(T));
        std::memset(storage_.data(), 0xA5, storage_.size() * sizeof(T));
    }
    T* data() { return storage_.data() + lead_; }
    T& operator[](std::size_t i) { return storage_[lead_ + i]; }
    std::size_t size() const { return count_; }
    bool guardIntact() const {
        const auto* b = reinterpret_cast<const unsigned char*>(storage_.data());
        for (std::size_t i = 0; i < bytes_; ++i)
            if ((i < lead_ * sizeof(T) || i >= (lead_ + count_) * sizeof(T)) && b[i] != 0xA5)
                return false;
        return true;
    }
    // The whole buffer, guards included, for comparing before and after a refused call.
    std::vector<unsigned char> snapshot() const {
        const auto* b = reinterpret_cast<const unsigned char*>(storage_.data());
        return {b, b + bytes_};
    }

  private:
    std::size_t count_, lead_, bytes_;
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

// Byte equality of two arrays (NaNs compare by their bits).
template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

using orv::test::bitsOf;
using orv::test::floatOf;

inline bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// A float the library stored against a model's double, which holds a float value (rounded by a
// cast, or loaded from a float). Compared in double: a cast of the model's value to float could
// flush a subnormal under FTZ, and under DAZ a subnormal the library stored reads as the zero the
// model computed, as it does for the library's next step.
inline bool sameStored(float got, double want) {
    if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want);
    return static_cast<double>(got) == want && std::signbit(got) == std::signbit(want);
}

// How many floats lie between a and b, for finite a and b of the same sign.
inline int64_t ulpsApart(float a, float b) {
    if (std::signbit(a) != std::signbit(b) || !std::isfinite(a) || !std::isfinite(b))
        return bitsOf(a) == bitsOf(b) ? 0 : INT64_MAX;
    const int64_t d = int64_t{bitsOf(a)} - int64_t{bitsOf(b)};
    return d < 0 ? -d : d;
}

// a within ulps units in the last place of b (as float), or both tiny, or the same value.
inline bool nearFloat(float a, double b, double ulps) {
    if (sameFloat(a, static_cast<float>(b))) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const double unit = std::ldexp(1.0, std::max(std::ilogb(b), -126) - 23);
    return std::fabs(static_cast<double>(a) - b) <= ulps * unit;
}

}  // namespace orv::fuzz
