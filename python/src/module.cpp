// The compiled core of the Python package `orv`: numpy arrays in and out, over orv.hpp.
//
// Array rule: a C-contiguous, aligned float32 (complex64) array is used as it is; any other array
// of real numbers (or complex ones where a complex signal is expected) is converted once, to a
// contiguous float32 (complex64) copy. Complex data where a real signal is expected, and data
// that are not numbers, raise TypeError: dropping an imaginary part is never silent.
// out= arrays are written as given, so they must already be C-contiguous, aligned, writeable and
// of the exact dtype and shape.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orv.hpp"

namespace py = pybind11;

namespace {

using cf = std::complex<float>;
using RealArray = py::array_t<float, py::array::c_style>;
using ComplexArray = py::array_t<cf, py::array::c_style>;
using Shape = std::vector<py::ssize_t>;

// ---------------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------------

constexpr int kNpyAligned = py::detail::npy_api::NPY_ARRAY_ALIGNED_;

template <class T>
bool aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

std::string shapeText(const Shape& s) {
    std::string t = "(";
    for (std::size_t i = 0; i < s.size(); ++i)
        t += (i ? ", " : "") + std::to_string(s[i]);
    return t + (s.size() == 1 ? ",)" : ")");
}

Shape shapeOf(const py::array& a) {
    return Shape(a.shape(), a.shape() + a.ndim());
}

// The array rule for inputs. T is float (real signals) or std::complex<float> (complex ones, which
// also take real numbers: the zero imaginary part loses nothing).
template <class T>
py::array_t<T, py::array::c_style> input(py::handle obj, const char* name) {
    using Array = py::array_t<T, py::array::c_style>;
    constexpr bool kComplex = !std::is_same_v<T, float>;
    if (Array::check_(obj) && aligned<T>(py::reinterpret_borrow<py::array>(obj).data()))
        return py::reinterpret_borrow<Array>(obj);
    py::array any = py::array::ensure(obj);
    if (!any) throw py::type_error(std::string(name) + " must be an array of numbers");
    const char kind = any.dtype().kind();
    if (kind == 'c' && !kComplex)
        throw py::type_error(std::string(name) + " is complex (" +
                             std::string(py::str(any.dtype())) +
                             "); this takes real float32 values (pass x.real or x.imag, or a "
                             "complex64 filter)");
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'c')
        throw py::type_error(std::string(name) + " must hold numbers, not " +
                             std::string(py::str(any.dtype())));
    auto converted =
        py::array_t<T, py::array::c_style | py::array::forcecast | kNpyAligned>::ensure(any);
    if (!converted) throw py::error_already_set();
    return py::reinterpret_steal<Array>(converted.release());
}

RealArray realInput(py::handle obj, const char* name) {
    return input<float>(obj, name);
}
ComplexArray complexInput(py::handle obj, const char* name) {
    return input<cf>(obj, name);
}

template <class Array>
Array oneDimensional(Array a, const char* name) {
    if (a.ndim() != 1)
        throw py::value_error(std::string(name) + " must be one-dimensional, got shape " +
                              shapeText(shapeOf(a)));
    return a;
}

// A new C-contiguous array starting on a 64-byte boundary, a view of a slightly larger buffer.
// numpy aligns its own to 16 bytes only, and the FFT kernels run up to twice as fast on a
// buffer that starts on a cache line (measured at 2^16 points).
template <class T>
py::array_t<T, py::array::c_style> newArray(const Shape& shape) {
    constexpr std::size_t kAlign = 64;
    std::size_t count = 1;
    for (const py::ssize_t d : shape)
        count *= static_cast<std::size_t>(d);
    py::array_t<std::uint8_t> raw(static_cast<py::ssize_t>(count * sizeof(T) + kAlign));
    std::uint8_t* p = raw.mutable_data();
    p += (kAlign - reinterpret_cast<std::uintptr_t>(p) % kAlign) % kAlign;
    return py::array_t<T, py::array::c_style>(shape, reinterpret_cast<T*>(p), raw);
}

// An out= argument: returned as given when it fits, never converted.
template <class T>
py::array_t<T, py::array::c_style> output(py::handle out, const Shape& shape, const char* name) {
    using Array = py::array_t<T, py::array::c_style>;
    if (out.is_none()) return newArray<T>(shape);
    constexpr const char* kDtype = std::is_same_v<T, float> ? "float32" : "complex64";
    if (!py::isinstance<py::array>(out))
        throw py::type_error(std::string(name) + " must be a numpy " + kDtype + " array");
    auto a = py::reinterpret_borrow<py::array>(out);
    if (!a.dtype().is(py::dtype::of<T>()) && !py::dtype::of<T>().equal(a.dtype()))
        throw py::type_error(std::string(name) + " must be a " + kDtype + " array, not " +
                             std::string(py::str(a.dtype())));
    if (shapeOf(a) != shape)
        throw py::value_error(std::string(name) + " has shape " + shapeText(shapeOf(a)) +
                              ", expected " + shapeText(shape));
    if (!(a.flags() & py::array::c_style))
        throw py::value_error(std::string(name) + " must be C-contiguous");
    if (!a.writeable()) throw py::value_error(std::string(name) + " is not writeable");
    if (!aligned<T>(a.data())) throw py::value_error(std::string(name) + " is not aligned");
    return py::reinterpret_borrow<Array>(out);
}

bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
    return an != 0 && bn != 0 && pa < pb + bn && pb < pa + an;
}

template <class Array>
std::size_t bytes(const Array& a) {
    return static_cast<std::size_t>(a.size()) * sizeof(typename Array::value_type);
}

