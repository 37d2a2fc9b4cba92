/// \file orv.hpp
/// orv.hpp: the C++ interface of orv, header-only, over the C functions of orv.h.
///
/// C++17 or later. Everything lives in namespace orv; nothing here is compiled into liborv.so.
///
/// API summary
/// \verbatim
///   Span<T>              view of contiguous T (std::span<T> under C++20; in C++17 a small
///                        class built from any container with data()/size(), or from
///                        (pointer, size), with subspan, first and last as std::span has)
///   Error                std::invalid_argument with status() (StatusCode), function() (the
///                        C function's name) and context() (the text of its failed check)
///   StatusCode           no_error, out_of_memory, bad_argument (the library's values)
///   version_major, version_minor, version_patch, version_string
///
///   FirFilter(taps)      single-rate FIR, taps[k] weighs the input k steps old
///     process(in, out)   in.size() == out.size(); in place as process(v) or (v, v)
///     reset(), set_taps(taps) (same count), set_history(past), history(), history(out)
///     num_taps(), history_size() (num_taps() - 1 values, oldest first), taps()
///   MultirateFirFilter(taps, up, down, up_phase = 0, down_phase = 0)
///     output_size(n) (up outputs per whole period of down inputs, the inputs held over
///     included), process(in, out) with out.size() == output_size(in.size()) for any
///     in.size() (a partial period waits for the next block; pending_size() counts it);
///     reset(), set_taps, set_history, history (history_size() = ceil(num_taps / up) past
///     inputs), up(), down(), up_phase(), down_phase()
///   IirFilter / ComplexIirFilter   real and complex signals, real coefficients (the complex
///                                  one wraps the managed state)
///     from_ba(b, a)      direct form, scipy's (b, a); the shorter one padded
///     from_taps(taps)    direct form, [b0..bN, a0..aN]
///     from_sos(sos)      biquad cascade, six numbers b0 b1 b2 a0 a1 a2 a section
///     process(in, out) (equal sizes; in and out may be the same array), process(v),
///     reset(), order(), num_sections() (0 for a direct form), state(), state(out),
///     set_state(values) (the raw delay line, state_size() floats: order(), or 2 * order()
///     for complex signals, to resume a stream in a filter of the same coefficients)
///   RealFft(n)           n a power of two, 1 <= n <= 2^31
///     forward(buf) / inverse(buf, FftScaling) in place over n + 2 floats (CCS spectrum)
///     forward(in[n], spectrum[n/2+1]) / inverse(spectrum[n/2+1], out[n], FftScaling)
///     spectrum(buf) -> Span<std::complex<float>> (n/2 + 1 values); cspectrum(const buf)
///     size(), order(), buffer_size() (n + 2), spectrum_size() (n/2 + 1)
///   FftScaling           by_n (the inverse divides by n), none
///   Upsampler(factor, phase = 0)     output_size(n) = n * factor
///   Downsampler(factor, phase = 0)   output_size(n) (for the current phase; the phase carries
///                                    over from block to block)
///     process(in, out) -> count written; out holds at least output_size(in.size()) and
///     may start at in.data() (in place); factor(), phase(), Downsampler::reset() (back to
///     the phase given at construction)
///   abs(v), threshold(v, level, Threshold::below|above), sqrt(v), scale(v, value),
///   log(in, out) / log(v), cart_to_polar(in, mag, phase), polar_to_cart(mag, phase, out)
/// \endverbatim
///
/// Old names, deprecated and kept until 0.4.0: FirMultirate (MultirateFirFilter), its
/// up_factor() and down_factor() (up(), down()), UpSampler (Upsampler), DownSampler (Downsampler).
///
/// Errors. Every call checks, before it calls into the library, what the C function would check
/// and what only the container sizes can tell, and throws orv::Error (a std::invalid_argument)
/// instead of reaching the C error path (which ends the process); a refused call changes nothing.
/// what() says what is wrong in this header's terms, the entry point and the parameter
/// ("MultirateFirFilter: up_phase=5 is not below up=4"), followed by the library's report in
/// brackets. function() and context() are that report: the C function and the text of its failed
/// check (include/orv_checks.hpp lists them all), "orvsbFirl" and "interpPhase out of range" here.
/// A check that only the container sizes can tell has a text of its own in the same style
/// ("in.size()!=out.size()"), under the C function the call would reach, or under the member
/// itself ("FirFilter::history") when it calls none.
/// Empty blocks are valid and do nothing (the C functions refuse a count of 0); a view with
/// elements at a null address is refused.
/// Allocation: buffers belong to the objects and come from operator new, so a failed allocation
/// is std::bad_alloc, and a copy that cannot get memory leaves the target as it was. What remains:
/// ComplexIirFilter owns a managed state whose buffers the library allocates (if that fails the
/// library ends the process), and RealFft builds the library's shared table cache at construction;
/// if that cache cannot get memory the library ends the process (out of memory twice, after
/// flushing the cache). Steady-state calls allocate nothing, with two exceptions said where they
/// are: the first in-place FirFilter block of a new largest size, and RealFft's out-of-place
/// inverse above 1024 points.
///
/// Threads: const members may be called from several threads at once on one object, as the
/// standard library promises for its types; a non-const member must not run beside any other
/// call on the same object. Distinct objects are independent. A copy is an independent filter
/// with its own history.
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
#include "orv_checks.hpp"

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
/// A container converts when its elements are T (or T without const), as std::span requires.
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
    /// As with std::span, a temporary container binds only to a view of const elements.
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
    constexpr T& front() const noexcept { return data_[0]; }
    constexpr T& back() const noexcept { return data_[size_ - 1]; }
    constexpr std::size_t size_bytes() const noexcept { return size_ * sizeof(T); }

    /// As std::span's: count elements from offset (to the end when count is dynamic_extent),
    /// the first count, the last count. The caller keeps them in range.
    static constexpr std::size_t dynamic_extent = static_cast<std::size_t>(-1);
    constexpr Span subspan(std::size_t offset, std::size_t count = dynamic_extent) const noexcept {
        return {data_ + offset, count == dynamic_extent ? size_ - offset : count};
    }
    constexpr Span first(std::size_t count) const noexcept { return {data_, count}; }
    constexpr Span last(std::size_t count) const noexcept {
        return {data_ + (size_ - count), count};
    }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

enum class StatusCode : std::int32_t { no_error = 0, out_of_memory = -4, bad_argument = -5 };

