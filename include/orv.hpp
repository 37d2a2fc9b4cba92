// orv.hpp: the C++ interface of orv, header-only, over the C functions of orv.h.
//
// C++17 or later. Everything lives in namespace orv; nothing here is compiled into liborv.so.
//
// API summary
//   Span<T>                 view of contiguous T (std::span<T> under C++20; in C++17 a small class
//                           built from any container with data()/size(), or from (pointer, size))
//   Error                   std::runtime_error with status() (StatusCode), function() (the C
//                           function's name) and context() (the library's text of the failed check)
//   StatusCode              no_error, out_of_memory, bad_argument (the library's status values)
//   version_major, version_minor, version_patch, version_string
//
//   FirFilter(taps)                         single-rate FIR, taps[k] weighs the input k steps old
//     process(in, out)                      in.size() == out.size(), no overlap
//     reset(), set_taps(taps) (same count), set_history(past), history(), history(out)
//     num_taps(), history_size() (num_taps() - 1 values, oldest first), taps()
//   MultirateFirFilter(taps, up, down, up_phase = 0, down_phase = 0)
//     output_size(n) (n a multiple of down: n / down * up), process(in, out) with
//     out.size() == output_size(in.size()); reset(), set_taps, set_history, history (history_size()
//     = ceil(num_taps / up) past inputs), up(), down(), up_phase(), down_phase()
//   IirFilter / ComplexIirFilter            real and complex signals, real coefficients
//                                           (the complex one wraps the managed state)
//     from_ba(b, a)                         direct form, scipy's (b, a); the shorter one padded
//     from_taps(taps)                       direct form, [b0..bN, a0..aN]
//     from_sos(sos)                         biquad cascade, six numbers b0 b1 b2 a0 a1 a2 a section
//     process(in, out) (equal sizes; in and out may be the same array), reset(), order(),
//     num_sections() (0 for a direct form), state() / set_state(values) (the raw delay line,
//     state_size() floats: order(), or 2 * order() for complex signals, to resume a stream in a
//     filter of the same coefficients)
//   RealFft(n)                              n a power of two, 1 <= n <= 2^31
//     forward(buf) / inverse(buf, FftScaling) in place over n + 2 floats (CCS spectrum)
//     forward(in[n], spectrum[n/2+1]) / inverse(spectrum[n/2+1], out[n], FftScaling)
//     spectrum(buf) -> Span<std::complex<float>> (n/2 + 1 values); cspectrum(const buf)
//     size(), order(), buffer_size() (n + 2), spectrum_size() (n/2 + 1)
//   FftScaling                              by_n (the inverse divides by n), none
//   Upsampler(factor, phase = 0)            output_size(n) = n * factor
//   Downsampler(factor, phase = 0)          output_size(n) (for the current phase; the phase
//                                           carries over from block to block)
//     process(in, out) -> count written; out holds at least output_size(in.size()) and may
//     start at in.data() (in place); factor(), phase(), Downsampler::reset() (back to the phase
//     given at construction)
//   abs(v), threshold(v, level, Threshold::below|above), sqrt(v), scale(v, value),
//   log(in, out) / log(v), cart_to_polar(in, mag, phase), polar_to_cart(mag, phase, out)
//
// Old names, deprecated and kept until 0.4.0: FirMultirate (MultirateFirFilter), its
// up_factor() and down_factor() (up(), down()), UpSampler (Upsampler), DownSampler (Downsampler).
//
// Errors. Every call checks, before it calls into the library, what the C function would check
// and what only the container sizes can tell, and throws orv::Error instead of reaching the C
// error path (which ends the process). function() and context() are those the library would
// report; checks of sizes the C interface never sees have texts of their own in the same style
// ("in.size()!=out.size()"). what() adds the sizes or values involved.
// Empty blocks are valid and do nothing (the C functions refuse a count of 0); a view with
// elements at a null address is refused with the C function's null-pointer text.
// Buffers belong to the objects and come from operator new, so a failed allocation is
// std::bad_alloc. What remains: ComplexIirFilter owns a managed state whose buffers the library
// allocates (if that fails the library ends the process), and RealFft builds the library's shared
// table cache at construction; if that cache cannot get memory the library ends the process (out of
// memory twice, after flushing the cache).
//
// Threads: an object must not be used by two threads at once; distinct objects are independent.
// A copy is an independent filter with its own history.
#ifndef ORV_HPP
#define ORV_HPP

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
#include <span>
#define ORV_HPP_STD_SPAN 1
#endif

#include "orv.h"

namespace orv {

inline constexpr int version_major = ORV_VERSION_MAJOR;
inline constexpr int version_minor = ORV_VERSION_MINOR;
inline constexpr int version_patch = ORV_VERSION_PATCH;
inline constexpr const char* version_string = ORV_VERSION_STRING;

// ---------------------------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------------------------

#ifdef ORV_HPP_STD_SPAN
template <class T>
using Span = std::span<T>;
#else
namespace detail {
template <class R, class T, class = void>
struct IsRangeOf : std::false_type {};
// A container converts when its elements are T (or T without const), as std::span requires.
template <class R, class T>
struct IsRangeOf<
    R, T,
    std::void_t<decltype(std::data(std::declval<R&>())), decltype(std::size(std::declval<R&>()))>>
    : std::is_convertible<std::remove_pointer_t<decltype(std::data(std::declval<R&>()))> (*)[],
                          T (*)[]> {};
}  // namespace detail

template <class T>
class Span {
  public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;
    using size_type = std::size_t;
    using pointer = T*;
    using reference = T&;
    using iterator = T*;

    constexpr Span() noexcept = default;
    constexpr Span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    // As with std::span, a temporary container binds only to a view of const elements.
    template <class R,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<R>, Span> &&
                                       detail::IsRangeOf<R, T>::value &&
                                       (std::is_lvalue_reference_v<R> || std::is_const_v<T>)>>
    constexpr Span(R&& r) noexcept(noexcept(std::data(r)) && noexcept(std::size(r)))
        : data_(std::data(r)), size_(static_cast<std::size_t>(std::size(r))) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }
    constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

enum class StatusCode : std::int32_t { no_error = 0, out_of_memory = -4, bad_argument = -5 };

class Error : public std::runtime_error {
  public:
    Error(StatusCode status, const char* function, const char* context,
          const std::string& details = std::string())
        : std::runtime_error(message(status, function, context, details)),
          status_(status),
          function_(function),
          context_(context) {}