// `in`, or a fresh copy of it when it shares memory with `out`. sameOk: the kernel takes an
// output that is the input itself (the same elements, the same place).
template <class A, class B>
A apartFrom(A in, const B& out, bool sameOk) {
    const bool same = in.data() == static_cast<const void*>(out.data()) && bytes(in) == bytes(out);
    if ((same && sameOk) || !overlaps(in.data(), bytes(in), out.data(), bytes(out))) return in;
    return A(py::array(in).attr("copy")());
}

template <class T>
orv::Span<T> span(py::array_t<T, py::array::c_style>& a) {
    return {a.mutable_data(), static_cast<std::size_t>(a.size())};
}
template <class T>
orv::Span<const T> cspan(const py::array_t<T, py::array::c_style>& a) {
    return {a.data(), static_cast<std::size_t>(a.size())};
}

// ---------------------------------------------------------------------------------------------
// Errors: the library's argument checks become orv.Error, a ValueError with its report.
// ---------------------------------------------------------------------------------------------

PyObject* gErrorType = nullptr;

void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const orv::Error& e) {
        py::object exc = py::reinterpret_borrow<py::object>(gErrorType)(e.what());
        exc.attr("status") = static_cast<int>(e.status());
        exc.attr("function") = e.function();
        exc.attr("context") = e.context();
        PyErr_SetObject(gErrorType, exc.ptr());
    }
}

// ---------------------------------------------------------------------------------------------
// Element-wise operations
// ---------------------------------------------------------------------------------------------

// The in-place kernels (abs, threshold, sqrt, scale) run on the result array: a new one, or out
// holding a copy of x (memmove: out may overlap x).
template <class Kernel>
RealArray inPlace(py::handle x, py::handle out, Kernel kernel) {
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    {
        py::gil_scoped_release nogil;
        if (in.data() != res.data()) std::memmove(res.mutable_data(), in.data(), bytes(in));
        kernel(span(res));
    }
    return res;
}

RealArray absolute(py::handle x, py::handle out) {
    return inPlace(x, out, [](orv::Span<float> v) { orv::abs(v); });
}

RealArray scale(py::handle x, float value, py::handle out) {
    return inPlace(x, out, [value](orv::Span<float> v) { orv::scale(v, value); });
}

RealArray threshold(py::handle x, float level, const std::string& mode, py::handle out) {
    orv::Threshold m;
    if (mode == "below")
        m = orv::Threshold::below;
    else if (mode == "above")
        m = orv::Threshold::above;
    else
        throw py::value_error("mode must be 'below' or 'above', not '" + mode + "'");
    return inPlace(x, out, [level, m](orv::Span<float> v) { orv::threshold(v, level, m); });
}

RealArray squareRoot(py::handle x, py::handle out) {
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    if (in.data() == res.data()) {
        py::gil_scoped_release nogil;
        orv::sqrt(span(res));
        return res;
    }
    // A negative element is refused before anything is written: the roots are taken in a copy
    // and reach out only when they all exist.
    RealArray work = newArray<float>(shapeOf(in));
    {
        py::gil_scoped_release nogil;
        std::memcpy(work.mutable_data(), in.data(), bytes(in));
        orv::sqrt(span(work));
        std::memcpy(res.mutable_data(), work.data(), bytes(work));
    }
    return res;
}

RealArray logarithm(py::handle x, py::handle out) {
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    in = apartFrom(in, res, true);
    py::gil_scoped_release nogil;
    orv::log(cspan(in), span(res));
    return res;
}

py::tuple cartToPolar(py::handle z, py::handle out) {
    ComplexArray in = complexInput(z, "z");
    py::handle outMag = py::none(), outPhase = py::none();
    if (!out.is_none()) {
        if (!py::isinstance<py::tuple>(out) || py::len(out) != 2)
            throw py::value_error("out must be a tuple of two float32 arrays (mag, phase)");
        outMag = out[py::int_(0)];
        outPhase = out[py::int_(1)];
    }
    RealArray mag = output<float>(outMag, shapeOf(in), "out[0]");
    RealArray phase = output<float>(outPhase, shapeOf(in), "out[1]");
    in = apartFrom(apartFrom(in, mag, false), phase, false);
    {
        py::gil_scoped_release nogil;
        orv::cart_to_polar(cspan(in), span(mag), span(phase));
    }
    return py::make_tuple(mag, phase);
}

ComplexArray polarToCart(py::handle magObj, py::handle phaseObj, py::handle out) {
    RealArray mag = realInput(magObj, "mag");
    RealArray phase = realInput(phaseObj, "phase");
    if (shapeOf(mag) != shapeOf(phase))
        throw py::value_error("mag and phase differ in shape: " + shapeText(shapeOf(mag)) +
                              " and " + shapeText(shapeOf(phase)));
    ComplexArray res = output<cf>(out, shapeOf(mag), "out");
    auto copyIfOverlap = [&res](RealArray a) {
        return overlaps(a.data(), bytes(a), res.data(), bytes(res))
                   ? RealArray(py::array(a).attr("copy")())
                   : a;
    };
    mag = copyIfOverlap(mag);
    phase = copyIfOverlap(phase);
    py::gil_scoped_release nogil;
    orv::polar_to_cart(cspan(mag), cspan(phase), span(res));
    return res;
}

// ---------------------------------------------------------------------------------------------
// FFT
// ---------------------------------------------------------------------------------------------