/// A refused argument. what(): the problem in this header's terms, then the library's report in
/// brackets, e.g. "Upsampler: phase=4 is not below factor=4 [orvsUpSample: Invalid factor value]".
class Error : public std::invalid_argument {
  public:
    /// message: what is wrong, naming the entry point and the parameter.
    Error(StatusCode status, const char* function, const char* context, const std::string& message)
        : std::invalid_argument(message + " [" + function + ": " + context + "]"),
          status_(status),
          function_(function),
          context_(context) {}
    /// A failed check of the library's table (include/orv_checks.hpp).
    Error(const checks::Check& check, const std::string& message)
        : Error(static_cast<StatusCode>(check.status), check.function, check.text, message) {}

    StatusCode status() const noexcept { return status_; }
    /// The C function that reports this check, e.g. "orvsbFirl", or the member of this header
    /// when the check is one of its own and no C function is called ("FirFilter::history").
    const char* function() const noexcept { return function_; }
    /// The text of the failed check, e.g. "Invalid array length".
    const char* context() const noexcept { return context_; }

  private:
    /// Every function name and context is a string literal, so copying an Error cannot throw.
    StatusCode status_;
    const char* function_;
    const char* context_;
};

namespace detail {

/// A check of the library's table failed; message says what, in this header's terms.
[[noreturn]] inline void fail(const checks::Check& check, const std::string& message) {
    throw Error(check, message);
}
/// A check of this header's own (sizes the C interface never sees): function is the C function
/// the call would reach, or the member itself; context its text in source form.
[[noreturn]] inline void fail(const char* function, const char* context,
                              const std::string& message) {
    throw Error(StatusCode::bad_argument, function, context, message);
}

inline std::string sizeText(const char* name, std::size_t v) {
    return std::string(name) + "=" + std::to_string(v);
}

inline std::string intText(const char* name, long long v) {
    return std::string(name) + "=" + std::to_string(v);
}

/// "entry: a=3 differs from b=4"
inline std::string differs(const char* entry, const char* a, std::size_t va, const char* b,
                           std::size_t vb) {
    return std::string(entry) + ": " + sizeText(a, va) + " differs from " + sizeText(b, vb);
}

/// Enough digits to read back the same float (std::to_string would print 1e-9 as 0.000000).
inline std::string num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

inline std::string nullText(const char* entry, const char* param, std::size_t size) {
    return std::string(entry) + ": " + param + " has " + std::to_string(size) +
           " elements at a null address";
}

/// A view with elements but no address: the null pointer the C function would refuse (row).
template <class T>
void notNull(Span<T> v, const char* entry, const char* param, const checks::Check& row) {
    if (v.data() == nullptr && v.size() != 0) fail(row, nullText(entry, param, v.size()));
}
/// The same for a view the C function never sees as a pointer of its own.
template <class T>
void notNull(Span<T> v, const char* entry, const char* param, const char* function,
             const char* context) {
    if (v.data() == nullptr && v.size() != 0)
        fail(function, context, nullText(entry, param, v.size()));
}

constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

/// The C interface counts in int32_t.
inline int32_t count32(std::size_t n, const char* entry, const char* param, const char* function) {
    if (n > kMaxCount)
        fail(function, "size>INT32_MAX",
             std::string(entry) + ": " + sizeText(param, n) +
                 " is above INT32_MAX, the most the library counts");
    return static_cast<int32_t>(n);
}

/// True when [a, a + an) and [b, b + bn) share a byte; std::less orders unrelated pointers.
inline bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) noexcept {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    std::less<const unsigned char*> lt;
    return an != 0 && bn != 0 && lt(pa, pb + bn) && lt(pb, pa + an);
}

/// True when an element compares below zero (-0.0 and NaN do not). This is a second pass over the
/// vector, so it is kept lean: no early exit and many independent or-accumulators, which
/// compilers turn into vector compares without a dependency chain (a single bool accumulator
/// stays scalar and costs three times the square root itself).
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

/// A leading coefficient the library refuses: neither below nor above zero (+-0 and NaN).
inline bool isZeroOrNan(float x) noexcept {
    return !(x < 0.0f || x > 0.0f);
}

