// IIR filters of real and complex signals: IirFilter.

#include <array>
#include <cmath>
#include <optional>

#include "support.hpp"

namespace orvpy {
namespace {

std::vector<float> values(const RealArray& a) {
    return std::vector<float>(a.data(), a.data() + a.size());
}

// scipy's zi of a cascade from the delay line and back. Each section here keeps the internal
// signal w of its direct form II (two values, the newer first) of a section normalised to
// b0 = 1, with the whole gain applied at the input; scipy's sosfilt keeps the transposed form's
// two partial sums of the section as given. Section i's w is scipy's w times the product of
// b0/a0 of sections i onward, and scipy's sums are (b1 - b0 a1) w1 + (b2 - b0 a2) w2 and
// (b2 - a2 b0) w1 + (a1 b2 - a2 b1) w2 in the section's own a0-normalised coefficients.
class SosLayout {
  public:
    explicit SosLayout(const std::vector<float>& sos) : sections_(sos.size() / 6) {
        m_.resize(sections_);
        scale_.resize(sections_);
        double after = 1.0;
        for (std::size_t i = sections_; i-- > 0;) {
            const float* r = &sos[6 * i];
            const double a0 = r[3], b0 = r[0] / a0, b1 = r[1] / a0, b2 = r[2] / a0;
            const double a1 = r[4] / a0, a2 = r[5] / a0;
            m_[i] = {b1 - b0 * a1, b2 - b0 * a2, b2 - a2 * b0, a1 * b2 - a2 * b1};
            after *= b0;
            scale_[i] = after;
        }
    }
    std::size_t sections() const { return sections_; }

    // w: 2 values per section (w1, w2) at stride `step` (1 real, 2 for the parts of complex
    // elements); z likewise, scipy's (z0, z1).
    void toScipy(const float* w, float* z, std::size_t step) const {
        for (std::size_t i = 0; i < sections_; ++i) {
            const auto& m = m_[i];
            const double w1 = w[2 * i * step] / scale_[i], w2 = w[(2 * i + 1) * step] / scale_[i];
            z[2 * i * step] = static_cast<float>(m[0] * w1 + m[1] * w2);
            z[(2 * i + 1) * step] = static_cast<float>(m[2] * w1 + m[3] * w2);
        }
    }
    // The inverse map; a section whose map is singular (a pole cancelled by a zero, a section of
    // first order) takes the least-squares state, which is exact for every zi the filter can
    // reach.
    void fromScipy(const float* z, float* w, std::size_t step) const {
        for (std::size_t i = 0; i < sections_; ++i) {
            const auto& m = m_[i];
            const double z0 = z[2 * i * step], z1 = z[(2 * i + 1) * step];
            const double det = m[0] * m[3] - m[1] * m[2];
            const double norm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
            double w1 = 0.0, w2 = 0.0;
            if (std::abs(det) > 1e-12 * norm) {
                w1 = (m[3] * z0 - m[1] * z1) / det;
                w2 = (m[0] * z1 - m[2] * z0) / det;
            } else if (norm > 0.0) {  // rank one: the pseudo-inverse is M^T / |M|^2
                w1 = (m[0] * z0 + m[2] * z1) / norm;
                w2 = (m[1] * z0 + m[3] * z1) / norm;
            }
            w[2 * i * step] = static_cast<float>(w1 * scale_[i]);
            w[(2 * i + 1) * step] = static_cast<float>(w2 * scale_[i]);
        }
    }

