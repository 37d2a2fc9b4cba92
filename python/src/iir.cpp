// IIR filters of real and complex signals: IirFilter.

#include <optional>

#include "support.hpp"

namespace orvpy {
namespace {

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

}  // namespace

void bind_iir(py::module_& m) {
    using py::arg;
    const auto none = py::none();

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
}

}  // namespace orvpy