/// Heap array aligned for the library's vector loads; copies are deep.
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
    FirBase(const FirBase& o)
        : carry_(o.carry_),
          carried_(o.carried_),
          taps_(o.taps_),
          dlyl_(o.dlyl_),
          tap_(o.tap_),
          dly_(o.dly_) {
        attach();
    }
    FirBase(FirBase&& o) noexcept
        : carry_(std::move(o.carry_)),
          carried_(std::exchange(o.carried_, 0)),
          taps_(std::move(o.taps_)),
          dlyl_(std::move(o.dlyl_)),
          scratch_(std::move(o.scratch_)),
          tap_(o.tap_),
          dly_(o.dly_) {
        attach();
        o.attach();
    }
    /// Copy and swap: a copy that cannot get memory throws std::bad_alloc and leaves *this as it
    /// was.
    FirBase& operator=(const FirBase& o) {
        if (this != &o) *this = FirBase(o);
        return *this;
    }
    FirBase& operator=(FirBase&& o) noexcept {
        taps_ = std::move(o.taps_);
        dlyl_ = std::move(o.dlyl_);
        carry_ = std::move(o.carry_);
        scratch_ = std::move(o.scratch_);
        carried_ = std::exchange(o.carried_, 0);
        tap_ = o.tap_;
        dly_ = o.dly_;
        attach();
        o.attach();
        return *this;
    }
    ~FirBase() = default;

    std::size_t num_taps() const noexcept { return taps_.size(); }
    Span<const float> taps() const noexcept { return {taps_.data(), taps_.size()}; }
    /// Past inputs that the next block's first outputs depend on.
    std::size_t history_size() const noexcept {
        return multi() ? dlyl_.size() : (dlyl_.size() == 0 ? 0 : dlyl_.size() - 1);
    }

    /// New tap values, as many as before; the history is kept.
    void set_taps(Span<const float> taps) {
        const char* entry = name("FirFilter::set_taps", "MultirateFirFilter::set_taps");
        notNull(taps, entry, "taps", "orvsFirlSetTaps", "taps.data()==0");
        if (taps.size() != taps_.size())
            fail("orvsFirlSetTaps", "taps.size()!=num_taps()",
                 differs(entry, "taps.size()", taps.size(), "num_taps()", taps_.size()));
        if (taps_.size() == 0) return;
        ::orvsFirlSetTaps(taps.data(), &tap_);
    }

    /// Forget the history (and, for a multirate filter, the inputs carried over): the filter
    /// starts again from silence.
    void reset() noexcept {
        if (dlyl_.size() != 0) ::orvsFirlSetDlyl(&tap_, nullptr, &dly_);
        carried_ = 0;
    }

    /// past: history_size() inputs, oldest first. A multirate filter also drops the inputs it
    /// carries over.
    void set_history(Span<const float> past) {
        const char* entry = name("FirFilter::set_history", "MultirateFirFilter::set_history");
        notNull(past, entry, "past", "orvsFirlSetDlyl", "past.data()==0");
        if (past.size() != history_size())
            fail("orvsFirlSetDlyl", "past.size()!=history_size()",
                 differs(entry, "past.size()", past.size(), "history_size()", history_size()));
        if (dlyl_.size() == 0) return;
        if (overlaps(past.data(), past.size() * sizeof(float), dlyl_.data(),
                     dlyl_.size() * sizeof(float)))
            fail("orvsFirlSetDlyl", "past overlaps the delay line",
                 std::string(entry) + ": past lies in the filter's own delay line");
        ::orvsFirlSetDlyl(&tap_, past.empty() ? nullptr : past.data(), &dly_);
        carried_ = 0;
    }

    /// out: history_size() values, oldest first.
    void history(Span<float> out) const {
        const char* entry = name("FirFilter::history", "MultirateFirFilter::history");
        const std::size_t m = history_size();
        notNull(out, entry, "out", entry, "out.data()==0");
        if (out.size() != m)
            fail(entry, "out.size()!=history_size()",
                 differs(entry, "out.size()", out.size(), "history_size()", m));
        // The delay array holds the newest input first.
        for (std::size_t i = 0; i < m; ++i)
            out[i] = dlyl_.data()[m - 1 - i];
    }
    [[nodiscard]] std::vector<float> history() const {
        std::vector<float> h(history_size());
        history(Span<float>(h.data(), h.size()));
        return h;
    }

  protected:
    FirBase(Span<const float> taps, int up, int down, int upPhase, int downPhase, bool multi) {
        const char* entry = multi ? "MultirateFirFilter" : "FirFilter";
        // orvsFirlInit tests the address, then the length; an empty container may have either.
        namespace c = checks::orvsFirlInit;
        if (taps.empty())
            fail(taps.data() == nullptr ? c::taps : c::tapsLen,
                 std::string(entry) + ": taps is empty (a filter has at least one tap)");
        notNull(taps, entry, "taps", c::taps);
        const int32_t t = count32(taps.size(), entry, "taps.size()", "orvsFirlInit");
        if (multi) {
            if (up < 1)
                fail(checks::orvsFirlInitDlyl::interpFactor,
                     std::string(entry) + ": up=" + std::to_string(up) + " is below 1");
            if (down < 1)
                fail(checks::orvsFirlInitDlyl::decimFactor,
                     std::string(entry) + ": down=" + std::to_string(down) + " is below 1");
            if (upPhase < 0 || upPhase >= up)
                fail(checks::orvsbFirl::interpPhase,
                     std::string(entry) + ": " + intText("up_phase", upPhase) +
                         (upPhase < 0 ? " is negative" : " is not below " + intText("up", up)));
            if (downPhase < 0 || downPhase >= down)
                fail(checks::orvsbFirl::decimPhase,
                     std::string(entry) + ": " + intText("down_phase", downPhase) +
                         (downPhase < 0 ? " is negative"
                                        : " is not below " + intText("down", down)));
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
            carry_ = Buffer<float>(static_cast<std::size_t>(down));
        }
        dlyl_ = Buffer<float>(len);
        ::orvsFirlInitDlyl(&tap_, dlyl_.data(), &dly_);
        ::orvsFirlSetDlyl(&tap_, nullptr, &dly_);
    }

    bool multi() const noexcept { return tap_.multiRate != 0; }
    const char* name(const char* single, const char* multirate) const noexcept {
        return multi() ? multirate : single;
    }

    /// A moved-from filter has no taps to filter with.
    void checkLive(const char* entry) const {
        if (taps_.size() == 0)
            fail("orvsbFirl", "moved-from filter",
                 std::string(entry) + ": the filter was moved from");
    }

    /// Runs iters iterations; the caller has checked the sizes, the addresses and the overlap.
    void run(const float* in, float* out, int32_t iters) noexcept {
        ::orvsbFirl(&tap_, &dly_, in, out, iters);
    }

    /// Room for n floats that stays with the object, grown only for a larger block.
    float* scratch(std::size_t n) {
        if (scratch_.size() < n) scratch_ = Buffer<float>(n);
        return scratch_.data();
    }

    const FirlTapState& tapState() const noexcept { return tap_; }

    Buffer<float> carry_;      // a multirate filter's inputs short of a whole decimation period
    std::size_t carried_ = 0;  // how many of them (below down())

  private:
    /// The records hold the arrays' addresses; after a copy or move they must name this
    /// object's own arrays.
    void attach() noexcept {
        tap_.taps = taps_.data();
        dly_.dlyl = dlyl_.data();
    }

    Buffer<float> taps_;
    Buffer<float> dlyl_;
    Buffer<float> scratch_;  // the input of an in-place block; not copied
    FirlTapState tap_{};
    FirlDlyState dly_{};
};

/// One output per input; in and out may be the same array, but must not otherwise overlap.
/// inRow and outRow are the rows of the C function that reports their null pointers.
template <class Sample>
int32_t checkBlock(const char* entry, const char* function, const checks::Check& inRow,
                   const checks::Check& outRow, Span<const Sample> in, Span<Sample> out) {
    notNull(in, entry, "in", inRow);
    notNull(out, entry, "out", outRow);
    if (in.size() != out.size())
        fail(function, "in.size()!=out.size()",
             differs(entry, "in.size()", in.size(), "out.size()", out.size()));
    const int32_t n = count32(in.size(), entry, "in.size()", function);
    const void* i = in.data();
    const void* o = out.data();
    if (i != o && overlaps(i, in.size() * sizeof(Sample), o, out.size() * sizeof(Sample)))
        fail(function, "in and out overlap",
             std::string(entry) + ": in and out overlap without being the same array");
    return n;
}

}  // namespace detail

class FirFilter : public detail::FirBase {
  public:
    /// taps[k] weighs the input k steps old; at least one tap.
    explicit FirFilter(Span<const float> taps) : FirBase(taps, 1, 1, 0, 0, false) {}

    /// One output per input; consecutive calls filter one continuous signal. out may be in
    /// itself (the same array, no other overlap): the block is then copied aside first, into
    /// room the filter keeps, so only a block longer than any before allocates.
    void process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "FirFilter::process";
        namespace c = checks::orvsbFirl;
        const int32_t n = detail::checkBlock(entry, "orvsbFirl", c::inSamps, c::outSamps, in, out);
        if (n == 0) return;
        checkLive(entry);
        const float* src = in.data();
        if (static_cast<const void*>(src) == static_cast<const void*>(out.data())) {
            float* copy = scratch(in.size());
            std::memcpy(copy, src, in.size() * sizeof(float));
            src = copy;
        }
        run(src, out.data(), n);
    }
    /// In place: v is filtered where it is.
    void process(Span<float> v) { process(Span<const float>(v.data(), v.size()), v); }
};