  private:
    std::size_t sections_;
    std::vector<std::array<double, 4>> m_;
    std::vector<double> scale_;
};

// Floats of a delay line as an array of the filter's kind: complex64 takes them in pairs.
py::array stateArray(const std::vector<float>& v, Shape shape, bool complex) {
    if (!complex) {
        RealArray a(shape);
        if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(float));
        return a;
    }
    ComplexArray a(shape);
    if (!v.empty())
        std::memcpy(static_cast<void*>(a.mutable_data()), v.data(), v.size() * sizeof(float));
    return a;
}

// An assigned state of the given shape, as floats (complex ones in (re, im) pairs).
std::vector<float> stateValues(py::handle obj, const Shape& shape, bool complex, const char* name) {
    auto check = [&](const py::array& a) {
        if (shapeOf(a) != shape)
            throw py::value_error(std::string(name) + " must have shape " + shapeText(shape) +
                                  ", got " + shapeText(shapeOf(a)));
    };
    if (complex) {
        ComplexArray a = complexInput(obj, name);
        check(a);
        const auto* p = reinterpret_cast<const float*>(a.data());
        return std::vector<float>(p, p + 2 * a.size());
    }
    RealArray a = realInput(obj, name);
    check(a);
    return values(a);
}

// IIR filters, real and complex, with the coefficients they were made from (for pickles).
class IirBox : public Alive {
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
    IirBox(const IirBox& o) : Alive(o) {
        o.checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(o.lock_);
        form_ = o.form_;
        b_ = o.b_;
        a_ = o.a_;
        real_ = o.real_;
        complex_ = o.complex_;
    }
    // Takes o's filter (a restored state) in place of this one's.
    void assign(IirBox&& o) {
        checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        form_ = o.form_;
        b_ = std::move(o.b_);
        a_ = std::move(o.a_);
        real_ = std::move(o.real_);
        complex_ = std::move(o.complex_);
    }

    // The coefficients and the kind change only by assign, which a __setstate__ makes.
    bool complex() const {
        checkAlive();
        return complex_.has_value();
    }
    std::size_t order() const {
        checkAlive();
        return real_ ? real_->order() : complex_->order();
    }
    Shape ziShape() const {
        if (form_ == Form::sos) return Shape{static_cast<py::ssize_t>(b_.size() / 6), 2};
        return Shape{static_cast<py::ssize_t>(order())};
    }

    Form form() const {
        checkAlive();
        return form_;
    }
    const std::vector<float>& b() const {
        checkAlive();
        return b_;
    }
    const std::vector<float>& a() const {
        checkAlive();
        return a_;
    }

    // fn(filter) under the lock, without the GIL.
    template <class Fn>
    decltype(auto) run(Fn&& fn) {
        checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        if (complex_) return fn(*complex_);
        return fn(*real_);
    }

    // scipy's zi from the delay line, and back.
    py::array zi();
    void setZi(py::handle obj);

  private:
    mutable std::mutex lock_;
    Form form_;
    std::vector<float> b_, a_;  // (b, a), or the sos rows in b_
    std::optional<orv::IirFilter> real_;
    std::optional<orv::ComplexIirFilter> complex_;
};

py::array IirBox::zi() {
    std::vector<float> st = run([](auto& f) { return f.state(); });
    if (form_ == Form::sos) {
        const std::size_t step = complex() ? 2 : 1;
        std::vector<float> z(st.size());
        const SosLayout layout(b_);
        for (std::size_t part = 0; part < step; ++part)
            layout.toScipy(st.data() + part, z.data() + part, step);
        st = std::move(z);
    }
    return stateArray(st, ziShape(), complex());
}
void IirBox::setZi(py::handle obj) {
    std::vector<float> z = stateValues(obj, ziShape(), complex(), "zi");
    if (form_ == Form::sos) {
        const std::size_t step = complex() ? 2 : 1;
        std::vector<float> w(z.size());
        const SosLayout layout(b_);
        for (std::size_t part = 0; part < step; ++part)
            layout.fromScipy(z.data() + part, w.data() + part, step);
        z = std::move(w);
    }
    run([&](auto& f) { f.set_state(orv::Span<const float>(z.data(), z.size())); });
}

bool complexDtype(py::handle dtype) {
    py::dtype d = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype));
    if (d.equal(py::dtype::of<float>())) return false;
    if (d.equal(py::dtype::of<cf>())) return true;
    throw py::type_error("dtype must be float32 or complex64, not " + std::string(py::str(d)));
}

}  // namespace