// One transform object per size for the life of the module: the tables are the library's cache
// anyway, and a call must not pay for building them (or for the object) each time.
const orv::RealFft& transformOf(std::size_t n) {
    static std::array<std::atomic<const orv::RealFft*>, 64> cache{};
    static std::mutex lock;
    static std::vector<std::unique_ptr<orv::RealFft>> owned;
    std::size_t k = 0;
    while (k < 63 && (std::size_t{1} << k) < n)
        ++k;
    if (n != 0 && (std::size_t{1} << k) == n) {
        if (const orv::RealFft* f = cache[k].load(std::memory_order_acquire)) return *f;
    }
    auto made = std::make_unique<orv::RealFft>(n);  // refuses a size that is no power of two
    std::lock_guard<std::mutex> guard(lock);
    if (const orv::RealFft* f = cache[k].load(std::memory_order_acquire)) return *f;
    const orv::RealFft* f = owned.emplace_back(std::move(made)).get();
    cache[k].store(f, std::memory_order_release);
    return *f;
}

enum class Norm { backward, ortho, forward };

Norm normOf(py::handle norm) {
    if (norm.is_none()) return Norm::backward;
    const std::string s = py::str(norm);
    if (py::isinstance<py::str>(norm)) {
        if (s == "backward") return Norm::backward;
        if (s == "ortho") return Norm::ortho;
        if (s == "forward") return Norm::forward;
    }
    throw py::value_error("norm must be None, 'backward', 'ortho' or 'forward', not " +
                          std::string(py::repr(norm)));
}

// The transform size: n, or the fallback the data give. Sizes above 1 are checked by RealFft.
std::size_t sizeArg(py::handle n, std::size_t fallback, const char* function) {
    long long v = static_cast<long long>(fallback);
    if (!n.is_none()) {
        // Any integer (numpy's too), and TypeError for anything else, as numpy.fft does.
        auto index = py::reinterpret_steal<py::object>(PyNumber_Index(n.ptr()));
        if (!index) throw py::error_already_set();
        v = index.cast<long long>();
    }
    if (v < 1)
        throw orv::Error(orv::StatusCode::bad_argument, function, "n is not a power of two",
                         "n=" + std::to_string(v));
    return static_cast<std::size_t>(v);
}

// Rows of the last axis: `count` rows of `len` values each.
struct Rows {
    std::size_t count, len;
    Shape lead;
};

template <class Array>
Rows rowsOf(const Array& a, const char* name) {
    if (a.ndim() < 1)
        throw py::value_error(std::string(name) + " must have at least one dimension");
    Rows r{1, static_cast<std::size_t>(a.shape(a.ndim() - 1)), {}};
    for (py::ssize_t i = 0; i + 1 < a.ndim(); ++i) {
        r.lead.push_back(a.shape(i));
        r.count *= static_cast<std::size_t>(a.shape(i));
    }
    return r;
}

ComplexArray rfft(py::handle x, py::handle nObj, py::handle normObj, py::handle out) {
    RealArray in = realInput(x, "x");
    const Rows rows = rowsOf(in, "x");
    const std::size_t n = sizeArg(nObj, rows.len, "orvsRealFft");
    const Norm norm = normOf(normObj);
    const orv::RealFft* fft = n > 1 ? &transformOf(n) : nullptr;
    Shape shape = rows.lead;
    shape.push_back(static_cast<py::ssize_t>(n / 2 + 1));
    ComplexArray res = output<cf>(out, shape, "out");
    in = apartFrom(in, res, false);
    const float factor = norm == Norm::forward ? 1.0f / static_cast<float>(n)
                         : norm == Norm::ortho ? static_cast<float>(1.0 / std::sqrt(double(n)))
                                               : 1.0f;
    py::gil_scoped_release nogil;
    const std::size_t keep = std::min(rows.len, n);
    for (std::size_t r = 0; r < rows.count; ++r) {
        // A spectrum row of n/2 + 1 complex values is exactly the transform's n + 2 floats.
        auto* row = reinterpret_cast<float*>(res.mutable_data() + r * (n / 2 + 1));
        std::memcpy(row, in.data() + r * rows.len, keep * sizeof(float));
        std::memset(row + keep, 0, (n + 2 - keep) * sizeof(float) - (n == 1 ? sizeof(float) : 0));
        if (fft) {
            fft->forward(orv::Span<float>(row, n + 2));
            if (factor != 1.0f) orv::scale(orv::Span<float>(row, n + 2), factor);
        } else {
            row[0] *= factor;  // n = 1: the spectrum is the sample
            row[1] = 0.0f;
        }
    }
    return res;
}