class MultirateFirFilter : public detail::FirBase {
  public:
    /// Interpolation by up and decimation by down in one pass: input s sits at up_phase + s * up
    /// on the up-sampled grid (zeros between), output i is the filtered grid at
    /// down_phase + i * down. The taps run over the up-sampled grid.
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

    /// Inputs held over from earlier blocks, short of a whole period of down() inputs (below
    /// down()); the next block completes them. reset() and set_history drop them.
    std::size_t pending_size() const noexcept { return carried_; }

    /// Outputs that a block of in_size inputs gives after the inputs held over: up() for each
    /// whole period of down() inputs. A count that size_t cannot hold is refused rather than
    /// wrapped.
    [[nodiscard]] std::size_t output_size(std::size_t in_size) const {
        const auto d = static_cast<std::size_t>(down());
        const auto u = static_cast<std::size_t>(up());
        // Without forming carried_ + in_size, which may wrap.
        const std::size_t periods = in_size / d + (in_size % d + carried_) / d;
        if (periods > std::numeric_limits<std::size_t>::max() / u)
            detail::fail(
                "MultirateFirFilter::output_size", "output_size>SIZE_MAX",
                "MultirateFirFilter::output_size: " + detail::sizeText("in_size", in_size) +
                    " gives more than SIZE_MAX outputs");
        return periods * u;
    }

    /// in: any number of inputs; out: output_size(in.size()) floats, no overlap with in. A block
    /// that ends inside a decimation period keeps its last inputs for the next block, so any
    /// cutting of a signal gives the outputs of one call over the whole of it.
    void process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "MultirateFirFilter::process";
        namespace c = checks::orvsbFirl;
        detail::notNull(in, entry, "in", c::inSamps);
        detail::notNull(out, entry, "out", c::outSamps);
        const std::size_t want = output_size(in.size());
        if (out.size() != want)
            detail::fail(
                "orvsbFirl", "out.size()!=output_size(in.size())",
                detail::differs(entry, "out.size()", out.size(), "output_size(in.size())", want) +
                    ", " + detail::sizeText("in.size()", in.size()));
        if (in.empty()) return;
        detail::count32(in.size(), entry, "in.size()", "orvsbFirl");
        detail::count32(out.size(), entry, "out.size()", "orvsbFirl");
        checkLive(entry);
        if (detail::overlaps(in.data(), in.size() * sizeof(float), out.data(),
                             out.size() * sizeof(float)))
            detail::fail("orvsbFirl", "in and out overlap",
                         std::string(entry) + ": in and out overlap");
        const auto d = static_cast<std::size_t>(down());
        const auto u = static_cast<std::size_t>(up());
        const float* src = in.data();
        std::size_t left = in.size();
        float* dst = out.data();
        if (carried_ != 0) {
            // Complete the period held over; the library sees it as one block of its own.
            const std::size_t take = std::min(left, d - carried_);
            std::memcpy(carry_.data() + carried_, src, take * sizeof(float));
            carried_ += take;
            src += take;
            left -= take;
            if (carried_ < d) return;
            run(carry_.data(), dst, 1);
            dst += u;
            carried_ = 0;
        }
        const std::size_t whole = left / d;
        if (whole != 0) run(src, dst, static_cast<int32_t>(whole));
        carried_ = left - whole * d;
        if (carried_ != 0) std::memcpy(carry_.data(), src + whole * d, carried_ * sizeof(float));
    }
};

using FirMultirate [[deprecated("use orv::MultirateFirFilter; FirMultirate goes in 0.4.0")]] =
    MultirateFirFilter;

// ---------------------------------------------------------------------------------------------
// IIR filters
// ---------------------------------------------------------------------------------------------

namespace detail {

/// "a[0]=0 is zero", "a[0]=nan is NaN": a leading coefficient the library refuses.
inline std::string zeroOrNanText(const std::string& what, float v) {
    return what + "=" + num(v) + (v != v ? " is NaN" : " is zero");
}

/// Coefficients in the library's host layout, checked as the set-up functions check them.
/// entry names the caller's function ("IirFilter::from_ba").
struct IirDesign {
    Buffer<float> taps;  // [2N + 2] b0..bN a0..aN, or [6M] b0 b1 b2 a0 a1 a2 per section
    int32_t count = 0;   // N, or M sections
    bool biquad = false;

    int32_t order() const noexcept { return biquad ? 2 * count : count; }

    static IirDesign ba(Span<const float> b, Span<const float> a, const char* entry) {
        notNull(b, entry, "b", "orvsIirlInit", "b.data()==0");
        notNull(a, entry, "a", "orvsIirlInit", "a.data()==0");
        if (b.empty()) fail("orvsIirlInit", "b.size()==0", std::string(entry) + ": b is empty");
        if (a.empty()) fail("orvsIirlInit", "a.size()==0", std::string(entry) + ": a is empty");
        const std::size_t n1 = std::max(b.size(), a.size());
        checkDirectOrder(n1, entry);
        if (isZeroOrNan(a[0]))
            fail(checks::orvsIirlInit::a0, std::string(entry) + ": " + zeroOrNanText("a[0]", a[0]));
        IirDesign d;
        d.taps = Buffer<float>(2 * n1);
        std::copy(b.begin(), b.end(), d.taps.data());
        std::copy(a.begin(), a.end(), d.taps.data() + n1);
        d.count = static_cast<int32_t>(n1 - 1);
        return d;
    }

    static IirDesign direct(Span<const float> taps, const char* entry) {
        notNull(taps, entry, "taps", "orvsIirlInit", "taps.data()==0");
        if (taps.size() < 2 || taps.size() % 2 != 0)
            fail("orvsIirlInit", "taps.size()!=2*order+2",
                 std::string(entry) + ": " + sizeText("taps.size()", taps.size()) +
                     " is not 2 * order + 2 (an even count, at least 2)");
        const std::size_t n1 = taps.size() / 2;
        checkDirectOrder(n1, entry);
        if (isZeroOrNan(taps[n1]))
            fail(checks::orvsIirlInit::a0,
                 std::string(entry) + ": " +
                     zeroOrNanText("a0=taps[" + std::to_string(n1) + "]", taps[n1]));
        IirDesign d;
        d.taps = Buffer<float>(taps.size());
        std::copy(taps.begin(), taps.end(), d.taps.data());
        d.count = static_cast<int32_t>(n1 - 1);
        return d;
    }