void bind_iir(py::module_& m) {
    using py::arg;
    const auto none = py::none();

    py::class_<IirBox> cls(m, "IirFilter", R"(IirFilter(b, a, *, dtype=numpy.float32)

IIR filter keeping its state between calls, as scipy.signal.lfilter(b, a, x) with zi carried
along (or sosfilt, made with IirFilter.from_sos). Real coefficients; the signal is float32, or
complex64 with dtype=numpy.complex64 (real and imaginary parts filtered on their own).

b, a: 1-D arrays of real numbers (converted to float32), the shorter padded with zeros; a[0]
neither zero nor NaN. Coefficients and the delay line are float32, sums in double.
Copies and pickles carry the coefficients and the state.)");
    cls.def(py::init([](py::handle b, py::handle a, py::handle dtype) {
                RealArray bs = oneDimensional(realInput(b, "b"), "b");
                RealArray as = oneDimensional(realInput(a, "a"), "a");
                return std::make_unique<IirBox>(IirBox::Form::ba, values(bs), values(as),
                                                complexDtype(dtype));
            }),
            arg("b"), arg("a"), py::kw_only(), arg("dtype") = py::dtype::of<float>())
        .def_static(
            "from_ba",
            [](py::handle b, py::handle a, py::handle dtype) {
                RealArray bs = oneDimensional(realInput(b, "b"), "b");
                RealArray as = oneDimensional(realInput(a, "a"), "a");
                return std::make_unique<IirBox>(IirBox::Form::ba, values(bs), values(as),
                                                complexDtype(dtype));
            },
            arg("b"), arg("a"), py::kw_only(), arg("dtype") = py::dtype::of<float>(),
            "from_ba(b, a, *, dtype=numpy.float32)\n\nThe same as IirFilter(b, a).")
        .def_static(
            "from_taps",
            [](py::handle taps, py::handle dtype) {
                RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                if (t.size() < 2 || t.size() % 2 != 0)
                    throw py::value_error(
                        "taps must hold 2 * (order + 1) values b0..bN a0..aN, "
                        "got " +
                        std::to_string(t.size()));
                std::vector<float> v = values(t);
                const auto half = static_cast<std::ptrdiff_t>(v.size() / 2);
                return std::make_unique<IirBox>(
                    IirBox::Form::ba, std::vector<float>(v.begin(), v.begin() + half),
                    std::vector<float>(v.begin() + half, v.end()), complexDtype(dtype));
            },
            arg("taps"), py::kw_only(), arg("dtype") = py::dtype::of<float>(),
            R"(from_taps(taps, *, dtype=numpy.float32)

Direct form of order N from one array b0..bN a0..aN (2N + 2 values).)")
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
        .def_property(
            "zi", [](IirBox& self) { return self.zi(); },
            [](IirBox& self, py::handle zi) { self.setZi(zi); },
            R"(The state in scipy's layout (a copy); assign to load one.

A cascade: shape (n_sections, 2), as sosfilt's zi (sosfilt_zi(sos) * x[0] starts at the steady
state of x[0]); a direct form: shape (order,), max(len(b), len(a)) - 1 values, as lfilter's zi.
float32, or complex64 for a complex64 filter.)")
        .def_property(
            "state",
            [](IirBox& self) { return floats(self.run([](auto& f) { return f.state(); })); },
            [](IirBox& self, py::handle values) {
                const std::size_t n = self.run([](auto& f) { return f.state_size(); });
                std::vector<float> v =
                    stateValues(values, Shape{static_cast<py::ssize_t>(n)}, false, "state");
                self.run([&](auto& f) { f.set_state(orv::Span<const float>(v.data(), v.size())); });
            },
            R"(The raw delay line, float32, shape (state_size,) (a copy); assign to load one.

Its layout is the library's own (a cascade keeps each section's internal signal): use it to
carry a stream to another filter of the same coefficients, and zi to talk to scipy.)")
        .def_property_readonly(
            "state_size",
            [](IirBox& self) { return self.run([](auto& f) { return f.state_size(); }); },
            "Floats in state: order, or 2 * order for a complex64 filter.")
        .def("__copy__", [](IirBox& self) { return std::make_unique<IirBox>(self); })
        .def("__deepcopy__",
             [](IirBox& self, py::handle) { return std::make_unique<IirBox>(self); });
    addPickle(
        m, cls, "IirFilter", "_restore_iir_filter",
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
                RealArray b = oneDimensional(realInput(s[2], "b"), "b");
                RealArray a = oneDimensional(realInput(s[3], "a"), "a");
                RealArray state = oneDimensional(realInput(s[5], "state"), "state");
                if (form == "sos" && b.size() % 6 != 0) badState("IirFilter");
                auto box =
                    std::make_unique<IirBox>(form == "sos" ? IirBox::Form::sos : IirBox::Form::ba,
                                             values(b), values(a), s[4].cast<bool>());
                box->run([&](auto& f) { f.set_state(cspan(state)); });
                return box;
            });
        });
    addToken(cls);
}

}  // namespace orvpy
