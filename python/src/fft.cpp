// The real FFT: rfft and irfft along any axis, rows spread over worker threads.

#include <climits>
#include <cmath>
#include <list>
#include <shared_mutex>

#include "support.hpp"

namespace orvpy {
namespace {

// The library builds the tables of a transform size on its first use and keeps them until it is
// told to release them. Kept for every size ever used, they add up (5 bytes a point or so: 1.4 GB
// after one transform of 2^28 points), so this module decides which sizes stay: the most
// recently used ones whose points add up to at most `limit` (2^24 by default); a size beyond the
// limit is released when its call ends. Releasing tables while a transform uses them is an
// error (sizes from 2^11 up share a part), so every transform holds `inFlight` shared and a
// release takes it alone.
class TableCache {
  public:
    // Before a transform of 2^order points.
    std::shared_lock<std::shared_mutex> use(int order) {
        {
            std::lock_guard<std::mutex> guard(book_);
            recent_.remove(order);
            recent_.push_front(order);
        }
        return std::shared_lock<std::shared_mutex>(inFlight_);
    }
    // After it, with its lock given up: releases what falls outside the limit.
    void settle() {
        std::vector<int> victims;
        {
            std::lock_guard<std::mutex> guard(book_);
            std::size_t points = 0;
            for (auto it = recent_.begin(); it != recent_.end();) {
                points += std::size_t{1} << *it;
                if (points > limit_) {
                    victims.push_back(*it);
                    it = recent_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (victims.empty()) return;
        std::unique_lock<std::shared_mutex> alone(inFlight_);
        for (const int k : victims)
            release(k);
    }
    void clear() {
        std::unique_lock<std::shared_mutex> alone(inFlight_);
        std::lock_guard<std::mutex> guard(book_);
        for (int k = 0; k <= 31; ++k)
            release(k);
        recent_.clear();
    }
    std::size_t setLimit(std::size_t points) {
        std::size_t old;
        {
            std::lock_guard<std::mutex> guard(book_);
            old = limit_;
            limit_ = points;
        }
        settle();
        return old;
    }
    std::vector<int> cached() {
        std::lock_guard<std::mutex> guard(book_);
        return std::vector<int>(recent_.begin(), recent_.end());
    }

  private:
    static void release(int k) {
        ::orvsRealFft(nullptr, k, FftFreeTables);
        ::orvsCcsFft(nullptr, k, FftFreeTables);
    }

    std::shared_mutex inFlight_;
    std::mutex book_;
    std::list<int> recent_;  // orders, the most recent first
    std::size_t limit_ = std::size_t{1} << 24;
};

TableCache& tables() {
    static TableCache* cache = new TableCache;  // outlives every thread that may still transform
    return *cache;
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

// The transform size: n, or the fallback the data give; a power of two from 1 to 2^31.
std::size_t sizeArg(py::handle n, std::size_t fallback, const char* entry, const char* function) {
    long long v = static_cast<long long>(fallback);
    if (!n.is_none()) v = intArg(n, "n", LLONG_MIN, LLONG_MAX);
    const std::string text = std::string(entry) + ": n=" + std::to_string(v);
    if (v < 1 || (v & (v - 1)) != 0)
        throw ArgumentError(text + " is not a power of two", function, "n is not a power of two");
    if (v > (1LL << 31)) throw ArgumentError(text + " is above 2**31", function, "order>31");
    return static_cast<std::size_t>(v);
}

int orderOf(std::size_t n) {
    int k = 0;
    while ((std::size_t{1} << k) < n)
        ++k;
    return k;
}

// The array with `axis` last (converted by the array rule), and the shapes around it.
template <class T>
struct Along {
    py::array_t<T, py::array::c_style> data;
    int axis;
    std::size_t count, len;  // rows and values per row
    Shape lead;              // the shape without the axis
};

template <class T>
Along<T> along(py::handle obj, py::handle axisObj, const char* name) {
    py::array a = py::array::ensure(obj);
    if (!a) a = input<T>(obj, name);  // raises the rule's TypeError
    if (a.ndim() < 1)
        throw py::value_error(std::string(name) + " must have at least one dimension");
    const int axis = axisArg(axisObj, static_cast<int>(a.ndim()), name);
    auto data = input<T>(moveAxis(a, axis, static_cast<int>(a.ndim()) - 1), name);
    Along<T> r{data, axis, 1, static_cast<std::size_t>(data.shape(data.ndim() - 1)), {}};
    for (py::ssize_t i = 0; i + 1 < data.ndim(); ++i) {
        r.lead.push_back(data.shape(i));
        r.count *= static_cast<std::size_t>(data.shape(i));
    }
    return r;
}

// The result with the axis put back, and out= filled when given. `shape`: the result's shape
// with the axis last.
template <class T>
py::array finish(py::array_t<T, py::array::c_style> res, int axis, py::handle out) {
    py::array moved = moveAxis(res, static_cast<int>(res.ndim()) - 1, axis);
    if (out.is_none() || out.ptr() == res.ptr()) return moved;
    copyInto(py::reinterpret_borrow<py::array>(out), moved);
    return py::reinterpret_borrow<py::array>(out);
}

// out= when the axis is last is written directly; otherwise checked against the final shape and
// filled from a new result.
template <class T>
py::array_t<T, py::array::c_style> resultFor(py::handle out, Shape shape, int axis) {
    if (axis == static_cast<int>(shape.size()) - 1) return output<T>(out, shape, "out");
    if (!out.is_none()) {
        Shape final = shape;
        final.pop_back();
        final.insert(final.begin() + axis, shape.back());
        output<T>(out, final, "out");
    }
    return newArray<T>(shape);
}

py::array rfft(py::handle x, py::handle nObj, py::handle axisObj, py::handle normObj,
               py::handle out, py::handle workersObj) {
    Along<float> in = along<float>(x, axisObj, "x");
    const std::size_t n = sizeArg(nObj, in.len, "rfft", "orvsRealFft");
    const Norm norm = normOf(normObj);
    const int workers = workersArg(workersObj);
    Shape shape = in.lead;
    shape.push_back(static_cast<py::ssize_t>(n / 2 + 1));
    ComplexArray res = resultFor<cf>(out, shape, in.axis);
    RealArray data = apartFrom(in.data, res, false);
    const float factor = norm == Norm::forward ? 1.0f / static_cast<float>(n)
                         : norm == Norm::ortho ? static_cast<float>(1.0 / std::sqrt(double(n)))
                                               : 1.0f;
    const int order = orderOf(n);
    {
        py::gil_scoped_release nogil;
        auto lock = tables().use(order);
        if (workers > 1 && out.is_none()) touchPages(res.mutable_data(), bytes(res));
        const std::size_t keep = std::min(in.len, n);
        inPieces(in.count, workers, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                // A spectrum row of n/2 + 1 complex values is exactly the transform's n + 2
                // floats.
                auto* row = reinterpret_cast<float*>(res.mutable_data() + r * (n / 2 + 1));
                std::memcpy(row, data.data() + r * in.len, keep * sizeof(float));
                std::memset(row + keep, 0,
                            (n + 2 - keep) * sizeof(float) - (n == 1 ? sizeof(float) : 0));
                if (n > 1) {
                    ::orvsRealFft(row, order, FftForward);
                    if (factor != 1.0f) orv::scale(orv::Span<float>(row, n + 2), factor);
                } else {
                    row[0] *= factor;  // n = 1: the spectrum is the sample
                    row[1] = 0.0f;
                }
            }
        });
        lock.unlock();
        tables().settle();
    }
    return finish<cf>(res, in.axis, out);
}

py::array irfft(py::handle X, py::handle nObj, py::handle axisObj, py::handle normObj,
                py::handle out, py::handle workersObj) {
    Along<cf> in = along<cf>(X, axisObj, "X");
    const std::size_t n = sizeArg(nObj, in.len == 0 ? 0 : 2 * (in.len - 1), "irfft", "orvsCcsFft");
    const Norm norm = normOf(normObj);
    const int workers = workersArg(workersObj);
    Shape shape = in.lead;
    shape.push_back(static_cast<py::ssize_t>(n));
    // Rows are transformed in the result itself when it has room for the transform's n + 2
    // floats (a single row, made here); otherwise each through a work buffer of its thread.
    const bool direct = out.is_none() && in.count == 1 && n > 1;
    RealArray res = direct ? newArray<float>(Shape{static_cast<py::ssize_t>(n + 2)})
                           : resultFor<float>(out, shape, in.axis);
    ComplexArray data = apartFrom(in.data, res, false);
    const int32_t flags = norm == Norm::backward ? FftInverse : (FftInverse | FftNoScaling);
    const float factor =
        norm == Norm::ortho ? static_cast<float>(1.0 / std::sqrt(double(n))) : 1.0f;
    const int order = orderOf(n);
    {
        py::gil_scoped_release nogil;
        auto lock = tables().use(order);
        if (workers > 1 && out.is_none()) touchPages(res.mutable_data(), bytes(res));
        const std::size_t keep = std::min(in.len, n / 2 + 1);
        inPieces(in.count, workers, [&](std::size_t begin, std::size_t end) {
            std::vector<float> work(direct ? 0 : n + 2);
            for (std::size_t r = begin; r < end; ++r) {
                float* buf = direct ? res.mutable_data() : work.data();
                std::memcpy(static_cast<void*>(buf), data.data() + r * in.len, keep * sizeof(cf));
                std::memset(buf + 2 * keep, 0, (n + 2 - 2 * keep) * sizeof(float));
                if (n > 1) {
                    ::orvsCcsFft(buf, order, flags);
                    if (factor != 1.0f) orv::scale(orv::Span<float>(buf, n), factor);
                }
                if (!direct) std::memcpy(res.mutable_data() + r * n, buf, n * sizeof(float));
            }
        });
        lock.unlock();
        tables().settle();
    }
    if (direct)
        res = RealArray(res[py::slice(0, static_cast<py::ssize_t>(n), 1)].attr("reshape")(
            py::array(py::dtype::of<float>(), shape, {}).attr("shape")));
    return finish<float>(res, in.axis, out);
}

}  // namespace

void bind_fft(py::module_& m) {
    using py::arg;
    const auto none = py::none();

    m.def("rfft", &rfft, arg("x"), arg("n") = none, arg("axis") = -1, arg("norm") = none,
          py::kw_only(), arg("out") = none, arg("workers") = none,
          R"(rfft(x, n=None, axis=-1, norm=None, *, out=None, workers=None)
--

Spectrum of real signals along an axis, as numpy.fft.rfft.

x: array of real numbers, any shape with at least one dimension, converted to float32.
n: transform size, a power of two from 1 to 2**31 (default x.shape[axis]); x is cut or
zero-padded to n along the axis.
axis: the axis transformed (default the last); every other index is a separate signal.
norm: None or 'backward' (forward unscaled), 'ortho' (1/sqrt(n)), 'forward' (1/n).
out: complex64 array of the result's shape, C-contiguous.
workers: threads for the rows (as scipy.fft: None or 1 the caller's alone, -1 every CPU); the
bits do not depend on it.
Returns complex64, x's shape with n // 2 + 1 along the axis:
X[k] = sum_j x[j] exp(-2 pi i j k / n).

The tables of the most recent sizes stay cached (see set_fft_cache_limit).)");
    m.def("irfft", &irfft, arg("X"), arg("n") = none, arg("axis") = -1, arg("norm") = none,
          py::kw_only(), arg("out") = none, arg("workers") = none,
          R"(irfft(X, n=None, axis=-1, norm=None, *, out=None, workers=None)
--

Real signals from their spectra along an axis, as numpy.fft.irfft.

X: array of complex numbers, any shape with at least one dimension, converted to complex64;
the imaginary parts of X[0] and X[n/2] are ignored.
n: output size, a power of two from 1 to 2**31 (default 2 * (X.shape[axis] - 1)); X is cut or
zero-padded to n // 2 + 1 along the axis.
axis, workers: as for rfft.
norm: None or 'backward' (scaled by 1/n), 'ortho' (1/sqrt(n)), 'forward' (unscaled).
out: float32 array of the result's shape. Returns float32, X's shape with n along the axis.)");
    m.def(
        "clear_fft_cache", [] { tables().clear(); },
        R"(clear_fft_cache()
--

Releases the transform tables of every size; the next transform of a size builds them again.)");
    m.def(
        "set_fft_cache_limit",
        [](py::handle points) {
            const auto p = static_cast<std::size_t>(intArg(points, "points", 0, LLONG_MAX));
            return tables().setLimit(p);
        },
        arg("points"), R"(set_fft_cache_limit(points)
--

rfft and irfft keep the tables of the most recently used transform sizes whose sizes add up to
at most `points` (2**24 by default, some 80 MB); a size above it is released when its call
ends, so its next call builds them again. 0 keeps nothing. Returns the previous limit.)");
    m.def(
        "fft_cache_sizes",
        [] {
            py::list sizes;
            for (const int k : tables().cached())
                sizes.append(py::int_(std::size_t{1} << k));
            return sizes;
        },
        "fft_cache_sizes()\n--\n\nThe transform sizes whose tables are kept, the most "
        "recent first.");
}

}  // namespace orvpy