    StatusCode status() const noexcept { return status_; }
    // The C function that would have reported, e.g. "orvsbFirl".
    const char* function() const noexcept { return function_; }
    // The text of the failed check, e.g. "Invalid array length".
    const char* context() const noexcept { return context_; }

  private:
    static std::string message(StatusCode status, const char* function, const char* context,
                               const std::string& details) {
        std::string m = std::string(function) + ": ";
        m += status == StatusCode::out_of_memory ? "Out of memory" : "Bad argument";
        m += ": ";
        m += context;
        if (!details.empty()) m += " (" + details + ")";
        return m;
    }

    // Every function name and context is a string literal, so copying an Error cannot throw.
    StatusCode status_;
    const char* function_;
    const char* context_;
};

namespace detail {

[[noreturn]] inline void fail(const char* function, const char* context,
                              const std::string& details = std::string()) {
    throw Error(StatusCode::bad_argument, function, context, details);
}

inline std::string sizeText(const char* name, std::size_t v) {
    return std::string(name) + "=" + std::to_string(v);
}

inline std::string sizeText(const char* a, std::size_t va, const char* b, std::size_t vb) {
    return sizeText(a, va) + ", " + sizeText(b, vb);
}

// Enough digits to read back the same float (std::to_string would print 1e-9 as 0.000000).
inline std::string num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

// A view with elements but no address: the null pointer the C function would refuse.
template <class T>
void notNull(Span<T> v, const char* function, const char* context) {
    if (v.data() == nullptr && v.size() != 0)
        fail(function, context, sizeText("size()", v.size()) + " at a null address");
}

constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// The C interface counts in int32_t.
inline int32_t count32(std::size_t n, const char* function, const char* what) {
    if (n > kMaxCount) fail(function, "size>INT32_MAX", sizeText(what, n));
    return static_cast<int32_t>(n);
}

// True when [a, a + an) and [b, b + bn) share a byte; std::less orders unrelated pointers.
inline bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) noexcept {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    std::less<const unsigned char*> lt;
    return an != 0 && bn != 0 && lt(pa, pb + bn) && lt(pb, pa + an);
}

// True when an element compares below zero (-0.0 and NaN do not). This is a second pass over the
// vector, so it is kept lean: no early exit and many independent or-accumulators, which
// compilers turn into vector compares without a dependency chain (a single bool accumulator
// stays scalar and costs three times the square root itself).
inline bool anyNegative(const float* v, std::size_t n) noexcept {
    constexpr std::size_t kLanes = 32;
    // All-ones masks, so each lane costs the comparison and one OR, as the compare writes them.
    std::uint32_t acc[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j)
            acc[j] |= 0u - static_cast<std::uint32_t>(v[i + j] < 0.0f);
    std::uint32_t any = 0;
    for (; i < n; ++i)
        any |= v[i] < 0.0f ? 1u : 0u;
    for (const std::uint32_t a : acc)
        any |= a;
    return any != 0;
}

// A leading coefficient the library refuses: neither below nor above zero (+-0 and NaN).
inline bool isZeroOrNan(float x) noexcept {
    return !(x < 0.0f || x > 0.0f);
}

// Heap array aligned for the library's vector loads; copies are deep.
template <class T>
class Buffer {
  public:
    static constexpr std::size_t kAlign = 64;