    static IirDesign sos(Span<const float> sos, const char* entry) {
        namespace c = checks::orvsIirlInitBq;
        notNull(sos, entry, "sos", "orvsIirlInitBq", "sos.data()==0");
        if (sos.size() % 6 != 0)
            fail("orvsIirlInitBq", "sos.size()%6!=0",
                 std::string(entry) + ": " + sizeText("sos.size()", sos.size()) +
                     " is not a multiple of 6 (b0 b1 b2 a0 a1 a2 a section)");
        const std::size_t m = sos.size() / 6;
        if (m == 0) fail(c::numQuads, std::string(entry) + ": sos is empty (no section)");
        if (m > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2))
            fail(c::range,
                 std::string(entry) + ": " + sizeText("sections", m) + " is above INT32_MAX / 2");
        for (std::size_t q = 0; q < m; ++q) {
            const float b0 = sos[6 * q], a0 = sos[6 * q + 3];
            if (isZeroOrNan(b0) || isZeroOrNan(a0))
                fail(c::zero,
                     std::string(entry) + ": section " + std::to_string(q) + ": " +
                         (isZeroOrNan(b0) ? zeroOrNanText("b0", b0) : zeroOrNanText("a0", a0)));
        }
        IirDesign d;
        d.taps = Buffer<float>(sos.size());
        std::copy(sos.begin(), sos.end(), d.taps.data());
        d.count = static_cast<int32_t>(m);
        d.biquad = true;
        return d;
    }

  private:
    static void checkDirectOrder(std::size_t n1, const char* entry) {
        // 2 * order + 2 coefficients must be countable in int32_t.
        if (n1 - 1 > kMaxCount / 2 - 1)
            fail("orvsIirlInit", "order>INT32_MAX/2-1",
                 std::string(entry) + ": " + sizeText("order", n1 - 1) +
                     " is above INT32_MAX / 2 - 1");
    }
};

/// The destination of state(out) and the source of set_state(values): state_size() floats.
inline void checkStateView(const char* entry, const char* param, const char* context,
                           Span<const float> v, std::size_t want) {
    notNull(v, entry, param, entry, context);
    if (v.size() != want)
        fail(entry, context,
             differs(entry, (std::string(param) + ".size()").c_str(), v.size(), "state_size()",
                     want));
}

}  // namespace detail

/// IIR filter of real signals. Built on the low-level records: the object owns the normalised
/// coefficients and the delay line, so the library allocates nothing for it.
class IirFilter {
  public:
    /// Direct form from scipy's (b, a): H(z) = B(z) / A(z); the shorter list is padded with zeros.
    /// a[0] must be neither zero nor NaN.
    [[nodiscard]] static IirFilter from_ba(Span<const float> b, Span<const float> a) {
        return IirFilter(detail::IirDesign::ba(b, a, "IirFilter::from_ba"));
    }
    /// Direct form of order N from [b0..bN, a0..aN] (2N + 2 values).
    [[nodiscard]] static IirFilter from_taps(Span<const float> taps) {
        return IirFilter(detail::IirDesign::direct(taps, "IirFilter::from_taps"));
    }
    /// Cascade of biquads, six numbers per section, b0 b1 b2 a0 a1 a2 (scipy's sos, row-major);
    /// b0 and a0 of every section neither zero nor NaN.
    [[nodiscard]] static IirFilter from_sos(Span<const float> sos) {
        return IirFilter(detail::IirDesign::sos(sos, "IirFilter::from_sos"));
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
    /// Copy and swap: a copy that cannot get memory leaves *this as it was.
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

    /// Direct form: N; cascade: 2 * sections (the number of delay elements).
    std::size_t order() const noexcept { return static_cast<std::size_t>(tap_.order); }
    std::size_t num_sections() const noexcept { return sections_; }

    /// Back to rest: the delay line is cleared.
    void reset() noexcept {
        if (dlyl_.size() != 0) std::memset(dlyl_.data(), 0, dlyl_.size() * sizeof(float));
    }

    /// The delay line's values (state_size() = order() floats), to stop a stream and resume it
    /// in a filter of the same coefficients with set_state: the outputs are those of one filter.
    std::size_t state_size() const noexcept { return dlyl_.size(); }
    [[nodiscard]] std::vector<float> state() const {
        return {dlyl_.data(), dlyl_.data() + dlyl_.size()};
    }
    /// The same into out (state_size() floats), allocating nothing.
    void state(Span<float> out) const {
        detail::checkStateView("IirFilter::state", "out", "out.size()!=state_size()",
                               Span<const float>(out.data(), out.size()), state_size());
        if (!out.empty()) std::memcpy(out.data(), dlyl_.data(), dlyl_.size() * sizeof(float));
    }
    void set_state(Span<const float> values) {
        detail::checkStateView("IirFilter::set_state", "values", "values.size()!=state_size()",
                               values, state_size());
        if (!values.empty())
            std::memmove(dlyl_.data(), values.data(), values.size() * sizeof(float));
    }

    /// in and out may be the same array.
    void process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "IirFilter::process";
        namespace c = checks::orvsbIirl;
        const int32_t n = detail::checkBlock(entry, "orvsbIirl", c::inSamps, c::outSamps, in, out);
        if (n == 0) return;
        if (!tap_.taps)
            detail::fail(c::tapRecord, std::string(entry) + ": the filter was moved from");
        ::orvsbIirl(&tap_, &dly_, in.data(), out.data(), n);
    }
    void process(Span<float> v) { process(Span<const float>(v.data(), v.size()), v); }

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