RealArray irfft(py::handle X, py::handle nObj, py::handle normObj, py::handle out) {
    ComplexArray in = complexInput(X, "X");
    const Rows rows = rowsOf(in, "X");
    const std::size_t n = sizeArg(nObj, rows.len == 0 ? 0 : 2 * (rows.len - 1), "orvsCcsFft");
    const Norm norm = normOf(normObj);
    Shape shape = rows.lead;
    shape.push_back(static_cast<py::ssize_t>(n));
    const orv::RealFft* fft = n > 1 ? &transformOf(n) : nullptr;
    // A single row is transformed in the result itself, n + 2 floats of which the caller sees n;
    // otherwise each row goes through a work buffer.
    const bool direct = out.is_none() && rows.count == 1 && fft;
    RealArray res = direct ? newArray<float>(Shape{static_cast<py::ssize_t>(n + 2)})
                           : output<float>(out, shape, "out");
    in = apartFrom(in, res, false);
    const orv::FftScaling scaling =
        norm == Norm::backward ? orv::FftScaling::by_n : orv::FftScaling::none;
    const float factor =
        norm == Norm::ortho ? static_cast<float>(1.0 / std::sqrt(double(n))) : 1.0f;
    RealArray work = newArray<float>(Shape{static_cast<py::ssize_t>(direct ? 0 : n + 2)});
    {
        py::gil_scoped_release nogil;
        const std::size_t keep = std::min(rows.len, n / 2 + 1);
        for (std::size_t r = 0; r < rows.count; ++r) {
            float* buf = direct ? res.mutable_data() : work.mutable_data();
            std::memcpy(buf, in.data() + r * rows.len, keep * sizeof(cf));
            std::memset(buf + 2 * keep, 0, (n + 2 - 2 * keep) * sizeof(float));
            if (fft) {
                fft->inverse(orv::Span<float>(buf, n + 2), scaling);
                if (factor != 1.0f) orv::scale(orv::Span<float>(buf, n), factor);
            }
            if (!direct) std::memcpy(res.mutable_data() + r * n, buf, n * sizeof(float));
        }
    }
    if (direct) return RealArray(res[py::slice(0, static_cast<py::ssize_t>(n), 1)]);
    return res;
}

// ---------------------------------------------------------------------------------------------
// Resampling
// ---------------------------------------------------------------------------------------------

// One block through a fresh up- or down-sampler, so the phase is the caller's alone.
template <class Sampler>
RealArray resample(py::handle x, int factor, int phase) {
    Sampler sampler(factor, phase);
    RealArray in = oneDimensional(realInput(x, "x"), "x");
    RealArray res =
        newArray<float>(Shape{static_cast<py::ssize_t>(sampler.output_size(in.size()))});
    py::gil_scoped_release nogil;
    (void)sampler.process(cspan(in), span(res));
    return res;
}

// ---------------------------------------------------------------------------------------------
// Stateful objects. Each holds its C++ object behind a mutex: the GIL is released while a block
// is filtered, so two Python threads may call one filter at once, and each call then has the
// filter for its whole block.
// ---------------------------------------------------------------------------------------------

template <class T>
class Guarded {
  public:
    using Object = T;
    explicit Guarded(T v) : v_(std::move(v)) {}

    // Runs fn on the object without the GIL (the lock is released before the GIL is taken back).
    template <class Fn>
    decltype(auto) run(Fn&& fn) {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        return fn(v_);
    }
    // A consistent copy of the object, taken without holding the GIL while waiting.
    T snapshot() {
        return run([](T& v) { return v; });
    }

  private:
    std::mutex lock_;
    T v_;
};

RealArray floats(orv::Span<const float> v) {
    RealArray a(Shape{static_cast<py::ssize_t>(v.size())});
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(float));
    return a;
}
RealArray floats(const std::vector<float>& v) {
    return floats(orv::Span<const float>(v.data(), v.size()));
}

[[noreturn]] void badState(const char* type) {
    throw py::value_error(std::string("not a pickled ") + type + " state");
}

template <class Fn>
auto fromState(const char* type, Fn&& fn) {
    try {
        return fn();
    } catch (const py::cast_error&) {
        badState(type);
    } catch (const py::index_error&) {
        badState(type);
    }
}

// Each Python type holds its C++ object behind the lock.
struct FirFilterBox : Guarded<orv::FirFilter> {
    using Guarded::Guarded;
};
// The Python filter takes whole decimation periods only (the C++ one also carries a partial
// period over to the next block, which the pickled state does not hold yet).
std::size_t wholePeriods(const orv::MultirateFirFilter& f, std::size_t n) {
    const auto d = static_cast<std::size_t>(f.down());
    if (n % d != 0)
        throw orv::Error(orv::StatusCode::bad_argument, "orvsbFirl", "in.size()%decimFactor!=0",
                         "MultirateFirFilter.process: " + std::to_string(n) +
                             " inputs are not a multiple of down=" + std::to_string(d));
    return f.output_size(n);
}

struct MultirateBox : Guarded<orv::MultirateFirFilter> {
    using Guarded::Guarded;
};
struct DownBox : Guarded<orv::Downsampler> {
    using Guarded::Guarded;
};

template <class Box>
std::unique_ptr<Box> boxed(typename Box::Object v) {
    return std::make_unique<Box>(std::move(v));
}

template <class Fir>
RealArray firProcess(Guarded<Fir>& g, RealArray in, std::size_t outSize, py::handle out) {
    RealArray res = output<float>(out, Shape{static_cast<py::ssize_t>(outSize)}, "out");
    // The filter reads its whole input before it writes: out may not be x, nor overlap it.
    if (overlaps(in.data(), bytes(in), res.data(), bytes(res)))
        in = RealArray(py::array(in).attr("copy")());
    g.run([&](Fir& f) { f.process(cspan(in), span(res)); });
    return res;
}

// IIR filters, real and complex, with the coefficients they were made from (for pickles).
class IirBox {
  public:
    enum class Form { ba, sos };

    IirBox(Form form, std::vector<float> b, std::vector<float> a, bool complex)
        : form_(form), b_(std::move(b)), a_(std::move(a)) {
        const orv::Span<const float> bs(b_.data(), b_.size()), as(a_.data(), a_.size());
        if (complex)
            complex_.emplace(form == Form::sos ? orv::ComplexIirFilter::from_sos(bs)
                                               : orv::ComplexIirFilter::from_ba(bs, as));
        else
            real_.emplace(form == Form::sos ? orv::IirFilter::from_sos(bs)
                                            : orv::IirFilter::from_ba(bs, as));
    }
    // Called with the GIL held; another thread may be filtering through o without it.
    IirBox(const IirBox& o) : form_(o.form_), b_(o.b_), a_(o.a_) {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(o.lock_);
        real_ = o.real_;
        complex_ = o.complex_;
    }