    Buffer() noexcept = default;
    explicit Buffer(std::size_t n) : size_(n) {
        if (n != 0) {
            if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
            data_ = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kAlign)));
            std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
        }
    }
    Buffer(const Buffer& o) : Buffer(o.size_) {
        if (size_ != 0) std::memcpy(static_cast<void*>(data_), o.data_, size_ * sizeof(T));
    }
    Buffer(Buffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Buffer& operator=(Buffer o) noexcept {
        swap(o);
        return *this;
    }
    ~Buffer() {
        if (data_) ::operator delete(static_cast<void*>(data_), std::align_val_t(kAlign));
    }
    void swap(Buffer& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }

    T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

inline const ComplexFloat* asC(const std::complex<float>* p) noexcept {
    return reinterpret_cast<const ComplexFloat*>(p);
}
inline ComplexFloat* asC(std::complex<float>* p) noexcept {
    return reinterpret_cast<ComplexFloat*>(p);
}

// ---------------------------------------------------------------------------------------------
// FIR: the object owns the tap array, the delay array and both records.
// ---------------------------------------------------------------------------------------------

class FirBase {
  public:
    FirBase(const FirBase& o) : taps_(o.taps_), dlyl_(o.dlyl_), tap_(o.tap_), dly_(o.dly_) {
        attach();
    }
    FirBase(FirBase&& o) noexcept
        : taps_(std::move(o.taps_)), dlyl_(std::move(o.dlyl_)), tap_(o.tap_), dly_(o.dly_) {
        attach();
        o.attach();
    }
    FirBase& operator=(const FirBase& o) {
        if (this != &o) *this = FirBase(o);
        return *this;
    }
    FirBase& operator=(FirBase&& o) noexcept {
        taps_ = std::move(o.taps_);
        dlyl_ = std::move(o.dlyl_);
        tap_ = o.tap_;
        dly_ = o.dly_;
        attach();
        o.attach();
        return *this;
    }
    ~FirBase() = default;

    std::size_t num_taps() const noexcept { return taps_.size(); }
    Span<const float> taps() const noexcept { return {taps_.data(), taps_.size()}; }
    // Past inputs that the next block's first outputs depend on.
    std::size_t history_size() const noexcept {
        return tap_.multiRate == 0 ? (dlyl_.size() == 0 ? 0 : dlyl_.size() - 1) : dlyl_.size();
    }

    // New tap values, as many as before; the history is kept.
    void set_taps(Span<const float> taps) {
        notNull(taps, "orvsFirlSetTaps", "Null buffer pointer");
        if (taps.size() != taps_.size())
            fail("orvsFirlSetTaps", "taps.size()!=tapsLen",
                 sizeText("taps.size()", taps.size(), "tapsLen", taps_.size()));
        if (taps_.size() == 0) return;
        ::orvsFirlSetTaps(taps.data(), &tap_);
    }

    // Forget the history: the filter starts again from silence.
    void reset() noexcept {
        if (dlyl_.size() != 0) ::orvsFirlSetDlyl(&tap_, nullptr, &dly_);
    }

    // past: history_size() inputs, oldest first.
    void set_history(Span<const float> past) {
        notNull(past, "orvsFirlSetDlyl", "Null buffer pointer");
        if (past.size() != history_size())
            fail("orvsFirlSetDlyl", "past.size()!=history_size()",
                 sizeText("past.size()", past.size(), "history_size()", history_size()));
        if (dlyl_.size() == 0) return;
        if (past.empty()) {
            ::orvsFirlSetDlyl(&tap_, nullptr, &dly_);
            return;
        }
        if (overlaps(past.data(), past.size() * sizeof(float), dlyl_.data(),
                     dlyl_.size() * sizeof(float)))
            fail("orvsFirlSetDlyl", "past overlaps the delay line");
        ::orvsFirlSetDlyl(&tap_, past.data(), &dly_);
    }

    // out: history_size() values, oldest first.
    void history(Span<float> out) const {
        const std::size_t m = history_size();
        if (out.size() != m)
            fail("orvsFirlSetDlyl", "out.size()!=history_size()",
                 sizeText("out.size()", out.size(), "history_size()", m));
        // The delay array holds the newest input first.
        for (std::size_t i = 0; i < m; ++i)
            out[i] = dlyl_.data()[m - 1 - i];
    }
    std::vector<float> history() const {
        std::vector<float> h(history_size());
        history(Span<float>(h.data(), h.size()));
        return h;
    }

  protected:
    FirBase(Span<const float> taps, int up, int down, int upPhase, int downPhase, bool multi) {
        // orvsFirlInit tests the address, then the length.
        if (taps.data() == nullptr)
            fail("orvsFirlInit", "Null buffer pointer", sizeText("taps.size()", taps.size()));
        if (taps.empty()) fail("orvsFirlInit", "Invalid array length", sizeText("taps.size()", 0));
        const int32_t t = count32(taps.size(), "orvsFirlInit", "taps.size()");
        if (multi) {
            if (up < 1)
                fail("orvsFirlInitDlyl", "interpFactor<1", "up_factor=" + std::to_string(up));
            if (down < 1)
                fail("orvsFirlInitDlyl", "decimFactor<1", "down_factor=" + std::to_string(down));
            if (upPhase < 0 || upPhase >= up)
                fail("orvsbFirl", "interpPhase out of range",
                     "up_phase=" + std::to_string(upPhase) + ", up_factor=" + std::to_string(up));
            if (downPhase < 0 || downPhase >= down)
                fail("orvsbFirl", "decimPhase out of range",
                     "down_phase=" + std::to_string(downPhase) +
                         ", down_factor=" + std::to_string(down));
        }
        taps_ = Buffer<float>(taps.size());
        std::memcpy(taps_.data(), taps.data(), taps.size() * sizeof(float));
        ::orvsFirlInit(taps_.data(), t, &tap_);
        std::size_t len = taps.size();
        if (multi) {
            tap_.multiRate = 1;
            tap_.interpFactor = up;
            tap_.interpPhase = upPhase;
            tap_.decimFactor = down;
            tap_.decimPhase = downPhase;
            len = (len + static_cast<std::size_t>(up) - 1) / static_cast<std::size_t>(up);
        }
        dlyl_ = Buffer<float>(len);
        ::orvsFirlInitDlyl(&tap_, dlyl_.data(), &dly_);
        ::orvsFirlSetDlyl(&tap_, nullptr, &dly_);
    }

    // Checks shared by both filters; the caller has checked the sizes' relation.
    void run(const float* in, std::size_t inCount, float* out, std::size_t outCount,
             int32_t iters) {
        if (taps_.size() == 0) fail("orvsbFirl", "Null buffer pointer", "moved-from filter");
        if (overlaps(in, inCount * sizeof(float), out, outCount * sizeof(float)))
            fail("orvsbFirl", "in and out overlap");
        ::orvsbFirl(&tap_, &dly_, in, out, iters);
    }

    const FirlTapState& tapState() const noexcept { return tap_; }

  private:
    // The records hold the arrays' addresses; after a copy or move they must name this
    // object's own arrays.
    void attach() noexcept {
        tap_.taps = taps_.data();
        dly_.dlyl = dlyl_.data();
    }

    Buffer<float> taps_;
    Buffer<float> dlyl_;
    FirlTapState tap_{};
    FirlDlyState dly_{};
};

}  // namespace detail

class FirFilter : public detail::FirBase {
  public:
    // taps[k] weighs the input k steps old; at least one tap.
    explicit FirFilter(Span<const float> taps) : FirBase(taps, 1, 1, 0, 0, false) {}

    // One output per input; consecutive calls filter one continuous signal.
    void process(Span<const float> in, Span<float> out) {
        detail::notNull(in, "orvsbFirl", "Null buffer pointer");
        detail::notNull(out, "orvsbFirl", "Null buffer pointer");
        if (in.size() != out.size())
            detail::fail("orvsbFirl", "in.size()!=out.size()",
                         detail::sizeText("in.size()", in.size(), "out.size()", out.size()));
        if (in.empty()) return;
        const int32_t n = detail::count32(in.size(), "orvsbFirl", "in.size()");
        run(in.data(), in.size(), out.data(), out.size(), n);
    }
};

class MultirateFirFilter : public detail::FirBase {
  public:
    // Interpolation by up and decimation by down in one pass: input s sits at up_phase + s * up
    // on the up-sampled grid (zeros between), output i is the filtered grid at
    // down_phase + i * down. The taps run over the up-sampled grid.
    MultirateFirFilter(Span<const float> taps, int up, int down, int up_phase = 0,
                       int down_phase = 0)
        : FirBase(taps, up, down, up_phase, down_phase, true) {}

