// The real FFT: rfft and irfft over rows of the last axis.

#include <array>
#include <atomic>
#include <cmath>

#include "support.hpp"

namespace orvpy {
namespace {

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
}  // namespace

void bind_fft(py::module_& m) {
    using py::arg;
    const auto none = py::none();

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
}

}  // namespace orvpy