    bool complex() const { return complex_.has_value(); }
    Form form() const { return form_; }
    const std::vector<float>& b() const { return b_; }
    const std::vector<float>& a() const { return a_; }

    // fn(filter) under the lock, without the GIL.
    template <class Fn>
    decltype(auto) run(Fn&& fn) {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        if (complex_) return fn(*complex_);
        return fn(*real_);
    }

  private:
    mutable std::mutex lock_;
    Form form_;
    std::vector<float> b_, a_;  // (b, a), or the sos rows in b_
    std::optional<orv::IirFilter> real_;
    std::optional<orv::ComplexIirFilter> complex_;
};

std::vector<float> values(const RealArray& a) {
    return std::vector<float>(a.data(), a.data() + a.size());
}

bool complexDtype(py::handle dtype) {
    py::dtype d = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype));
    if (d.equal(py::dtype::of<float>())) return false;
    if (d.equal(py::dtype::of<cf>())) return true;
    throw py::type_error("dtype must be float32 or complex64, not " + std::string(py::str(d)));
}

// The public DownSampler only moves its phase by filtering; a block of (start - phase) mod factor
// samples takes a fresh one from its start to the phase a pickled one had reached.
orv::Downsampler downSamplerAt(int factor, int start, int phase) {
    orv::Downsampler d(factor, start);
    if (phase < 0 || phase >= factor)
        throw orv::Error(orv::StatusCode::bad_argument, "orvsDownSample", "Invalid phase value",
                         "phase=" + std::to_string(phase));
    const int skip = ((start - phase) % factor + factor) % factor;
    std::vector<float> block(static_cast<std::size_t>(skip)), kept(1);
    (void)d.process(orv::Span<const float>(block.data(), block.size()),
                    orv::Span<float>(kept.data(), 1));
    return d;
}

}  // namespace