    int up() const noexcept { return tapState().interpFactor; }
    int down() const noexcept { return tapState().decimFactor; }
    [[deprecated("use up(); up_factor() goes in 0.4.0")]] int up_factor() const noexcept {
        return up();
    }
    [[deprecated("use down(); down_factor() goes in 0.4.0")]] int down_factor() const noexcept {
        return down();
    }
    int up_phase() const noexcept { return tapState().interpPhase; }
    int down_phase() const noexcept { return tapState().decimPhase; }

    // Outputs for in_size inputs; in_size must be a multiple of down().
    std::size_t output_size(std::size_t in_size) const {
        const auto d = static_cast<std::size_t>(down());
        if (in_size % d != 0)
            detail::fail("orvsbFirl", "in.size()%decimFactor!=0",
                         detail::sizeText("in.size()", in_size, "down_factor", d));
        return in_size / d * static_cast<std::size_t>(up());
    }

    // in: a multiple of down() inputs; out: output_size(in.size()) floats.
    void process(Span<const float> in, Span<float> out) {
        detail::notNull(in, "orvsbFirl", "Null buffer pointer");
        detail::notNull(out, "orvsbFirl", "Null buffer pointer");
        const std::size_t want = output_size(in.size());
        if (out.size() != want)
            detail::fail("orvsbFirl", "out.size()!=output_size(in.size())",
                         detail::sizeText("in.size()", in.size(), "out.size()", out.size()) + ", " +
                             detail::sizeText("output_size", want));
        if (in.empty()) return;
        detail::count32(in.size(), "orvsbFirl", "in.size()");
        detail::count32(out.size(), "orvsbFirl", "out.size()");
        const auto iters = static_cast<int32_t>(in.size() / static_cast<std::size_t>(down()));
        run(in.data(), in.size(), out.data(), out.size(), iters);
    }
};

using FirMultirate [[deprecated("use orv::MultirateFirFilter; FirMultirate goes in 0.4.0")]] =
    MultirateFirFilter;

// ---------------------------------------------------------------------------------------------
// IIR filters
// ---------------------------------------------------------------------------------------------

namespace detail {

// Coefficients in the library's host layout, checked as the set-up functions check them.
struct IirDesign {
    Buffer<float> taps;  // [2N + 2] b0..bN a0..aN, or [6M] b0 b1 b2 a0 a1 a2 per section
    int32_t count = 0;   // N, or M sections
    bool biquad = false;

    int32_t order() const noexcept { return biquad ? 2 * count : count; }

    static IirDesign ba(Span<const float> b, Span<const float> a) {
        notNull(b, "orvsIirlInit", "taps==0");
        notNull(a, "orvsIirlInit", "taps==0");
        if (b.empty()) fail("orvsIirlInit", "b.size()==0");
        if (a.empty()) fail("orvsIirlInit", "a.size()==0");
        const std::size_t n1 = std::max(b.size(), a.size());
        checkDirectOrder(n1);
        if (isZeroOrNan(a[0]))
            fail("orvsIirlInit", "taps[order+1] equals zero", "a[0]=" + num(a[0]));
        IirDesign d;
        d.taps = Buffer<float>(2 * n1);
        std::copy(b.begin(), b.end(), d.taps.data());
        std::copy(a.begin(), a.end(), d.taps.data() + n1);
        d.count = static_cast<int32_t>(n1 - 1);
        return d;
    }

    static IirDesign direct(Span<const float> taps) {
        notNull(taps, "orvsIirlInit", "taps==0");
        if (taps.size() < 2 || taps.size() % 2 != 0)
            fail("orvsIirlInit", "taps.size()!=2*order+2", sizeText("taps.size()", taps.size()));
        const std::size_t n1 = taps.size() / 2;
        checkDirectOrder(n1);
        if (isZeroOrNan(taps[n1]))
            fail("orvsIirlInit", "taps[order+1] equals zero",
                 "a0=taps[" + std::to_string(n1) + "]=" + num(taps[n1]));
        IirDesign d;
        d.taps = Buffer<float>(taps.size());
        std::copy(taps.begin(), taps.end(), d.taps.data());
        d.count = static_cast<int32_t>(n1 - 1);
        return d;
    }

    static IirDesign sos(Span<const float> sos) {
        notNull(sos, "orvsIirlInitBq", "taps==0");
        if (sos.size() % 6 != 0)
            fail("orvsIirlInitBq", "sos.size()%6!=0", sizeText("sos.size()", sos.size()));
        const std::size_t m = sos.size() / 6;
        if (m == 0) fail("orvsIirlInitBq", "numQuads <= 0", sizeText("sections", 0));
        if (m > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2))
            fail("orvsIirlInitBq", "numQuads is out of range", sizeText("sections", m));
        for (std::size_t q = 0; q < m; ++q) {
            const float b0 = sos[6 * q], a0 = sos[6 * q + 3];
            if (isZeroOrNan(b0) || isZeroOrNan(a0))
                fail("orvsIirlInitBq", "taps[?] equals zero",
                     "section " + std::to_string(q) + ": b0=" + num(b0) + ", a0=" + num(a0));
        }
        IirDesign d;
        d.taps = Buffer<float>(sos.size());
        std::copy(sos.begin(), sos.end(), d.taps.data());
        d.count = static_cast<int32_t>(m);
        d.biquad = true;
        return d;
    }

  private:
    static void checkDirectOrder(std::size_t n1) {
        // 2 * order + 2 coefficients must be countable in int32_t.
        if (n1 - 1 > kMaxCount / 2 - 1)
            fail("orvsIirlInit", "order>INT32_MAX/2-1", sizeText("order", n1 - 1));
    }
};

// One output per input; in and out may be the same array, but must not otherwise overlap.
template <class Sample>
int32_t checkIirBlock(const char* function, Span<const Sample> in, Span<Sample> out) {
    notNull(in, function, "inSamps==0");
    notNull(out, function, "outSamps==0");
    if (in.size() != out.size())
        fail(function, "in.size()!=out.size()",
             sizeText("in.size()", in.size(), "out.size()", out.size()));
    const int32_t n = count32(in.size(), function, "in.size()");
    const void* i = in.data();
    const void* o = out.data();
    if (i != o && overlaps(i, in.size() * sizeof(Sample), o, out.size() * sizeof(Sample)))
        fail(function, "in and out overlap");
    return n;
}

}  // namespace detail