    /// The records hold the arrays' addresses; after a copy or move they must name this
    /// object's own arrays.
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

/// IIR filter of complex signals with real coefficients: the real and imaginary parts each go
/// through the filter on their own.
///
/// The library filters complex signals only through its managed state, so this object owns one
/// (and frees it). That state's two buffers are the one allocation left to the library: if that
/// heap request fails, the library ends the process. Everything else is checked here first.
class ComplexIirFilter {
  public:
    [[nodiscard]] static ComplexIirFilter from_ba(Span<const float> b, Span<const float> a) {
        return ComplexIirFilter(detail::IirDesign::ba(b, a, "ComplexIirFilter::from_ba"));
    }
    [[nodiscard]] static ComplexIirFilter from_taps(Span<const float> taps) {
        return ComplexIirFilter(detail::IirDesign::direct(taps, "ComplexIirFilter::from_taps"));
    }
    [[nodiscard]] static ComplexIirFilter from_sos(Span<const float> sos) {
        return ComplexIirFilter(detail::IirDesign::sos(sos, "ComplexIirFilter::from_sos"));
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

    /// The delay line's values (state_size() = 2 * order() floats, real and imaginary parts of
    /// each element), to stop a stream and resume it in a filter of the same coefficients.
    std::size_t state_size() const noexcept { return 2 * order(); }
    [[nodiscard]] std::vector<float> state() const {
        std::vector<float> v(state_size());
        if (ready() && !v.empty()) std::memcpy(v.data(), st_.dlySt.dlyl, delayBytes());
        return v;
    }
    /// The same into out (state_size() floats), allocating nothing.
    void state(Span<float> out) const {
        detail::checkStateView("ComplexIirFilter::state", "out", "out.size()!=state_size()",
                               Span<const float>(out.data(), out.size()), state_size());
        if (out.empty()) return;
        if (ready())
            std::memcpy(out.data(), st_.dlySt.dlyl, delayBytes());
        else
            std::memset(out.data(), 0, delayBytes());
    }
    void set_state(Span<const float> values) {
        constexpr const char* entry = "ComplexIirFilter::set_state";
        detail::checkStateView(entry, "values", "values.size()!=state_size()", values,
                               state_size());
        if (!ready())
            detail::fail(entry, "moved-from filter",
                         std::string(entry) + ": the filter was moved from");
        if (!values.empty()) std::memmove(st_.dlySt.dlyl, values.data(), delayBytes());
    }

    /// in and out may be the same array.
    void process(Span<const std::complex<float>> in, Span<std::complex<float>> out) {
        constexpr const char* entry = "ComplexIirFilter::process";
        namespace c = checks::orvcsbIirl;
        const int32_t n = detail::checkBlock(entry, "orvcsbIir", c::inSamps, c::outSamps, in, out);
        if (n == 0) return;
        if (!ready())
            detail::fail(checks::orvcsbIir::marker,
                         std::string(entry) + ": the filter was moved from");
        ::orvcsbIir(&st_, detail::asC(in.data()), detail::asC(out.data()), n);
    }
    void process(Span<std::complex<float>> v) {
        process(Span<const std::complex<float>>(v.data(), v.size()), v);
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

/// Scaling of the inverse transform; the forward transform is never scaled.
enum class FftScaling { by_n, none };

/// A transform size. It holds no buffer of its own, so copies cannot fail and every member is
/// const: one object serves any number of threads at once, each with its own arrays.
class RealFft {
  public:
    /// n: a power of two from 1 to 2^31. Builds the library's cached tables of this size now, so
    /// later transforms take no lock and allocate nothing in the library.
    explicit RealFft(std::size_t n) : order_(orderOf(n)), n_(n) {
        ::orvsRealFft(nullptr, order_, FftTablesOnly);
        ::orvsCcsFft(nullptr, order_, FftTablesOnly);
    }

    std::size_t size() const noexcept { return n_; }
    int order() const noexcept { return order_; }
    std::size_t buffer_size() const noexcept { return n_ + 2; }
    std::size_t spectrum_size() const noexcept { return n_ / 2 + 1; }

    /// In place: buf holds n samples (and room for two more) and receives the CCS spectrum,
    /// X[0..n/2] as (re, im) pairs.
    void forward(Span<float> buf) const {
        checkBuffer("RealFft::forward", checks::orvsRealFft::samps, buf);
        ::orvsRealFft(buf.data(), order_, FftForward);
    }
    /// In place: buf holds the CCS spectrum and receives n samples (buf[n], buf[n+1] keep theirs).
    void inverse(Span<float> buf, FftScaling scaling = FftScaling::by_n) const {
        checkBuffer("RealFft::inverse", checks::orvsCcsFft::samps, buf);
        ::orvsCcsFft(buf.data(), order_, inverseFlags(scaling));
    }

    /// Out of place: n samples in, n/2 + 1 spectrum values out.
    void forward(Span<const float> in, Span<std::complex<float>> out) const {
        constexpr const char* entry = "RealFft::forward";
        detail::notNull(in, entry, "in", checks::orvsRealFft::samps);
        detail::notNull(out, entry, "out", checks::orvsRealFft::samps);
        if (in.size() != n_)
            detail::fail("orvsRealFft", "in.size()!=n",
                         detail::differs(entry, "in.size()", in.size(), "size()", n_));
        if (out.size() != spectrum_size())
            detail::fail("orvsRealFft", "out.size()!=n/2+1",
                         detail::differs(entry, "out.size()", out.size(), "spectrum_size()",
                                         spectrum_size()));
        auto* o = reinterpret_cast<float*>(out.data());
        if (in.data() != o) {
            if (detail::overlaps(in.data(), n_ * sizeof(float), o, out.size() * 2 * sizeof(float)))
                detail::fail("orvsRealFft", "in and out overlap",
                             std::string(entry) +
                                 ": in and out overlap without starting at the same address");
            std::memcpy(o, in.data(), n_ * sizeof(float));
        }
        ::orvsRealFft(o, order_, FftForward);
    }
    /// Out of place: n/2 + 1 spectrum values in, n samples out; in is left as it was. The
    /// transform works on n + 2 floats of its own, on the stack up to 1024 points and from
    /// operator new above (std::bad_alloc when it cannot be had); inverse(buf) allocates nothing.
    void inverse(Span<const std::complex<float>> in, Span<float> out,
                 FftScaling scaling = FftScaling::by_n) const {
        constexpr const char* entry = "RealFft::inverse";
        detail::notNull(in, entry, "in", checks::orvsCcsFft::samps);
        detail::notNull(out, entry, "out", checks::orvsCcsFft::samps);
        if (in.size() != spectrum_size())
            detail::fail(
                "orvsCcsFft", "in.size()!=n/2+1",
                detail::differs(entry, "in.size()", in.size(), "spectrum_size()", spectrum_size()));
        if (out.size() != n_)
            detail::fail("orvsCcsFft", "out.size()!=n",
                         detail::differs(entry, "out.size()", out.size(), "size()", n_));
        constexpr std::size_t kStackPoints = 1024;
        float local[kStackPoints + 2];
        detail::Buffer<float> heap;
        float* work = local;
        if (n_ > kStackPoints) {
            heap = detail::Buffer<float>(n_ + 2);
            work = heap.data();
        }
        std::memcpy(work, in.data(), in.size() * sizeof(std::complex<float>));
        ::orvsCcsFft(work, order_, inverseFlags(scaling));
        std::memcpy(out.data(), work, n_ * sizeof(float));
    }

    /// The CCS spectrum in buf (n + 2 floats) as n/2 + 1 complex values.
    [[nodiscard]] Span<std::complex<float>> spectrum(Span<float> buf) const {
        checkBuffer("RealFft::spectrum", buf);
        return {reinterpret_cast<std::complex<float>*>(buf.data()), spectrum_size()};
    }
    [[nodiscard]] Span<const std::complex<float>> cspectrum(Span<const float> buf) const {
        checkBuffer("RealFft::cspectrum", buf);
        return {reinterpret_cast<const std::complex<float>*>(buf.data()), spectrum_size()};
    }

  private:
    static int orderOf(std::size_t n) {
        if (n == 0 || (n & (n - 1)) != 0)
            detail::fail("orvsRealFft", "n is not a power of two",
                         "RealFft: " + detail::sizeText("n", n) + " is not a power of two");
        int k = 0;
        while ((std::size_t{1} << k) != n)
            ++k;
        if (k > 31)
            detail::fail(checks::orvsRealFft::orderHigh,
                         "RealFft: " + detail::sizeText("n", n) + " is above 2^31");
        return k;
    }
    static int32_t inverseFlags(FftScaling s) noexcept {
        return s == FftScaling::none ? (FftInverse | FftNoScaling) : FftInverse;
    }
    /// A buffer the C function is handed: its null pointer is the library's row.
    template <class T>
    void checkBuffer(const char* entry, const checks::Check& nullRow, Span<T> buf) const {
        detail::notNull(buf, entry, "buf", nullRow);
        checkBufferSize(entry, nullRow.function, buf.size());
    }
    /// A buffer only this header looks at.
    template <class T>
    void checkBuffer(const char* entry, Span<T> buf) const {
        detail::notNull(buf, entry, "buf", entry, "buf.data()==0");
        checkBufferSize(entry, entry, buf.size());
    }
    void checkBufferSize(const char* entry, const char* function, std::size_t size) const {
        if (size != n_ + 2)
            detail::fail(function, "buf.size()!=n+2",
                         detail::differs(entry, "buf.size()", size, "buffer_size()", n_ + 2));
    }

    int order_;
    std::size_t n_;
};

// ---------------------------------------------------------------------------------------------
// Resampling by an integer factor, the phase carried between calls
// ---------------------------------------------------------------------------------------------

namespace detail {

/// The library's checks of factor and phase (a phase at or past the factor is reported as the
/// factor's fault), with messages that say which is wrong.
inline void checkFactorPhase(const char* entry, const checks::Check& factorRow,
                             const checks::Check& phaseRow, int factor, int phase) {
    if (factor <= 0)
        fail(factorRow, std::string(entry) + ": " + intText("factor", factor) + " is below 1");
    if (phase >= factor)
        fail(factorRow, std::string(entry) + ": " + intText("phase", phase) + " is not below " +
                            intText("factor", factor));
    if (phase < 0)
        fail(phaseRow, std::string(entry) + ": " + intText("phase", phase) + " is negative");
}

/// fits: out holds the block's outputs; need() counts them (called only when it matters, as it
/// divides for a down-sampler). buffer is the C function's null-pointer row.
template <class Need>
void checkResampleBlock(const char* entry, const checks::Check& buffer, Span<const float> in,
                        Span<float> out, bool fits, Need need) {
    notNull(in, entry, "in", buffer);
    notNull(out, entry, "out", buffer);
    if (!fits)
        fail(buffer.function, "out.size()<output_size(in.size())",
             std::string(entry) + ": " + sizeText("out.size()", out.size()) +
                 " is below output_size(in.size())=" + std::to_string(need()) + ", " +
                 sizeText("in.size()", in.size()));
    // The output may start where the input starts (in place), but not inside it otherwise.
    const std::size_t inBytes = in.size() * sizeof(float);
    if (static_cast<const void*>(in.data()) != static_cast<const void*>(out.data()) &&
        overlaps(in.data(), inBytes, out.data(), out.size() * sizeof(float)) &&
        overlaps(in.data(), inBytes, out.data(), need() * sizeof(float)))
        fail(buffer.function, "in and out overlap",
             std::string(entry) + ": in and out overlap without starting at the same address");
}

}  // namespace detail

class Upsampler {
  public:
    /// Zero insertion: output group k (factor values) holds in[k] at position phase.
    explicit Upsampler(int factor, int phase = 0) : factor_(factor), phase_(phase) {
        namespace c = checks::orvsUpSample;
        detail::checkFactorPhase("Upsampler", c::factor, c::phase, factor, phase);
    }
    int factor() const noexcept { return factor_; }
    int phase() const noexcept { return phase_; }
    /// Saturates at SIZE_MAX (process refuses such a block anyway).
    [[nodiscard]] std::size_t output_size(std::size_t in_size) const noexcept {
        const auto f = static_cast<std::size_t>(factor_);
        return in_size > std::numeric_limits<std::size_t>::max() / f
                   ? std::numeric_limits<std::size_t>::max()
                   : in_size * f;
    }
    /// out: at least output_size(in.size()) floats; it may start at in.data() (expansion in
    /// place). Returns the number written.
    std::size_t process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "Upsampler::process";
        namespace c = checks::orvsUpSample;
        if (in.empty()) return 0;
        detail::count32(in.size(), entry, "in.size()", "orvsUpSample");
        const std::size_t need = output_size(in.size());
        detail::checkResampleBlock(entry, c::buffer, in, out, out.size() >= need,
                                   [need] { return need; });
        if (need > detail::kMaxCount)
            detail::fail(c::outLen, std::string(entry) + ": " +
                                        detail::sizeText("output_size(in.size())", need) +
                                        " is above INT32_MAX");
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
    /// Decimation: keeps every factor-th input, starting at index phase of the first block.
    explicit Downsampler(int factor, int phase = 0)
        : factor_(factor), phase_(phase), start_(phase) {
        namespace c = checks::orvsDownSample;
        detail::checkFactorPhase("Downsampler", c::factor, c::phase, factor, phase);
    }
    int factor() const noexcept { return factor_; }
    /// Index of the next kept input within the next block.
    int phase() const noexcept { return phase_; }
    void reset() noexcept { phase_ = start_; }
    /// Outputs that a block of in_size inputs gives at the current phase.
    [[nodiscard]] std::size_t output_size(std::size_t in_size) const noexcept {
        const auto p = static_cast<std::size_t>(phase_);
        const auto f = static_cast<std::size_t>(factor_);
        return in_size > p ? (in_size - p - 1) / f + 1 : 0;
    }
    /// out: at least output_size(in.size()) floats; it may be in itself. Returns the number
    /// written, which is where the block's outputs end.
    [[nodiscard]] std::size_t process(Span<const float> in, Span<float> out) {
        constexpr const char* entry = "Downsampler::process";
        if (in.empty()) return 0;
        const std::size_t n = detail::count32(in.size(), entry, "in.size()", "orvsDownSample");
        const auto p = static_cast<std::size_t>(phase_);
        // The same test as out.size() >= output_size(n) without the division (n < 2^31, so the
        // product cannot wrap).
        const bool fits =
            n <= p || out.size() >= n || out.size() * static_cast<std::size_t>(factor_) >= n - p;
        detail::checkResampleBlock(entry, checks::orvsDownSample::buffer, in, out, fits,
                                   [&] { return output_size(n); });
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

/// v[i] = |v[i]| (the sign bit cleared).
inline void abs(Span<float> v) {
    detail::notNull(v, "orv::abs", "v", checks::orvsbAbs1::vec);
    if (v.empty()) return;
    ::orvsbAbs1(v.data(), detail::count32(v.size(), "orv::abs", "v.size()", "orvsbAbs1"));
}

/// below: elements below level become level; above: elements above it do. -0.0 ranks just below
/// +0.0 and NaNs by their bit patterns.
inline void threshold(Span<float> v, float level, Threshold mode) {
    detail::notNull(v, "orv::threshold", "v", checks::orvsbThresh1::vec);
    if (v.empty()) return;
    ::orvsbThresh1(v.data(),
                   detail::count32(v.size(), "orv::threshold", "v.size()", "orvsbThresh1"), level,
                   static_cast<int32_t>(mode));
}

/// v[i] = sqrt(v[i]). A negative element (below 0; -0.0 and NaN pass) is refused before anything
/// is written.
inline void sqrt(Span<float> v) {
    detail::notNull(v, "orv::sqrt", "v", checks::orvsbSqrt1::vec);
    if (v.empty()) return;
    const int32_t n = detail::count32(v.size(), "orv::sqrt", "v.size()", "orvsbSqrt1");
    // The index is looked for only on failure.
    if (detail::anyNegative(v.data(), v.size())) {
        const std::size_t i = static_cast<std::size_t>(
            std::find_if(v.begin(), v.end(), [](float x) { return x < 0.0f; }) - v.begin());
        detail::fail(checks::orvsbSqrt1::negative, "orv::sqrt: v[" + std::to_string(i) +
                                                       "]=" + detail::num(v[i]) + " is negative");
    }
    ::orvsbSqrt1(v.data(), n);
}

/// v[i] = v[i] * value, one rounding.
inline void scale(Span<float> v, float value) {
    detail::notNull(v, "orv::scale", "v", checks::orvsbMpy1::dst);
    if (v.empty()) return;
    ::orvsbMpy1(value, v.data(), detail::count32(v.size(), "orv::scale", "v.size()", "orvsbMpy1"));
}

/// out[i] = ln(in[i]); out may be in itself (no other overlap).
inline void log(Span<const float> in, Span<float> out) {
    const int32_t n = detail::checkBlock("orv::log", "orvsbLn2", checks::orvsbLn2::src,
                                         checks::orvsbLn2::dst, in, out);
    if (n == 0) return;
    ::orvsbLn2(in.data(), out.data(), n);
}
inline void log(Span<float> v) {
    log(Span<const float>(v.data(), v.size()), v);
}

/// mag[i] = |in[i]|, phase[i] = arg(in[i]) in [-pi, pi]; the outputs must not overlap the input.
inline void cart_to_polar(Span<const std::complex<float>> in, Span<float> mag, Span<float> phase) {
    constexpr const char* entry = "orv::cart_to_polar";
    namespace c = checks::orvcbCartToPolar;
    detail::notNull(in, entry, "in", c::src);
    detail::notNull(mag, entry, "mag", c::mag);
    detail::notNull(phase, entry, "phase", c::phase);
    if (mag.size() != in.size() || phase.size() != in.size())
        detail::fail("orvcbCartToPolar", "sizes differ",
                     std::string(entry) +
                         ": the sizes differ: " + detail::sizeText("in.size()", in.size()) + ", " +
                         detail::sizeText("mag.size()", mag.size()) + ", " +
                         detail::sizeText("phase.size()", phase.size()));
    if (in.empty()) return;
    const int32_t n = detail::count32(in.size(), entry, "in.size()", "orvcbCartToPolar");
    const std::size_t inBytes = in.size() * sizeof(std::complex<float>);
    const std::size_t outBytes = in.size() * sizeof(float);
    if (detail::overlaps(in.data(), inBytes, mag.data(), outBytes) ||
        detail::overlaps(in.data(), inBytes, phase.data(), outBytes) ||
        detail::overlaps(mag.data(), outBytes, phase.data(), outBytes))
        detail::fail("orvcbCartToPolar", "in, mag and phase overlap",
                     std::string(entry) + ": in, mag and phase overlap");
    ::orvcbCartToPolar(detail::asC(in.data()), mag.data(), phase.data(), n);
}

/// out[i] = mag[i] * (cos(phase[i]), sin(phase[i])); out must not overlap the inputs.
inline void polar_to_cart(Span<const float> mag, Span<const float> phase,
                          Span<std::complex<float>> out) {
    constexpr const char* entry = "orv::polar_to_cart";
    namespace c = checks::orvcbPolarToCart;
    detail::notNull(mag, entry, "mag", c::mag);
    detail::notNull(phase, entry, "phase", c::phase);
    detail::notNull(out, entry, "out", c::dst);
    if (mag.size() != out.size() || phase.size() != out.size())
        detail::fail("orvcbPolarToCart", "sizes differ",
                     std::string(entry) +
                         ": the sizes differ: " + detail::sizeText("mag.size()", mag.size()) +
                         ", " + detail::sizeText("phase.size()", phase.size()) + ", " +
                         detail::sizeText("out.size()", out.size()));
    if (out.empty()) return;
    const int32_t n = detail::count32(out.size(), entry, "out.size()", "orvcbPolarToCart");
    const std::size_t inBytes = out.size() * sizeof(float);
    const std::size_t outBytes = out.size() * sizeof(std::complex<float>);
    if (detail::overlaps(out.data(), outBytes, mag.data(), inBytes) ||
        detail::overlaps(out.data(), outBytes, phase.data(), inBytes))
        detail::fail("orvcbPolarToCart", "out overlaps mag or phase",
                     std::string(entry) + ": out overlaps mag or phase");
    ::orvcbPolarToCart(mag.data(), phase.data(), detail::asC(out.data()), n);
}

}  // namespace orv

#endif  // ORV_HPP