PYBIND11_MODULE(_orv, m) {
    m.doc() = "Compiled core of the orv package; import orv instead.";
    // Every docstring starts with its own signature, in numpy's terms.
    py::options options;
    options.disable_function_signatures();
    m.attr("__version__") = orv::version_string;

    gErrorType = PyErr_NewExceptionWithDoc(
        "orv.Error",
        "A call the library refused: a ValueError carrying the library's report.\n\n"
        "Attributes: function (the C function that checked, e.g. 'orvsbFirl'), context (the "
        "library's text of the failed check), status (the library's status code, negative).",
        PyExc_ValueError, nullptr);
    m.add_object("Error", py::handle(gErrorType));
    py::register_exception_translator(translate);

    using py::arg;
    const auto none = py::none();

    m.def("abs", &absolute, arg("x"), py::kw_only(), arg("out") = none, R"(abs(x, *, out=None)

|x| element by element (the sign bit cleared, NaN payloads kept).

x: array of real numbers, any shape (converted to float32). out: float32 array of x's shape,
C-contiguous; may be x itself. Returns a float32 array of x's shape (out when given).)");
    m.def("sqrt", &squareRoot, arg("x"), py::kw_only(), arg("out") = none,
          R"(sqrt(x, *, out=None)

Square roots, correctly rounded. A negative element raises orv.Error (a ValueError) and nothing
is written; -0.0 gives -0.0, NaN stays NaN.

x: array of real numbers, any shape. out: float32 array of x's shape, may be x itself.
Returns a float32 array of x's shape.)");
    m.def("log", &logarithm, arg("x"), py::kw_only(), arg("out") = none,
          R"(log(x, *, out=None)

Natural logarithm, evaluated in double precision and rounded once to float32. 0 gives -inf,
negative numbers NaN, inf itself.

x: array of real numbers, any shape. out: float32 array of x's shape, may be x itself.
Returns a float32 array of x's shape.)");
    m.def("scale", &scale, arg("x"), arg("value"), py::kw_only(), arg("out") = none,
          R"(scale(x, value, *, out=None)

x * value in float32, one rounding per element.

x: array of real numbers, any shape. value: float, rounded to float32.
out: float32 array of x's shape, may be x itself. Returns a float32 array of x's shape.)");
    m.def("threshold", &threshold, arg("x"), arg("level"), arg("mode") = "below", py::kw_only(),
          arg("out") = none, R"(threshold(x, level, mode='below', *, out=None)

mode 'below': elements below level become level (numpy.maximum(x, level)); 'above': elements
above level become level (numpy.minimum). -0.0 ranks just below +0.0, NaNs by their bits.

x: array of real numbers, any shape. level: float. out: float32 array of x's shape, may be x.
Returns a float32 array of x's shape.)");
    m.def("cart_to_polar", &cartToPolar, arg("z"), py::kw_only(), arg("out") = none,
          R"(cart_to_polar(z, *, out=None) -> (mag, phase)

Magnitude and phase (radians, in [-pi, pi]) of complex values, computed in double and rounded
once: numpy.abs(z) and numpy.angle(z).

z: array of complex (or real) numbers, any shape (converted to complex64).
out: a tuple (mag, phase) of float32 arrays of z's shape. Returns (mag, phase), float32.)");
    m.def("polar_to_cart", &polarToCart, arg("mag"), arg("phase"), py::kw_only(), arg("out") = none,
          R"(polar_to_cart(mag, phase, *, out=None)

mag * exp(1j * phase), computed in double and rounded once.

mag, phase: arrays of real numbers of one shape. out: complex64 array of that shape.
Returns a complex64 array.)");

    m.def("rfft", &rfft, arg("x"), arg("n") = none, py::kw_only(), arg("norm") = none,
          arg("out") = none, R"(rfft(x, n=None, *, norm=None, out=None)

Spectrum of real signals along the last axis, as numpy.fft.rfft.

x: array of real numbers, shape (..., m), converted to float32.
n: transform size, a power of two (default m); x is cut or zero-padded to n.
norm: None or 'backward' (forward unscaled), 'ortho' (1/sqrt(n)), 'forward' (1/n).
out: complex64 array of shape (..., n // 2 + 1).
Returns complex64, shape (..., n // 2 + 1): X[k] = sum_j x[j] exp(-2 pi i j k / n).)");
    m.def("irfft", &irfft, arg("X"), arg("n") = none, py::kw_only(), arg("norm") = none,
          arg("out") = none, R"(irfft(X, n=None, *, norm=None, out=None)

Real signals from their spectra along the last axis, as numpy.fft.irfft.

X: array of complex numbers, shape (..., m), converted to complex64; the imaginary parts of
X[0] and X[n/2] are ignored.
n: output size, a power of two (default 2 * (m - 1)); X is cut or zero-padded to n // 2 + 1.
norm: None or 'backward' (scaled by 1/n), 'ortho' (1/sqrt(n)), 'forward' (unscaled).
out: float32 array of shape (..., n). Returns float32, shape (..., n).)");

    m.def("upsample", &resample<orv::Upsampler>, arg("x"), arg("factor"), arg("phase") = 0,
          R"(upsample(x, factor, phase=0)

Zero insertion: y[phase + k * factor] = x[k], zeros elsewhere.

x: 1-D array of real numbers, shape (m,). factor >= 1, 0 <= phase < factor.
Returns float32, shape (m * factor,). Consecutive blocks continue one grid.)");
    m.def("downsample", &resample<orv::Downsampler>, arg("x"), arg("factor"), arg("phase") = 0,
          R"(downsample(x, factor, phase=0)

Decimation: x[phase::factor]. Use Downsampler to carry the phase across blocks.

x: 1-D array of real numbers, shape (m,). factor >= 1, 0 <= phase < factor.
Returns float32, shape (ceil((m - phase) / factor),), empty when phase >= m.)");

    // FIR ------------------------------------------------------------------------------------
    py::class_<FirFilterBox>(m, "FirFilter", R"(FirFilter(taps)

Single-rate FIR filter keeping its history between calls, as scipy.signal.lfilter(taps, 1, x)
with zi carried along: a signal processed in blocks gives the outputs of one call.

taps: 1-D array of real numbers, at least one (converted to float32); taps[k] weighs the
input k steps old. Each output is a double-precision sum of float products, rounded once.
Copies and pickles carry the taps and the history.)")
        .def(py::init([](py::handle taps) {
                 RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                 return boxed<FirFilterBox>(orv::FirFilter(cspan(t)));
             }),
             arg("taps"))
        .def(
            "process",
            [](FirFilterBox& self, py::handle x, py::handle out) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                return firProcess(self, in, static_cast<std::size_t>(in.size()), out);
            },
            arg("x"), py::kw_only(), arg("out") = none, R"(process(x, *, out=None)

Filter the next block. x: 1-D real array, shape (m,). out: float32 array, shape (m,); may be x.
Returns float32, shape (m,).)")
        .def(
            "reset", [](FirFilterBox& self) { self.run([](orv::FirFilter& f) { f.reset(); }); },
            "reset()\n\nForget the history: the next block starts from silence.")
        .def_property_readonly(
            "taps", [](FirFilterBox& self) { return floats(self.snapshot().taps()); },
            "The taps, float32, shape (num_taps,) (a copy).")
        .def_property(
            "history", [](FirFilterBox& self) { return floats(self.snapshot().history()); },
            [](FirFilterBox& self, py::handle past) {
                RealArray p = oneDimensional(realInput(past, "history"), "history");
                self.run([&](orv::FirFilter& f) { f.set_history(cspan(p)); });
            },
            "The last num_taps - 1 inputs, oldest first, float32 (a copy); assign to load one.")
        .def("__copy__", [](FirFilterBox& self) { return boxed<FirFilterBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](FirFilterBox& self, py::handle) { return boxed<FirFilterBox>(self.snapshot()); })
        .def(py::pickle(
            [](FirFilterBox& self) {
                const orv::FirFilter f = self.snapshot();
                return py::make_tuple(1, floats(f.taps()), floats(f.history()));
            },
            [](const py::tuple& s) {
                return fromState("FirFilter", [&] {
                    if (s.size() != 3 || s[0].cast<int>() != 1) badState("FirFilter");
                    RealArray taps = realInput(s[1], "taps"), past = realInput(s[2], "history");
                    orv::FirFilter f(cspan(taps));
                    f.set_history(cspan(past));
                    return boxed<FirFilterBox>(std::move(f));
                });
            }));

    py::class_<MultirateBox>(m, "MultirateFirFilter",
                             R"(MultirateFirFilter(taps, up=1, down=1, up_phase=0, down_phase=0)

FIR filter on a grid up-sampled by `up` and decimated by `down` in one pass, as
scipy.signal.upfirdn(taps, x, up, down), keeping its history between calls. Input s sits at
up_phase + s * up on the up-sampled grid (zeros between); output i is the filtered grid at
down_phase + i * down.

taps: 1-D array of real numbers (converted to float32), running over the up-sampled grid.
up, down >= 1; 0 <= up_phase < up; 0 <= down_phase < down.
Copies and pickles carry the taps, the factors, the phases and the history.)")
        .def(py::init([](py::handle taps, int up, int down, int upPhase, int downPhase) {
                 RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                 return boxed<MultirateBox>(
                     orv::MultirateFirFilter(cspan(t), up, down, upPhase, downPhase));
             }),
             arg("taps"), arg("up") = 1, arg("down") = 1, arg("up_phase") = 0,
             arg("down_phase") = 0)
        .def(
            "output_size",
            [](MultirateBox& self, std::size_t n) {
                return self.run([n](orv::MultirateFirFilter& f) { return wholePeriods(f, n); });
            },
            arg("n"),
            "output_size(n)\n\nOutputs for n inputs (n a multiple of down): n // down * up.")
        .def(
            "process",
            [](MultirateBox& self, py::handle x, py::handle out) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                const auto n = static_cast<std::size_t>(in.size());
                const std::size_t outSize =
                    self.run([n](orv::MultirateFirFilter& f) { return wholePeriods(f, n); });
                return firProcess(self, in, outSize, out);
            },
            arg("x"), py::kw_only(), arg("out") = none, R"(process(x, *, out=None)

Filter the next block. x: 1-D real array, shape (m,), m a multiple of down.
out: float32 array, shape (m // down * up,). Returns float32, shape (m // down * up,).)")
        .def(
            "reset",
            [](MultirateBox& self) { self.run([](orv::MultirateFirFilter& f) { f.reset(); }); },
            "reset()\n\nForget the history: the next block starts from silence.")
        .def_property_readonly("taps",
                               [](MultirateBox& self) { return floats(self.snapshot().taps()); })
        .def_property_readonly("up", [](MultirateBox& self) { return self.snapshot().up(); })
        .def_property_readonly("down", [](MultirateBox& self) { return self.snapshot().down(); })
        .def_property_readonly("up_phase",
                               [](MultirateBox& self) { return self.snapshot().up_phase(); })
        .def_property_readonly("down_phase",
                               [](MultirateBox& self) { return self.snapshot().down_phase(); })
        .def_property_readonly(
            "history", [](MultirateBox& self) { return floats(self.snapshot().history()); },
            "The last ceil(num_taps / up) inputs, oldest first, float32 (a copy).")
        .def("__copy__", [](MultirateBox& self) { return boxed<MultirateBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](MultirateBox& self, py::handle) { return boxed<MultirateBox>(self.snapshot()); })
        .def(py::pickle(
            [](MultirateBox& self) {
                const orv::MultirateFirFilter f = self.snapshot();
                return py::make_tuple(1, floats(f.taps()), f.up(), f.down(), f.up_phase(),
                                      f.down_phase(), floats(f.history()));
            },
            [](const py::tuple& s) {
                return fromState("MultirateFirFilter", [&] {
                    if (s.size() != 7 || s[0].cast<int>() != 1) badState("MultirateFirFilter");
                    RealArray taps = realInput(s[1], "taps"), past = realInput(s[6], "history");
                    orv::MultirateFirFilter f(cspan(taps), s[2].cast<int>(), s[3].cast<int>(),
                                              s[4].cast<int>(), s[5].cast<int>());
                    f.set_history(cspan(past));
                    return boxed<MultirateBox>(std::move(f));
                });
            }));

    // IIR ------------------------------------------------------------------------------------
    py::class_<IirBox>(m, "IirFilter", R"(IirFilter(b, a, *, dtype=numpy.float32)

IIR filter keeping its state between calls, as scipy.signal.lfilter(b, a, x) with zi carried
along (or sosfilt, made with IirFilter.from_sos). Real coefficients; the signal is float32, or
complex64 with dtype=numpy.complex64 (real and imaginary parts filtered on their own).

b, a: 1-D arrays of real numbers (converted to float32), the shorter padded with zeros; a[0]
neither zero nor NaN. Coefficients and the delay line are float32, sums in double.
Copies and pickles carry the coefficients and the state.)")
        .def(py::init([](py::handle b, py::handle a, py::handle dtype) {
                 RealArray bs = oneDimensional(realInput(b, "b"), "b");
                 RealArray as = oneDimensional(realInput(a, "a"), "a");
                 return std::make_unique<IirBox>(IirBox::Form::ba, values(bs), values(as),
                                                 complexDtype(dtype));
             }),
             arg("b"), arg("a"), py::kw_only(), arg("dtype") = py::dtype::of<float>())
        .def_static(
            "from_sos",
            [](py::handle sos, py::handle dtype) {
                RealArray s = realInput(sos, "sos");
                if (s.ndim() != 2 || s.shape(1) != 6)
                    throw py::value_error("sos must have shape (n_sections, 6), got " +
                                          shapeText(shapeOf(s)));
                return std::make_unique<IirBox>(IirBox::Form::sos, values(s), std::vector<float>{},
                                                complexDtype(dtype));
            },
            arg("sos"), py::kw_only(), arg("dtype") = py::dtype::of<float>(),
            R"(from_sos(sos, *, dtype=numpy.float32)

Cascade of biquad sections from scipy's sos array: shape (n_sections, 6), each row
b0 b1 b2 a0 a1 a2 with b0 and a0 neither zero nor NaN (converted to float32).)")
        .def(
            "process",
            [](IirBox& self, py::handle x, py::handle out) -> py::array {
                auto go = [&](auto in) {
                    using T = typename decltype(in)::value_type;
                    in = oneDimensional(in, "x");
                    auto res = output<T>(out, shapeOf(in), "out");
                    in = apartFrom(in, res, true);
                    self.run([&](auto& f) {
                        using F = std::decay_t<decltype(f)>;
                        if constexpr (std::is_same_v<F, orv::ComplexIirFilter> ==
                                      std::is_same_v<T, cf>)
                            f.process(cspan(in), span(res));
                    });
                    return py::array(res);
                };
                if (self.complex()) return go(complexInput(x, "x"));
                return go(realInput(x, "x"));
            },
            arg("x"), py::kw_only(), arg("out") = none, R"(process(x, *, out=None)

Filter the next block. x: 1-D array, shape (m,): real numbers for a float32 filter (complex ones
raise TypeError), real or complex for a complex64 one. out: array of the filter's dtype, shape
(m,); may be x. Returns the filter's dtype, shape (m,).)")
        .def(
            "reset", [](IirBox& self) { self.run([](auto& f) { f.reset(); }); },
            "reset()\n\nBack to rest: the state is cleared.")
        .def_property_readonly(
            "dtype",
            [](IirBox& self) {
                return self.complex() ? py::dtype::of<cf>() : py::dtype::of<float>();
            },
            "numpy.float32 or numpy.complex64: the signals the filter takes.")
        .def_property_readonly(
            "order", [](IirBox& self) { return self.run([](auto& f) { return f.order(); }); },
            "The number of delay elements: N of a direct form, 2 * sections of a cascade.")
        .def_property_readonly(
            "num_sections",
            [](IirBox& self) { return self.run([](auto& f) { return f.num_sections(); }); },
            "Biquad sections (0 for a direct form).")
        .def("__copy__", [](IirBox& self) { return std::make_unique<IirBox>(self); })
        .def("__deepcopy__",
             [](IirBox& self, py::handle) { return std::make_unique<IirBox>(self); })
        .def(py::pickle(
            [](IirBox& self) {
                std::vector<float> state = self.run([](auto& f) { return f.state(); });
                return py::make_tuple(1, self.form() == IirBox::Form::sos ? "sos" : "ba",
                                      floats(self.b()), floats(self.a()), self.complex(),
                                      floats(state));
            },
            [](const py::tuple& s) {
                return fromState("IirFilter", [&] {
                    if (s.size() != 6 || s[0].cast<int>() != 1) badState("IirFilter");
                    const std::string form = s[1].cast<std::string>();
                    if (form != "sos" && form != "ba") badState("IirFilter");
                    RealArray b = realInput(s[2], "b"), a = realInput(s[3], "a");
                    RealArray state = realInput(s[5], "state");
                    auto box = std::make_unique<IirBox>(
                        form == "sos" ? IirBox::Form::sos : IirBox::Form::ba, values(b), values(a),
                        s[4].cast<bool>());
                    box->run([&](auto& f) { f.set_state(cspan(state)); });
                    return box;
                });
            }));

    // Resampler with state ------------------------------------------------------------------
    py::class_<DownBox>(m, "Downsampler", R"(Downsampler(factor, phase=0)

Decimation by `factor` across blocks: the kept samples of all blocks are x[phase::factor] of
the whole signal. factor >= 1, 0 <= phase < factor. Copies and pickles carry the phase.)")
        .def(py::init([](int factor, int phase) {
                 return boxed<DownBox>(orv::Downsampler(factor, phase));
             }),
             arg("factor"), arg("phase") = 0)
        .def(
            "process",
            [](DownBox& self, py::handle x) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                // The size depends on the phase, so it is taken under the same lock as the call.
                std::vector<float> kept;
                self.run([&](orv::Downsampler& d) {
                    kept.resize(d.output_size(static_cast<std::size_t>(in.size())));
                    (void)d.process(cspan(in), orv::Span<float>(kept.data(), kept.size()));
                });
                return floats(kept);
            },
            arg("x"), R"(process(x)

The kept samples of the next block. x: 1-D real array, shape (m,). Returns float32.)")
        .def(
            "reset", [](DownBox& self) { self.run([](orv::Downsampler& d) { d.reset(); }); },
            "reset()\n\nBack to the phase given at construction.")
        .def_property_readonly("factor", [](DownBox& self) { return self.snapshot().factor(); })
        .def_property_readonly(
            "phase", [](DownBox& self) { return self.snapshot().phase(); },
            "Index of the next kept sample within the next block.")
        .def("__copy__", [](DownBox& self) { return boxed<DownBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](DownBox& self, py::handle) { return boxed<DownBox>(self.snapshot()); })
        .def(py::pickle(
            [](DownBox& self) {
                orv::Downsampler d = self.snapshot();
                const int phase = d.phase();
                d.reset();
                return py::make_tuple(1, d.factor(), d.phase(), phase);
            },
            [](const py::tuple& s) {
                return fromState("Downsampler", [&] {
                    if (s.size() != 4 || s[0].cast<int>() != 1) badState("Downsampler");
                    return boxed<DownBox>(
                        downSamplerAt(s[1].cast<int>(), s[2].cast<int>(), s[3].cast<int>()));
                });
            }));

    // The public names live in orv: reprs say so, and pickles do not depend on the core's name.
    for (const char* name : {"FirFilter", "MultirateFirFilter", "IirFilter", "Downsampler"})
        m.attr(name).attr("__module__") = "orv";
}