// IIR filter of real signals. Built on the low-level records: the object owns the normalised
// coefficients and the delay line, so the library allocates nothing for it.
class IirFilter {
  public:
    // Direct form from scipy's (b, a): H(z) = B(z) / A(z); the shorter list is padded with zeros.
    // a[0] must be neither zero nor NaN.
    static IirFilter from_ba(Span<const float> b, Span<const float> a) {
        return IirFilter(detail::IirDesign::ba(b, a));
    }
    // Direct form of order N from [b0..bN, a0..aN] (2N + 2 values).
    static IirFilter from_taps(Span<const float> taps) {
        return IirFilter(detail::IirDesign::direct(taps));
    }
    // Cascade of biquads, six numbers per section, b0 b1 b2 a0 a1 a2 (scipy's sos, row-major);
    // b0 and a0 of every section neither zero nor NaN.
    static IirFilter from_sos(Span<const float> sos) {
        return IirFilter(detail::IirDesign::sos(sos));
    }

    IirFilter(const IirFilter& o)
        : taps_(o.taps_), dlyl_(o.dlyl_), tap_(o.tap_), sections_(o.sections_) {
        attach();
    }
    IirFilter(IirFilter&& o) noexcept
        : taps_(std::move(o.taps_)),
          dlyl_(std::move(o.dlyl_)),
          tap_(o.tap_),
          sections_(o.sections_) {
        attach();
        o.attach();
    }
    IirFilter& operator=(const IirFilter& o) {
        if (this != &o) *this = IirFilter(o);
        return *this;
    }
    IirFilter& operator=(IirFilter&& o) noexcept {
        taps_ = std::move(o.taps_);
        dlyl_ = std::move(o.dlyl_);
        tap_ = o.tap_;
        sections_ = o.sections_;
        attach();
        o.attach();
        return *this;
    }
    ~IirFilter() = default;

    // Direct form: N; cascade: 2 * sections (the number of delay elements).
    std::size_t order() const noexcept { return static_cast<std::size_t>(tap_.order); }
    std::size_t num_sections() const noexcept { return sections_; }

    // Back to rest: the delay line is cleared.
    void reset() noexcept {
        if (dlyl_.size() != 0) std::memset(dlyl_.data(), 0, dlyl_.size() * sizeof(float));
    }

    // The delay line's values (state_size() = order() floats), to stop a stream and resume it
    // in a filter of the same coefficients with set_state: the outputs are those of one filter.
    std::size_t state_size() const noexcept { return dlyl_.size(); }
    std::vector<float> state() const { return {dlyl_.data(), dlyl_.data() + dlyl_.size()}; }
    void set_state(Span<const float> values) {
        if (values.size() != state_size())
            detail::fail(
                "orvsbIirl", "values.size()!=state_size()",
                detail::sizeText("values.size()", values.size(), "state_size()", state_size()));
        std::copy(values.begin(), values.end(), dlyl_.data());
    }

    // in and out may be the same array.
    void process(Span<const float> in, Span<float> out) {
        const int32_t n = detail::checkIirBlock("orvsbIirl", in, out);
        if (n == 0) return;
        if (!tap_.taps)
            detail::fail("orvsbIirl", "structure *tapStPtr wasn't initialized",
                         "moved-from filter");
        ::orvsbIirl(&tap_, &dly_, in.data(), out.data(), n);
    }

  private:
    explicit IirFilter(detail::IirDesign&& d)
        : taps_(std::move(d.taps)),
          dlyl_(static_cast<std::size_t>(d.order())),
          sections_(d.biquad ? static_cast<std::size_t>(d.count) : 0) {
        if (d.biquad)
            ::orvsIirlInitBq(IirTypeArray, taps_.data(), d.count, &tap_);
        else
            ::orvsIirlInit(IirTypeArray, taps_.data(), d.count, &tap_);
        ::orvsIirlInitDlyl(&tap_, dlyl_.data(), &dly_);
    }

    // The records hold the arrays' addresses; after a copy or move they must name this
    // object's own arrays.
    void attach() noexcept {
        tap_.taps = taps_.data();
        dly_.dlyl = dlyl_.data();
    }

    detail::Buffer<float> taps_;
    detail::Buffer<float> dlyl_;
    IirlTapState tap_{};
    IirlDlyState dly_{};
    std::size_t sections_ = 0;
};

// IIR filter of complex signals with real coefficients: the real and imaginary parts each go
// through the filter on their own.
//
// The library filters complex signals only through its managed state, so this object owns one
// (and frees it). That state's two buffers are the one allocation left to the library: if that
// heap request fails, the library ends the process. Everything else is checked here first.
class ComplexIirFilter {
  public:
    static ComplexIirFilter from_ba(Span<const float> b, Span<const float> a) {
        return ComplexIirFilter(detail::IirDesign::ba(b, a));
    }
    static ComplexIirFilter from_taps(Span<const float> taps) {
        return ComplexIirFilter(detail::IirDesign::direct(taps));
    }
    static ComplexIirFilter from_sos(Span<const float> sos) {
        return ComplexIirFilter(detail::IirDesign::sos(sos));
    }

    ComplexIirFilter(const ComplexIirFilter& o) : design_(copyDesign(o.design_)) {
        if (o.ready()) {
            setUp();
            std::memcpy(st_.dlySt.dlyl, o.st_.dlySt.dlyl, delayBytes());
        }
    }
    ComplexIirFilter(ComplexIirFilter&& o) noexcept : design_(std::move(o.design_)), st_(o.st_) {
        o.st_.initMarker = 0;
    }
    ComplexIirFilter& operator=(const ComplexIirFilter& o) {
        if (this != &o) *this = ComplexIirFilter(o);
        return *this;
    }
    ComplexIirFilter& operator=(ComplexIirFilter&& o) noexcept {
        if (this != &o) {
            release();
            design_ = std::move(o.design_);
            st_ = o.st_;
            o.st_.initMarker = 0;
        }
        return *this;
    }
    ~ComplexIirFilter() { release(); }

    std::size_t order() const noexcept { return static_cast<std::size_t>(design_.order()); }
    std::size_t num_sections() const noexcept {
        return design_.biquad ? static_cast<std::size_t>(design_.count) : 0;
    }

