// What every family's binding shares: the array rule, out= arguments, the error type, and the
// lock that each stateful object sits behind.
//
// Array rule: a C-contiguous, aligned float32 (complex64) array is used as it is; any other array
// of real numbers (or complex ones where a complex signal is expected) is converted once, to a
// contiguous float32 (complex64) copy. Complex data where a real signal is expected, and data
// that are not numbers, raise TypeError: dropping an imaginary part is never silent.
// out= arrays are written as given, so they must already be C-contiguous, aligned, writeable and
// of the exact dtype and shape.

#pragma once

#include <pybind11/numpy.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orv.hpp"

namespace orvpy {

namespace py = pybind11;

// One function per family, each adding its functions and classes to the module.
void bind_vector(py::module_& m);
void bind_fft(py::module_& m);
void bind_resample(py::module_& m);
void bind_fir(py::module_& m);
void bind_fast_fir(py::module_& m);
void bind_iir(py::module_& m);
// (a new family: declare its bind_ function here and call it from module.cpp)

using cf = std::complex<float>;
using RealArray = py::array_t<float, py::array::c_style>;
using ComplexArray = py::array_t<cf, py::array::c_style>;
using Shape = std::vector<py::ssize_t>;

// ---------------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------------

template <class T>
bool aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

inline std::string shapeText(const Shape& s) {
    std::string t = "(";
    for (std::size_t i = 0; i < s.size(); ++i)
        t += (i ? ", " : "") + std::to_string(s[i]);
    return t + (s.size() == 1 ? ",)" : ")");
}

inline Shape shapeOf(const py::array& a) {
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
    auto converted = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(any);
    if (!converted) throw py::error_already_set();
    // A contiguous view of misaligned memory (a byte-offset buffer) stays one after ensure; a
    // copy made by numpy is aligned.
    if (!aligned<T>(converted.data())) converted = converted.attr("copy")();
    return py::reinterpret_steal<Array>(converted.release());
}

inline RealArray realInput(py::handle obj, const char* name) {
    return input<float>(obj, name);
}
inline ComplexArray complexInput(py::handle obj, const char* name) {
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

inline bool overlaps(const void* a, std::size_t an, const void* b, std::size_t bn) {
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

// Registers orv.Error and the translation of orv::Error into it.
void bind_errors(py::module_& m);

// A refusal told in Python's terms (the entry point and the argument, "Downsampler: phase=3 is
// not below factor=3") that keeps the library's function and context for code that matches on
// them.
class ArgumentError : public orv::Error {
  public:
    ArgumentError(std::string message, const char* function, const char* context)
        : orv::Error(orv::StatusCode::bad_argument, function, context, message),
          message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// ---------------------------------------------------------------------------------------------
// Stateful objects. Each holds its C++ object behind a mutex: the GIL is released while a block
// is filtered, so two Python threads may call one filter at once, and each call then has the
// filter for its whole block.
// ---------------------------------------------------------------------------------------------

// Python can make an object without running __init__ (cls.__new__(cls), or a pickle that asks
// for one); pybind11 then hands its methods storage from the class's operator new that no
// constructor ran on. That storage comes zeroed from here, and a constructed object carries a
// mark, so every method can refuse an unmade object instead of locking a mutex that was never
// made.
class Alive {
  public:
    static void* operator new(std::size_t n) {
        void* p = ::operator new(n);
        std::memset(p, 0, n);
        return p;
    }
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    Alive() = default;
    Alive(const Alive&) = default;
    Alive& operator=(const Alive&) = default;
    ~Alive() { mark_ = 0; }

    void checkAlive() const {
        if (mark_ != kMark)
            throw py::type_error(
                "this orv object was made without __init__ (by __new__ alone); make it with its "
                "constructor");
    }

  private:
    static constexpr std::uint64_t kMark = 0x6f72762e616c6976;  // "orv.aliv"
    std::uint64_t mark_ = kMark;
};

template <class T>
class Guarded : public Alive {
  public:
    using Object = T;
    explicit Guarded(T v) : v_(std::move(v)) {}

    // Runs fn on the object without the GIL (the lock is released before the GIL is taken back).
    template <class Fn>
    decltype(auto) run(Fn&& fn) {
        checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        return fn(v_);
    }
    // The lock, waited for without the GIL and held with it (no thread waits for it holding the
    // GIL), and the object it guards.
    std::unique_lock<std::mutex> hold() {
        checkAlive();
        py::gil_scoped_release nogil;
        return std::unique_lock<std::mutex>(lock_);
    }
    T& held() { return v_; }
    // A consistent copy of the object, taken without holding the GIL while waiting.
    T snapshot() {
        return run([](T& v) { return v; });
    }
    // Takes o's object (a restored state) in place of this one's.
    void assign(Guarded&& o) {
        T v = o.snapshot();
        run([&](T& cur) { cur = std::move(v); });
    }

  private:
    std::mutex lock_;
    T v_;
};

inline RealArray floats(orv::Span<const float> v) {
    RealArray a(Shape{static_cast<py::ssize_t>(v.size())});
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(float));
    return a;
}
inline std::vector<float> values(const RealArray& a) {
    return std::vector<float>(a.data(), a.data() + a.size());
}
inline RealArray floats(const std::vector<float>& v) {
    return floats(orv::Span<const float>(v.data(), v.size()));
}

// An integer argument as Python gives it (any object with __index__), within [lo, hi]: a value
// outside is a ValueError naming the argument, a non-integer a TypeError, as numpy does.
inline long long intArg(py::handle obj, const char* name, long long lo, long long hi) {
    auto index = py::reinterpret_steal<py::object>(PyNumber_Index(obj.ptr()));
    if (!index) {
        PyErr_Clear();
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             std::string(py::str(py::type::of(obj).attr("__name__"))));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || v < lo || v > hi)
        throw py::value_error(std::string(name) + "=" + std::string(py::str(index)) +
                              " is out of range (" + std::to_string(lo) + " to " +
                              std::to_string(hi) + ")");
    return v;
}
// A factor or phase: the library takes 32-bit values and checks their relation itself.
inline int int32Arg(py::handle obj, const char* name) {
    return static_cast<int>(intArg(obj, name, INT32_MIN, INT32_MAX));
}

// workers= as scipy.fft takes it: None or 1 for the calling thread alone, n > 0 threads, and
// -1, -2, ... for all logical CPUs, all but one, and so on.
inline int workersArg(py::handle obj) {
    if (obj.is_none()) return 1;
    const long long cpus = std::max(1u, std::thread::hardware_concurrency());
    long long w = intArg(obj, "workers", -cpus, 1 << 16);
    if (w == 0) throw py::value_error("workers must not be 0");
    if (w < 0) w += cpus + 1;
    return static_cast<int>(w);
}

// fn(begin, end) over [0, count) in up to `workers` contiguous pieces, each on its own thread
// (the caller's among them). Called without the GIL. The pieces never share an index, so
// results do not depend on how many there are.
template <class Fn>
void inPieces(std::size_t count, int workers, Fn&& fn) {
    const std::size_t pieces = std::min<std::size_t>(count, static_cast<std::size_t>(workers));
    if (pieces <= 1) {
        if (count) fn(std::size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> errors(pieces);
    std::vector<std::thread> threads;
    auto piece = [&](std::size_t p) {
        try {
            fn(count * p / pieces, count * (p + 1) / pieces);
        } catch (...) {
            errors[p] = std::current_exception();
        }
    };
    for (std::size_t p = 1; p < pieces; ++p)
        threads.emplace_back(piece, p);
    piece(0);
    for (auto& t : threads)
        t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

// Writes one byte of every page of a new buffer (whose contents are about to be written): worker
// threads that fault in one fresh mapping together were slower than one thread alone (measured:
// 8 channels of 2^20 samples through 4 biquads, 38 ms on two threads against 36 ms on one, and
// 21 ms once touched first).
inline void touchPages(void* p, std::size_t bytes) {
    auto* c = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; i += 4096)
        c[i] = 0;
}

// The axis argument: an index into ndim dimensions, negative from the end, as numpy takes it.
inline int axisArg(py::handle obj, int ndim, const char* name) {
    const long long a = intArg(obj, "axis", -(1LL << 31), (1LL << 31) - 1);
    if (a < -ndim || a >= ndim)
        throw py::value_error("axis " + std::to_string(a) + " is out of bounds for " + name +
                              " of dimension " + std::to_string(ndim));
    return static_cast<int>(a < 0 ? a + ndim : a);
}

// a with dimension `from` moved to `to` (a view, as numpy.moveaxis).
inline py::array moveAxis(const py::array& a, int from, int to) {
    if (from == to) return a;
    return py::module_::import("numpy").attr("moveaxis")(a, from, to);
}

// Writes result (a computed array of out's shape) into out, a checked out= array.
inline void copyInto(const py::array& out, const py::array& result) {
    py::module_::import("numpy").attr("copyto")(out, result);
}

[[noreturn]] inline void badState(const char* type) {
    throw py::value_error(std::string("not a pickled ") + type + " state");
}

template <class Fn>
auto fromState(const char* type, Fn&& fn) {
    try {
        return fn();
    } catch (const py::error_already_set& e) {
        // A state of the wrong types (a list for an integer, text for an array): only a
        // malformed pickle does this.
        if (e.matches(PyExc_TypeError) || e.matches(PyExc_IndexError)) badState(type);
        throw;
    } catch (const py::cast_error&) {
        badState(type);
    } catch (const py::index_error&) {
        badState(type);
    }
}

// A Python object over its C++ object behind the lock.
// __dask_tokenize__ of a stateful class: a digest of its class and its pickled state, so equal
// objects (coefficients, factors, state) give equal tokens across processes and runs, and a
// filter that has moved on gives another.
template <class Class>
void addToken(Class& cls) {
    cls.def(
        "__dask_tokenize__",
        [](py::object self) {
            py::object state = self.attr("__getstate__")();
            py::object blob = py::module_::import("pickle").attr("dumps")(
                py::make_tuple(py::type::of(self).attr("__qualname__"), state), 4);
            py::object digest = py::module_::import("hashlib").attr("sha256")(blob);
            return py::make_tuple(py::str("orv.") + py::type::of(self).attr("__qualname__"),
                                  digest.attr("hexdigest")());
        },
        "Dask's token: the class and a digest of the pickled state.");
}

// Pickling for every protocol: __reduce_ex__ names a module function (`restorer`) that rebuilds
// the object from its __getstate__ tuple, and __setstate__ on a live object restores it in place.
// (The default reduction of protocols 0 and 1 would make the object through object.__new__,
// which pybind11 types refuse by ending the process.) make: tuple -> std::unique_ptr<Box>.
template <class Box, class Get, class Make>
void addPickle(py::module_& m, py::class_<Box>& cls, const char* type, const char* restorer,
               Get get, Make make) {
    auto rebuild = [type, make](py::handle state) {
        if (!py::isinstance<py::tuple>(state)) badState(type);
        return make(py::reinterpret_borrow<py::tuple>(state));
    };
    m.def(restorer, rebuild, py::arg("state"),
          (std::string("Rebuilds a ") + type + " from its pickled state.").c_str());
    // A pickle names its callable by module and name; pybind11's functions cannot be named
    // that way (they pickle their C++ record), a Python function can.
    py::dict scope;
    scope["__name__"] = m.attr("__name__");
    scope["_core"] = m;
    py::exec(std::string("def ") + restorer + "_by_name(state):\n    return _core." + restorer +
                 "(state)\n",
             scope);
    py::object fn = scope[(std::string(restorer) + "_by_name").c_str()];
    m.attr((std::string(restorer) + "_by_name").c_str()) = fn;
    cls.def("__getstate__", get, "The state that pickles carry.");
    cls.def(
        "__reduce_ex__",
        [fn](py::object self, py::handle) {
            return py::make_tuple(fn, py::make_tuple(self.attr("__getstate__")()));
        },
        py::arg("protocol"));
    // pybind11 takes any function bound as __setstate__ for a constructor and skips it on an
    // object that exists; bound under another name and installed under this one, it runs.
    cls.def(
        "_restore_state",
        [rebuild](Box& self, py::handle state) {
            self.checkAlive();
            std::unique_ptr<Box> fresh = rebuild(state);
            self.assign(std::move(*fresh));
        },
        py::arg("state"), "Restores a pickled state into this object.");
    py::setattr(cls, "__setstate__", cls.attr("__dict__")["_restore_state"]);
}

template <class Box>
std::unique_ptr<Box> boxed(typename Box::Object v) {
    return std::make_unique<Box>(std::move(v));
}

}  // namespace orvpy