    void reset() noexcept {
        if (ready() && delayBytes() != 0) std::memset(st_.dlySt.dlyl, 0, delayBytes());
    }

    // The delay line's values (state_size() = 2 * order() floats, real and imaginary parts of
    // each element), to stop a stream and resume it in a filter of the same coefficients.
    std::size_t state_size() const noexcept { return 2 * order(); }
    std::vector<float> state() const {
        std::vector<float> v(state_size());
        if (ready() && !v.empty()) std::memcpy(v.data(), st_.dlySt.dlyl, delayBytes());
        return v;
    }
    void set_state(Span<const float> values) {
        if (values.size() != state_size())
            detail::fail(
                "orvcsbIir", "values.size()!=state_size()",
                detail::sizeText("values.size()", values.size(), "state_size()", state_size()));
        if (!ready())
            detail::fail("orvcsbIir", "IIR filter wasn't initialized", "moved-from filter");
        if (!values.empty()) std::memcpy(st_.dlySt.dlyl, values.data(), delayBytes());
    }

    // in and out may be the same array.
    void process(Span<const std::complex<float>> in, Span<std::complex<float>> out) {
        const int32_t n = detail::checkIirBlock("orvcsbIir", in, out);
        if (n == 0) return;
        if (!ready())
            detail::fail("orvcsbIir", "IIR filter wasn't initialized", "moved-from filter");
        ::orvcsbIir(&st_, detail::asC(in.data()), detail::asC(out.data()), n);
    }

  private:
    explicit ComplexIirFilter(detail::IirDesign&& d) : design_(std::move(d)) { setUp(); }

    static detail::IirDesign copyDesign(const detail::IirDesign& d) {
        detail::IirDesign c;
        c.taps = d.taps;
        c.count = d.count;
        c.biquad = d.biquad;
        return c;
    }
    bool ready() const noexcept { return st_.initMarker == IirInitMarker; }
    std::size_t delayBytes() const noexcept { return order() * sizeof(ComplexFloat); }

    void setUp() {
        st_ = IirState{};
        if (design_.biquad)
            ::orvcsIirInitBq(IirTypeArray, design_.taps.data(), design_.count, &st_);
        else
            ::orvcsIirInit(IirTypeArray, design_.taps.data(), design_.count, &st_);
    }
    void release() noexcept {
        if (ready()) ::orvIirFree(&st_);
    }

    detail::IirDesign design_;  // the host-layout coefficients, kept for copies
    IirState st_{};
};

// ---------------------------------------------------------------------------------------------
// Real FFT
// ---------------------------------------------------------------------------------------------

// Scaling of the inverse transform; the forward transform is never scaled.
enum class FftScaling { by_n, none };

class RealFft {
  public:
    // n: a power of two from 1 to 2^31. Builds the library's cached tables of this size now, so
    // later transforms take no lock and allocate nothing.
    explicit RealFft(std::size_t n) : order_(orderOf(n)), n_(n), work_(n + 2) {
        ::orvsRealFft(nullptr, order_, FftTablesOnly);
        ::orvsCcsFft(nullptr, order_, FftTablesOnly);
    }

    std::size_t size() const noexcept { return n_; }
    int order() const noexcept { return order_; }
    std::size_t buffer_size() const noexcept { return n_ + 2; }
    std::size_t spectrum_size() const noexcept { return n_ / 2 + 1; }

    // In place: buf holds n samples (and room for two more) and receives the CCS spectrum,
    // X[0..n/2] as (re, im) pairs.
    void forward(Span<float> buf) const {
        checkBuffer("orvsRealFft", buf);
        ::orvsRealFft(buf.data(), order_, FftForward);
    }
    // In place: buf holds the CCS spectrum and receives n samples (buf[n], buf[n+1] keep theirs).
    void inverse(Span<float> buf, FftScaling scaling = FftScaling::by_n) const {
        checkBuffer("orvsCcsFft", buf);
        ::orvsCcsFft(buf.data(), order_, inverseFlags(scaling));
    }

    // Out of place: n samples in, n/2 + 1 spectrum values out.
    void forward(Span<const float> in, Span<std::complex<float>> out) const {
        notNullSamps("orvsRealFft", in);
        notNullSamps("orvsRealFft", out);
        if (in.size() != n_)
            detail::fail("orvsRealFft", "in.size()!=n",
                         detail::sizeText("in.size()", in.size(), "n", n_));
        if (out.size() != spectrum_size())
            detail::fail("orvsRealFft", "out.size()!=n/2+1",
                         detail::sizeText("out.size()", out.size(), "n/2+1", spectrum_size()));
        auto* o = reinterpret_cast<float*>(out.data());
        if (in.data() != o) {
            if (detail::overlaps(in.data(), n_ * sizeof(float), o, out.size() * 2 * sizeof(float)))
                detail::fail("orvsRealFft", "in and out overlap");
            std::memcpy(o, in.data(), n_ * sizeof(float));
        }
        ::orvsRealFft(o, order_, FftForward);
    }
    // Out of place: n/2 + 1 spectrum values in, n samples out.
    void inverse(Span<const std::complex<float>> in, Span<float> out,
                 FftScaling scaling = FftScaling::by_n) {
        notNullSamps("orvsCcsFft", in);
        notNullSamps("orvsCcsFft", out);
        if (in.size() != spectrum_size())
            detail::fail("orvsCcsFft", "in.size()!=n/2+1",
                         detail::sizeText("in.size()", in.size(), "n/2+1", spectrum_size()));
        if (out.size() != n_)
            detail::fail("orvsCcsFft", "out.size()!=n",
                         detail::sizeText("out.size()", out.size(), "n", n_));
        if (work_.size() == 0) detail::fail("orvsCcsFft", "samps==0", "moved-from transform");
        std::memcpy(work_.data(), in.data(), in.size() * sizeof(std::complex<float>));
        ::orvsCcsFft(work_.data(), order_, inverseFlags(scaling));
        std::memcpy(out.data(), work_.data(), n_ * sizeof(float));
    }

    // The CCS spectrum in buf (n + 2 floats) as n/2 + 1 complex values.
    Span<std::complex<float>> spectrum(Span<float> buf) const {
        checkBuffer("orvsRealFft", buf);
        return {reinterpret_cast<std::complex<float>*>(buf.data()), spectrum_size()};
    }
    Span<const std::complex<float>> cspectrum(Span<const float> buf) const {
        checkBuffer("orvsRealFft", buf);
        return {reinterpret_cast<const std::complex<float>*>(buf.data()), spectrum_size()};
    }

  private:
    template <class T>
    static void notNullSamps(const char* function, Span<T> v) {
        detail::notNull(v, function, "samps==0");
    }
    static int orderOf(std::size_t n) {
        if (n == 0 || (n & (n - 1)) != 0)
            detail::fail("orvsRealFft", "n is not a power of two", detail::sizeText("n", n));
        int k = 0;
        while ((std::size_t{1} << k) != n)
            ++k;
        if (k > 31) detail::fail("orvsRealFft", "order>31", detail::sizeText("n", n));
        return k;
    }
    static int32_t inverseFlags(FftScaling s) noexcept {
        return s == FftScaling::none ? (FftInverse | FftNoScaling) : FftInverse;
    }
    template <class T>
    void checkBuffer(const char* function, Span<T> buf) const {
        notNullSamps(function, buf);
        if (buf.size() != n_ + 2)
            detail::fail(function, "buf.size()!=n+2",
                         detail::sizeText("buf.size()", buf.size(), "n+2", n_ + 2));
    }

    int order_;
    std::size_t n_;
    detail::Buffer<float> work_;
};

// ---------------------------------------------------------------------------------------------
// Resampling by an integer factor, the phase carried between calls
// ---------------------------------------------------------------------------------------------

namespace detail {

inline void checkFactorPhase(const char* function, int factor, int phase) {
    const std::string d = "factor=" + std::to_string(factor) + ", phase=" + std::to_string(phase);
    if (factor <= 0) fail(function, "Invalid factor value", d);
    if (phase < 0) fail(function, "Invalid phase value", d);
    if (phase >= factor) fail(function, "Invalid factor value", d);
}

// fits: out holds the block's outputs; need() counts them (called only when it matters, as it
// divides for a down-sampler).
template <class Need>
void checkResampleBlock(const char* function, Span<const float> in, Span<float> out, bool fits,
                        Need need) {
    notNull(in, function, "Null buffer pointer");
    notNull(out, function, "Null buffer pointer");
    if (!fits)
        fail(function, "out.size()<output_size(in.size())",
             sizeText("in.size()", in.size(), "out.size()", out.size()) + ", " +
                 sizeText("output_size", need()));
    // The output may start where the input starts (in place), but not inside it otherwise.
    const std::size_t inBytes = in.size() * sizeof(float);
    if (static_cast<const void*>(in.data()) != static_cast<const void*>(out.data()) &&
        overlaps(in.data(), inBytes, out.data(), out.size() * sizeof(float)) &&
        overlaps(in.data(), inBytes, out.data(), need() * sizeof(float)))
        fail(function, "in and out overlap");
}

}  // namespace detail

class Upsampler {
  public:
    // Zero insertion: output group k (factor values) holds in[k] at position phase.
    explicit Upsampler(int factor, int phase = 0) : factor_(factor), phase_(phase) {
        detail::checkFactorPhase("orvsUpSample", factor, phase);
    }
    int factor() const noexcept { return factor_; }
    int phase() const noexcept { return phase_; }
    std::size_t output_size(std::size_t in_size) const noexcept {
        return in_size * static_cast<std::size_t>(factor_);
    }
    // out: at least output_size(in.size()) floats; it may start at in.data() (expansion in
    // place). Returns the number written.
    std::size_t process(Span<const float> in, Span<float> out) {
        if (in.empty()) return 0;
        detail::count32(in.size(), "orvsUpSample", "in.size()");
        const std::size_t need = output_size(in.size());
        detail::checkResampleBlock("orvsUpSample", in, out, out.size() >= need,
                                   [need] { return need; });
        if (need > detail::kMaxCount)
            detail::fail("orvsUpSample", "srcLen*factor>INT32_MAX",
                         detail::sizeText("output_size", need));
        int32_t written = 0;
        int32_t phase = phase_;
        ::orvsUpSample(in.data(), static_cast<int32_t>(in.size()), out.data(), &written, factor_,
                       &phase);
        return static_cast<std::size_t>(written);
    }

  private:
    int factor_;
    int phase_;
};

class Downsampler {
  public:
    // Decimation: keeps every factor-th input, starting at index phase of the first block.
    explicit Downsampler(int factor, int phase = 0)
        : factor_(factor), phase_(phase), start_(phase) {
        detail::checkFactorPhase("orvsDownSample", factor, phase);
    }
    int factor() const noexcept { return factor_; }
    // Index of the next kept input within the next block.
    int phase() const noexcept { return phase_; }
    void reset() noexcept { phase_ = start_; }
    // Outputs that a block of in_size inputs gives at the current phase.
    std::size_t output_size(std::size_t in_size) const noexcept {
        const auto p = static_cast<std::size_t>(phase_);
        const auto f = static_cast<std::size_t>(factor_);
        return in_size > p ? (in_size - p + f - 1) / f : 0;
    }
    // out: at least output_size(in.size()) floats; it may be in itself. Returns the number written.
    std::size_t process(Span<const float> in, Span<float> out) {
        if (in.empty()) return 0;
        const std::size_t n = detail::count32(in.size(), "orvsDownSample", "in.size()");
        const auto p = static_cast<std::size_t>(phase_);
        // The same test as out.size() >= output_size(n) without the division (n < 2^31, so the
        // product cannot wrap).
        const bool fits =
            n <= p || out.size() >= n || out.size() * static_cast<std::size_t>(factor_) >= n - p;
        detail::checkResampleBlock("orvsDownSample", in, out, fits, [&] { return output_size(n); });
        int32_t written = 0;
        int32_t phase = phase_;
        // A block that keeps nothing still needs a valid destination address for the library.
        float spare = 0.0f;
        float* dst = out.data() ? out.data() : &spare;
        ::orvsDownSample(in.data(), static_cast<int32_t>(in.size()), dst, &written, factor_,
                         &phase);
        phase_ = phase;
        return static_cast<std::size_t>(written);
    }

  private:
    int factor_;
    int phase_;
    int start_;
};

using UpSampler [[deprecated("use orv::Upsampler; UpSampler goes in 0.4.0")]] = Upsampler;
using DownSampler [[deprecated("use orv::Downsampler; DownSampler goes in 0.4.0")]] = Downsampler;

// ---------------------------------------------------------------------------------------------
// Element-wise vector operations; an empty span does nothing.
// ---------------------------------------------------------------------------------------------

enum class Threshold { below = ThreshLessThan, above = ThreshGreaterThan };

// v[i] = |v[i]| (the sign bit cleared).
inline void abs(Span<float> v) {
    detail::notNull(v, "orvsbAbs1", "vec==0");
    if (v.empty()) return;
    ::orvsbAbs1(v.data(), detail::count32(v.size(), "orvsbAbs1", "v.size()"));
}

// below: elements below level become level; above: elements above it do. -0.0 ranks just below
// +0.0 and NaNs by their bit patterns.
inline void threshold(Span<float> v, float level, Threshold mode) {
    detail::notNull(v, "orvsbThresh1", "vec==0");
    if (v.empty()) return;
    ::orvsbThresh1(v.data(), detail::count32(v.size(), "orvsbThresh1", "v.size()"), level,
                   static_cast<int32_t>(mode));
}

// v[i] = sqrt(v[i]). A negative element (below 0; -0.0 and NaN pass) is refused before anything
// is written.
inline void sqrt(Span<float> v) {
    detail::notNull(v, "orvsbSqrt1", "vec==0");
    if (v.empty()) return;
    const int32_t n = detail::count32(v.size(), "orvsbSqrt1", "v.size()");
    // The index is looked for only on failure.
    if (detail::anyNegative(v.data(), v.size())) {
        const std::size_t i = static_cast<std::size_t>(
            std::find_if(v.begin(), v.end(), [](float x) { return x < 0.0f; }) - v.begin());
        detail::fail("orvsbSqrt1", "Element of input vector is negative",
                     "v[" + std::to_string(i) + "]=" + detail::num(v[i]));
    }
    ::orvsbSqrt1(v.data(), n);
}

// v[i] = v[i] * value, one rounding.
inline void scale(Span<float> v, float value) {
    detail::notNull(v, "orvsbMpy1", "dst==0");
    if (v.empty()) return;
    ::orvsbMpy1(value, v.data(), detail::count32(v.size(), "orvsbMpy1", "v.size()"));
}

// out[i] = ln(in[i]); out may be in itself (no other overlap).
inline void log(Span<const float> in, Span<float> out) {
    detail::notNull(in, "orvsbLn2", "src==0");
    detail::notNull(out, "orvsbLn2", "dst==0");
    if (in.size() != out.size())
        detail::fail("orvsbLn2", "in.size()!=out.size()",
                     detail::sizeText("in.size()", in.size(), "out.size()", out.size()));
    if (in.empty()) return;
    const int32_t n = detail::count32(in.size(), "orvsbLn2", "in.size()");
    if (static_cast<const void*>(in.data()) != static_cast<const void*>(out.data()) &&
        detail::overlaps(in.data(), in.size() * sizeof(float), out.data(),
                         out.size() * sizeof(float)))
        detail::fail("orvsbLn2", "in and out overlap");
    ::orvsbLn2(in.data(), out.data(), n);
}
inline void log(Span<float> v) {
    log(Span<const float>(v.data(), v.size()), v);
}

// mag[i] = |in[i]|, phase[i] = arg(in[i]) in [-pi, pi]; the outputs must not overlap the input.
inline void cart_to_polar(Span<const std::complex<float>> in, Span<float> mag, Span<float> phase) {
    detail::notNull(in, "orvcbCartToPolar", "src==0");
    detail::notNull(mag, "orvcbCartToPolar", "mag==0");
    detail::notNull(phase, "orvcbCartToPolar", "phase==0");
    if (mag.size() != in.size() || phase.size() != in.size())
        detail::fail("orvcbCartToPolar", "sizes differ",
                     detail::sizeText("in.size()", in.size(), "mag.size()", mag.size()) + ", " +
                         detail::sizeText("phase.size()", phase.size()));
    if (in.empty()) return;
    const int32_t n = detail::count32(in.size(), "orvcbCartToPolar", "in.size()");
    const std::size_t inBytes = in.size() * sizeof(std::complex<float>);
    const std::size_t outBytes = in.size() * sizeof(float);
    if (detail::overlaps(in.data(), inBytes, mag.data(), outBytes) ||
        detail::overlaps(in.data(), inBytes, phase.data(), outBytes) ||
        detail::overlaps(mag.data(), outBytes, phase.data(), outBytes))
        detail::fail("orvcbCartToPolar", "in, mag and phase overlap");
    ::orvcbCartToPolar(detail::asC(in.data()), mag.data(), phase.data(), n);
}

// out[i] = mag[i] * (cos(phase[i]), sin(phase[i])); out must not overlap the inputs.
inline void polar_to_cart(Span<const float> mag, Span<const float> phase,
                          Span<std::complex<float>> out) {
    detail::notNull(mag, "orvcbPolarToCart", "mag==0");
    detail::notNull(phase, "orvcbPolarToCart", "phase==0");
    detail::notNull(out, "orvcbPolarToCart", "dst==0");
    if (mag.size() != out.size() || phase.size() != out.size())
        detail::fail("orvcbPolarToCart", "sizes differ",
                     detail::sizeText("mag.size()", mag.size(), "phase.size()", phase.size()) +
                         ", " + detail::sizeText("out.size()", out.size()));
    if (out.empty()) return;
    const int32_t n = detail::count32(out.size(), "orvcbPolarToCart", "out.size()");
    const std::size_t inBytes = out.size() * sizeof(float);
    const std::size_t outBytes = out.size() * sizeof(std::complex<float>);
    if (detail::overlaps(out.data(), outBytes, mag.data(), inBytes) ||
        detail::overlaps(out.data(), outBytes, phase.data(), inBytes))
        detail::fail("orvcbPolarToCart", "out overlaps mag or phase");
    ::orvcbPolarToCart(mag.data(), phase.data(), detail::asC(out.data()), n);
}

}  // namespace orv

#endif  // ORV_HPP
