// IIR filters of real and complex signals over channels: IirFilter (bank.hpp).

#include <array>
#include <cmath>
#include <optional>

#include "bank.hpp"

namespace orvpy {
namespace {

// scipy's zi of a cascade from the delay line and back. Each section here keeps the internal
// signal w of its direct form II (two values, the newer first) of a section normalised to
// b0 = 1, with the whole gain applied at the input; scipy's sosfilt keeps the transposed form's
// two partial sums of the section as given. Section i's w is scipy's w times the product of
// b0/a0 of sections i onward, and scipy's sums are (b1 - b0 a1) w1 + (b2 - b0 a2) w2 and
// (b2 - a2 b0) w1 + (a1 b2 - a2 b1) w2 in the section's own a0-normalised coefficients.
class SosLayout {
  public:
    // The loop runs from the last section to the first because scale_[i] is the product of b0/a0
    // from section i to the end. With ratios 0.5 and 0.25, scale_[1] is 0.25 and scale_[0] is
    // 0.125. Testing i before decrementing it lets the unsigned index reach 0 and skips an empty
    // cascade.
    explicit SosLayout(const std::vector<float>& sos) : sections_(sos.size() / 6) {
        m_.resize(sections_);
        scale_.resize(sections_);
        double after = 1.0;
        for (std::size_t i = sections_; i-- > 0;) {
            const float* r = &sos[6 * i];
            // The divisions run in double although the coefficients are floats, and they need a
            // non-zero a0. The bank has already been built from the same coefficients when a
            // layout is made from them.
            const double a0 = r[3], b0 = r[0] / a0, b1 = r[1] / a0, b2 = r[2] / a0;
            const double a1 = r[4] / a0, a2 = r[5] / a0;
            // The 2x2 map from scipy's w to its sums, row by row: the first two entries give z0,
            // the last two z1. For b = 1, 2, 1 and a = 1, -1, 0.5 it is {3, 0.5, 0.5, -2}. The
            // middle entries are the same expression, so the matrix is symmetric.
            m_[i] = {b1 - b0 * a1, b2 - b0 * a2, b2 - a2 * b0, a1 * b2 - a2 * b1};
            after *= b0;
            scale_[i] = after;
        }
    }
    std::size_t sections() const { return sections_; }

    // w: 2 values per section (w1, w2); z likewise, scipy's (z0, z1).
    void toScipy(const float* w, float* z) const {
        for (std::size_t i = 0; i < sections_; ++i) {
            const auto& m = m_[i];
            // Dividing by the scale turns this filter's w into scipy's, which the matrix expects.
            // With the matrix {3, 0.5, 0.5, -2}, a scale of 1 and w = (2, 1), the result is z =
            // (6.5, -1).
            const double w1 = w[2 * i] / scale_[i], w2 = w[2 * i + 1] / scale_[i];
            z[2 * i] = static_cast<float>(m[0] * w1 + m[1] * w2);
            z[2 * i + 1] = static_cast<float>(m[2] * w1 + m[3] * w2);
        }
    }
    // The inverse map; a section whose map is singular (a pole cancelled by a zero, a section of
    // first order) takes the least-squares state, which is exact for every zi the filter can
    // reach.
    void fromScipy(const float* z, float* w) const {
        for (std::size_t i = 0; i < sections_; ++i) {
            const auto& m = m_[i];
            const double z0 = z[2 * i], z1 = z[2 * i + 1];
            // Both det and norm are quadratic in the matrix entries, so their ratio does not
            // change with the section's gain: ten times the numerator makes each a hundred times
            // larger. That is why the threshold is relative to norm and not a fixed number.
            const double det = m[0] * m[3] - m[1] * m[2];
            const double norm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
            // These zeros stand when the whole matrix is zero, as for a section whose numerator is
            // b0 times its denominator. It acts as a plain gain, and its output does not depend on
            // the state.
            double w1 = 0.0, w2 = 0.0;
            if (std::abs(det) > 1e-12 * norm) {
                // Cramer's rule for the 2x2 system. For {3, 0.5, 0.5, -2} and z = (6.5, -1), det
                // is -6.25, w1 is -12.5 / -6.25 = 2 and w2 is -6.25 / -6.25 = 1, the state that
                // toScipy started from.
                w1 = (m[3] * z0 - m[1] * z1) / det;
                w2 = (m[0] * z1 - m[2] * z0) / det;
            } else if (norm > 0.0) {  // rank one: the pseudo-inverse is M^T / |M|^2
                // In a first-order section b2 and a2 are zero, so only m[0] remains. With b0=1,
                // b1=0.5 and a1=-0.5, m[0] is 1 and z = (3, 0) gives w = (3, 0).
                w1 = (m[0] * z0 + m[2] * z1) / norm;
                w2 = (m[1] * z0 + m[3] * z1) / norm;
            }
            // Multiplying by the scale undoes the division in toScipy, so the two maps must share
            // the same scale_.
            w[2 * i] = static_cast<float>(w1 * scale_[i]);
            w[2 * i + 1] = static_cast<float>(w2 * scale_[i]);
        }
    }

  private:
    std::size_t sections_;
    // One row-major 2x2 matrix per section, from scipy's w to scipy's (z0, z1).
    std::vector<std::array<double, 4>> m_;
    // Gain from the input of section i to the end of the cascade, the factor between this filter's
    // w and scipy's.
    std::vector<double> scale_;
};

// Tells how the two coefficient vectors are to be read: ba uses both, while sos puts six values
// per section in the first and leaves the second empty when built by makeBank.
enum class Form { ba, sos };

// The channels of one design, with the coefficients it was made from (for pickles and zi).
// The coefficients change only by assign (a __setstate__), with the GIL held, as every reader
// holds it.
struct IirBank : Bank<orv::IirFilter> {
    // The base class is initialised before the members, so make still reads the full vectors, and
    // b and a are moved into the members afterwards.
    IirBank(Form f, std::vector<float> b, std::vector<float> a, std::optional<Shape> lead,
            std::optional<bool> complex)
        : Bank(make(f, b, a), 1, std::move(lead), complex),
          form(f),
          b(std::move(b)),
          a(std::move(a)) {
        // The parameters have been moved from by now, hence this->b and this->a. The lambda keeps
        // copies of its own, so it stays valid when the bank it was made in is copied, reassigned
        // or destroyed. Each call builds a complex filter from the same coefficients as the real
        // one.
        setPairKernel([f, sb = this->b, sa = this->a] {
            const orv::Span<const float> bs(sb.data(), sb.size()), as(sa.data(), sa.size());
            return f == Form::sos ? orv::ComplexIirFilter::from_sos(bs)
                                  : orv::ComplexIirFilter::from_ba(bs, as);
        });
    }
    IirBank(const IirBank& o) = default;
    void assign(IirBank&& o) {
        // std::move is just a cast, and the base's assign works on the base part of o, so form, b
        // and a can still be read from o below. All of them must follow the base, or zi would be
        // converted with the coefficients of another design.
        Bank::assign(std::move(o));
        form = o.form;
        b = o.b;
        a = o.a;
    }
    // Static because the constructor calls it for the base class, before any member exists. The
    // spans borrow the vectors for the duration of the call.
    static orv::IirFilter make(Form f, const std::vector<float>& b, const std::vector<float>& a) {
        const orv::Span<const float> bs(b.data(), b.size()), as(a.data(), a.size());
        return f == Form::sos ? orv::IirFilter::from_sos(bs) : orv::IirFilter::from_ba(bs, as);
    }
    // The per-channel part of zi's shape, without the channel axes. A cascade of 12 coefficients
    // gives (2, 2) and a direct form of order 4 gives (4,). Both hold as many values as there are
    // delay elements.
    Shape ziShape() const {
        if (form == Form::sos) return Shape{static_cast<py::ssize_t>(b.size() / 6), 2};
        return Shape{static_cast<py::ssize_t>(proto().order())};
    }

    Form form;
    std::vector<float> b, a;  // (b, a), or the sos rows in b
};

// The largest pole radius of 1 + a1/z + ... + aN/z^N (a[0] = a0 divides), computed in double.
double poleRadius(const std::vector<double>& a) {
    // Trailing zeros stand for poles at the origin, which cannot be the largest, so they are
    // dropped. This also lets short polynomials use the closed forms: {1, -0.5, 0} is treated as
    // first order and gives 0.5.
    std::size_t n = a.size();
    while (n > 1 && a[n - 1] == 0.0)
        --n;
    // With nothing but a0 left there is no pole away from the origin, and 0 counts as stable in
    // the caller's test.
    if (n <= 1) return 0.0;
    if (n == 2) return std::abs(a[1] / a[0]);
    if (n == 3) {
        const double p = a[1] / a[0], q = a[2] / a[0], disc = p * p - 4.0 * q;
        // A negative discriminant means a conjugate pair whose product is q, so each has radius
        // sqrt(q), and q is positive because 4q exceeds p * p. With p=-1.8 and q=0.9, disc is
        // -0.36 and the radius is about 0.949.
        if (disc < 0.0) return std::sqrt(q);
        const double r = std::sqrt(disc);
        // Two real poles: the larger magnitude can belong to either sign of the root, depending on
        // the sign of p.
        return std::max(std::abs(-p + r), std::abs(-p - r)) / 2.0;
    }
    // From third order on, numpy finds the roots. It expects the highest power first, which is the
    // order of a once the polynomial is multiplied by z^N. Sections have three denominator values,
    // so just direct forms get here. This calls into Python and needs the GIL.
    py::object roots = py::module_::import("numpy").attr("roots")(
        py::array_t<double>(static_cast<py::ssize_t>(n), a.data()));
    return py::module_::import("numpy").attr("abs")(roots).attr("max")().cast<double>();
}

// The coefficients run in float32. A design whose float32 denominators put a pole on or outside
// the unit circle where its own did not grows without bound (butter(2, 5e-5) as sos reaches
// 1e16); say so, naming the section, at construction.
void warnIfRoundingUnstable(Form form, py::handle given, const std::vector<float>& used,
                            std::size_t aAt) {
    // The caller's object is read again in double, since `used` has already been rounded and could
    // not show what the rounding did.
    py::array_t<double, py::array::c_style | py::array::forcecast> exact =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
    // The check is only advice, so an object that cannot be read as doubles skips it instead of
    // failing the construction. The pending Python error has to be cleared, or it would surface in
    // a later call.
    if (!exact) {
        PyErr_Clear();
        return;
    }
    auto check = [&](const double* d, const float* f, std::size_t n, const std::string& where) {
        // Both sets are widened to double before the radii are computed, so a difference between
        // the radii comes from the coefficients and not from the arithmetic.
        const std::vector<double> a64(d, d + n), a32(f, f + n);
        const double r64 = poleRadius(a64), r32 = poleRadius(a32);
        // A design that is already unstable in double gets no warning, because rounding did not
        // cause it. A denominator {1, -0.99999999} does get one: its float32 form is {1, -1},
        // which moves the pole from just inside the unit circle onto it.
        if (r64 < 1.0 && r32 >= 1.0) {
            const std::string text =
                "IirFilter: " + where +
                " has its poles inside the unit circle in float64 but not once rounded to "
                "float32 (radius " +
                std::to_string(r32) +
                "), where the filter runs: it will not decay. Split the design into sections "
                "(output='sos'), or move the poles inward.";
            // A negative result means that the user's warning filter turned the warning into an
            // exception. The Python error is then already set and has to be thrown on for the
            // constructor to fail.
            if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0)
                throw py::error_already_set();
        }
    };
    if (form == Form::sos) {
        // The row count comes from the double array and the loop is also bounded by `used`, so
        // neither array is read past its end. Each row's denominator starts at its fourth value.
        const auto rows = static_cast<std::size_t>(exact.size()) / 6;
        for (std::size_t i = 0; i < rows && 6 * i + 5 < used.size(); ++i)
            check(exact.data() + 6 * i + 3, used.data() + 6 * i + 3, 3,
                  "section " + std::to_string(i) + " (sos[" + std::to_string(i) + "])");
    } else {
        check(exact.data(), used.data() + aAt, static_cast<std::size_t>(exact.size()),
              "the denominator a");
    }
}

// The library's refusal of a design, in the words of the call.
std::string refusal(Form form, const std::vector<float>& b, const std::vector<float>& a,
                    const orv::Error& e) {
    // Returns an empty string for a usable value, so *bad(v) reads its terminating zero and counts
    // as false. The values are the float32 ones: a double too small for float32 arrives as 0 and
    // is reported as zero.
    auto bad = [](float v) { return std::isnan(v) ? " is NaN" : v == 0.0f ? " is zero" : ""; };
    if (form == Form::sos) {
        const std::string entry = "IirFilter.from_sos: ";
        if (b.empty()) return entry + "sos has no sections";
        // Rows are searched in order, with b0 before a0 in each, and the first bad entry is named.
        // The bracket in `row` is left open for the column: a zero a0 in the second section reads
        // "sos[1, 3] (a0) is zero".
        for (std::size_t i = 0; i < b.size() / 6; ++i) {
            const std::string row = "sos[" + std::to_string(i);
            if (*bad(b[6 * i])) return entry + row + ", 0] (b0)" + bad(b[6 * i]);
            if (*bad(b[6 * i + 3])) return entry + row + ", 3] (a0)" + bad(b[6 * i + 3]);
        }
        return entry + e.what();
    }
    const std::string entry = "IirFilter: ";
    // The empty cases have to come first, because a[0] is read right after them.
    if (b.empty()) return entry + "b is empty";
    if (a.empty()) return entry + "a is empty";
    if (*bad(a[0])) return entry + "a[0]" + bad(a[0]);
    return entry + e.what();
}

// The constructor and the three named factories all end here, so they share the checks, the error
// texts and the rounding warning. For sos the argument a is ignored and `as` stays empty.
std::unique_ptr<IirBank> makeBank(Form form, py::handle b, py::handle a, py::handle channels,
                                  py::handle dtype) {
    std::vector<float> bs, as;
    if (form == Form::sos) {
        RealArray s = realInput(b, "sos");
        // The shape has to be checked before the values are flattened. A (3, 4) array also holds
        // 12 values and would otherwise pass as two sections.
        if (s.ndim() != 2 || s.shape(1) != 6)
            throw py::value_error("sos must have shape (n_sections, 6), got " +
                                  shapeText(shapeOf(s)));
        bs = values(s);
    } else {
        bs = values(oneDimensional(realInput(b, "b"), "b"));
        as = values(oneDimensional(realInput(a, "a"), "a"));
    }
    std::unique_ptr<IirBank> bank;
    try {
        // The vectors are passed as copies, because both the refusal text and the warning below
        // still read them.
        bank = std::make_unique<IirBank>(form, bs, as, channelsArg(channels), kindArg(dtype));
    } catch (const orv::Error& e) {
        throw ArgumentError(refusal(form, bs, as, e), e.function(), e.context());
    }
    // The warning comes after construction, so it is computed for designs the library has
    // accepted. It takes the caller's original object beside the rounded values. If it is raised
    // as an exception, the unique_ptr releases the new bank.
    if (form == Form::sos)
        warnIfRoundingUnstable(form, b, bs, 0);
    else
        warnIfRoundingUnstable(form, a, as, 0);
    return bank;
}

}  // namespace

void bind_iir(py::module_& m) {
    using py::arg;
    const auto none = py::none();

    py::class_<IirBank> cls(m, "IirFilter",
                            R"(IirFilter(b, a, *, channels=None, dtype=None)
--

IIR filter keeping its state between calls, as scipy.signal.lfilter(b, a, x) with zi carried
along (or sosfilt, made with IirFilter.from_sos). Real coefficients; the signal is real, or
complex (real and imaginary parts filtered on their own, as lfilter and sosfilt do).

b, a: 1-D arrays of real numbers (converted to float32), the shorter padded with zeros; a[0]
neither zero nor NaN. Coefficients and the delay line are float32, sums in double.
channels: the channels' shape (an int or a tuple), else fixed by the first block.
dtype: numpy.float32 or numpy.complex64 to fix the signals' kind, else the first block does (a
real filter becomes complex at its first complex block or state).

Use from_sos for anything above order 4 or with poles near the unit circle (narrow or very low
bands): a direct form's float32 coefficients move its poles by far more than a cascade of
sections does (an order-8 Butterworth as (b, a) is some 5% off scipy, as sos within 1e-5), and a
design that rounding makes unstable gets a RuntimeWarning naming the section.
Copies and pickles carry the coefficients, the channels and the state.)");
    cls.def(py::init([](py::handle b, py::handle a, py::handle channels, py::handle dtype) {
                return makeBank(Form::ba, b, a, channels, dtype);
            }),
            arg("b"), arg("a"), py::kw_only(), arg("channels") = none, arg("dtype") = none,
            "__init__(self, b, a, *, channels=None, dtype=None)\n--\n\nSee IirFilter.")
        .def_static(
            "from_ba",
            [](py::handle b, py::handle a, py::handle channels, py::handle dtype) {
                return makeBank(Form::ba, b, a, channels, dtype);
            },
            arg("b"), arg("a"), py::kw_only(), arg("channels") = none, arg("dtype") = none,
            "from_ba(b, a, *, channels=None, dtype=None)\n--\n\nThe same as IirFilter(b, a).")
        .def_static(
            "from_taps",
            [](py::handle taps, py::handle channels, py::handle dtype) {
                RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                // The two halves must be equally long and hold at least a0 and b0, so an odd count
                // or fewer than two values is refused before slicing.
                if (t.size() < 2 || t.size() % 2 != 0)
                    throw py::value_error(
                        "taps must hold 2 * (order + 1) values b0..bN a0..aN, got " +
                        std::to_string(t.size()));
                // The slices are taken from the caller's array and not from t, which is already
                // float32; otherwise the rounding check would compare rounded values with
                // themselves. Six values are split into 0:3 for b and 3:6 for a.
                py::array whole = py::array::ensure(taps);
                const py::ssize_t half = t.size() / 2;
                return makeBank(Form::ba, whole[py::slice(0, half, 1)],
                                whole[py::slice(half, 2 * half, 1)], channels, dtype);
            },
            arg("taps"), py::kw_only(), arg("channels") = none, arg("dtype") = none,
            R"(from_taps(taps, *, channels=None, dtype=None)
--

Direct form of order N from one array b0..bN a0..aN (2N + 2 values).)")
        .def_static(
            "from_sos",
            [](py::handle sos, py::handle channels, py::handle dtype) {
                return makeBank(Form::sos, sos, py::none(), channels, dtype);
            },
            arg("sos"), py::kw_only(), arg("channels") = none, arg("dtype") = none,
            R"(from_sos(sos, *, channels=None, dtype=None)
--

Cascade of biquad sections from scipy's sos array: shape (n_sections, 6), each row
b0 b1 b2 a0 a1 a2 with b0 and a0 neither zero nor NaN (converted to float32).)")
        .def(
            "process",
            [](IirBank& self, py::handle x, py::handle axis, py::handle out, py::handle workers) {
                return processBlock<orv::IirFilter>(self, x, axis, out, workers);
            },
            arg("x"), arg("axis") = -1, py::kw_only(), arg("out") = none, arg("workers") = none,
            R"(process(self, x, axis=-1, *, out=None, workers=None)
--

Filter the next block. x: array of real or complex numbers, any shape with at least one
dimension; the filter runs along `axis`, every other index is a channel with its own state
(fixed by the first block). out: array of the result's dtype and shape; may be x.
workers: threads for the channels (as scipy.fft's); the bits do not depend on it.
Returns float32 (complex64 for a complex filter), x's shape.)")
        .def(
            "reset", [](IirBank& self) { self.run([](Bank<orv::IirFilter>& b) { b.reset(); }); },
            "reset(self)\n--\n\nBack to rest: the state is cleared. The channels and the kind "
            "stay.")
        .def_property_readonly(
            "order",
            [](IirBank& self) { return self.run([](auto& b) { return b.proto().order(); }); },
            "The number of delay elements: N of a direct form, 2 * sections of a cascade.")
        .def_property_readonly(
            "num_sections",
            [](IirBank& self) {
                return self.run([](auto& b) { return b.proto().num_sections(); });
            },
            "Biquad sections (0 for a direct form).")
        .def_property(
            "zi",
            [](IirBank& self) {
                // The guard spans the whole conversion, so the values, the channels and the kind
                // belong to the same moment. A direct form's state is returned without conversion.
                auto guard = self.hold();
                std::vector<float> st = self.states();
                if (self.form == Form::sos) {
                    const SosLayout layout(self.b);
                    std::vector<float> z(st.size());
                    // The flat state is a run of blocks of stateSize() floats. A complex channel
                    // has two, real parts then imaginary parts, and the map is linear with real
                    // coefficients, so each block is converted on its own. Two complex channels of
                    // two sections make 16 floats and four passes.
                    for (std::size_t i = 0; i < st.size(); i += self.stateSize())
                        layout.toScipy(st.data() + i, z.data() + i);
                    st = std::move(z);
                }
                return channelArray(self.lead(), self.complex(), self.ziShape(), st);
            },
            [](IirBank& self, py::handle zi) {
                auto guard = self.hold();
                // The array becomes the same flat sequence of blocks that states() gives, so the
                // loop below can mirror the getter's. The guard covers everything up to setStates,
                // and no block can be filtered between the steps.
                std::vector<float> z = channelValues(self, zi, self.ziShape(), "zi");
                if (self.form == Form::sos) {
                    const SosLayout layout(self.b);
                    std::vector<float> w(z.size());
                    for (std::size_t i = 0; i < z.size(); i += self.stateSize())
                        layout.fromScipy(z.data() + i, w.data() + i);
                    z = std::move(w);
                }
                self.setStates(z);
            },
            R"(The state in scipy's layout, per channel (a copy); assign to load one.

A cascade: shape (*channels, n_sections, 2), as sosfilt's zi (sosfilt_zi(sos) * x[0] starts at
the steady state of x[0]); a direct form: shape (*channels, order), max(len(b), len(a)) - 1
values, as lfilter's zi. float32, or complex64 for a complex filter; assigning a complex one
makes the filter complex, and any assignment fixes the channels.)")
        .def_property(
            "state",
            [](IirBank& self) -> py::array {
                auto guard = self.hold();
                const Shape k{static_cast<py::ssize_t>(self.stateSize())};
                py::array a = channelArray(self.lead(), self.complex(), k, self.states());
                if (!self.complex()) return a;
                // The float view doubles the last axis: complex values of shape (3, 4) become (3,
                // 8) floats, with re and im side by side.
                return a.attr("view")(py::dtype::of<float>());
            },
            [](IirBank& self, py::handle values) {
                auto guard = self.hold();
                RealArray v = realInput(values, "state");
                const auto k = static_cast<py::ssize_t>(self.stateSize());
                // A zero-dimensional input gets -1, which equals neither accepted length and so
                // ends in the shape error below.
                const py::ssize_t last = v.ndim() ? v.shape(v.ndim() - 1) : -1;
                // A real filter may receive 2k floats, which are then seen as k complex values. A
                // complex filter given k floats gets zero imaginary parts. When k is 0 both
                // lengths agree and the view is skipped.
                py::array as = v;
                // Twice the order in the last axis: a complex filter's, (re, im) per element.
                if (last == 2 * k && k != 0)
                    as = v.attr("view")(py::dtype::of<cf>());
                else if (self.complex() && last == k)
                    as = v.attr("astype")(py::dtype::of<cf>());
                const Shape suffix{k};
                // `last` still holds the length before any view, so both k and 2k pass here. The
                // message gives the shape for the filter's present kind, even though the other
                // length would also have been taken.
                if (last != k && last != 2 * k) {
                    Shape want = self.lead();
                    want.push_back(self.complex() ? 2 * k : k);
                    throw py::value_error("state must have shape " + shapeText(want) + ", got " +
                                          shapeText(shapeOf(v)));
                }
                self.setStates(channelValues(self, as, suffix, "state"));
            },
            R"(The raw delay line of each channel, shape (*channels, state_size), float32 (a copy);
assign to load one.

Its layout is the library's own (a cascade keeps each section's internal signal; a complex
filter (re, im) per element): use it to carry a stream to another filter of the same
coefficients, and zi to talk to scipy.)")
        .def_property_readonly(
            "state_size",
            [](IirBank& self) {
                // stateSize() counts one real delay line, and a complex channel has two of them.
                return self.run([](auto& b) { return b.stateSize() * (b.complex() ? 2 : 1); });
            },
            "Floats in each channel's state: order, or 2 * order for a complex filter.")
        .def("__repr__",
             [](IirBank& self) {
                 // A direct form is described by its order and a cascade by its section count,
                 // taken from the six coefficients per row. form and b are read outside run,
                 // relying on the GIL as the struct's comment says.
                 const std::size_t order = self.run([](auto& b) { return b.proto().order(); });
                 const std::string rest = bankRepr<orv::IirFilter>(self);
                 if (self.form == Form::sos)
                     return "orv.IirFilter.from_sos(<" + std::to_string(self.b.size() / 6) +
                            " sections>" + rest + ")";
                 return "orv.IirFilter(<order " + std::to_string(order) + ">" + rest + ")";
             })
        .def("__copy__", [](IirBank& self) { return std::make_unique<IirBank>(self); })
        .def("__deepcopy__",
             [](IirBank& self, py::handle) { return std::make_unique<IirBank>(self); });
    bindChannels(cls);
    addPickle(
        m, cls, "IirFilter", "_restore_iir_filter",
        [](IirBank& self) {
            py::tuple bank = bankState(self);
            // Entry 0 is the version, 1 the form's name, 2 and 3 the coefficients, and the bank's
            // six entries follow from index 4. The rounded floats are stored, so a restored filter
            // runs on the same coefficients.
            return py::make_tuple(2, self.form == Form::sos ? "sos" : "ba", floats(self.b),
                                  floats(self.a)) +
                   bank;
        },
        [](const py::tuple& s) {
            return fromState("IirFilter", [&] {
                const int version = s.size() ? s[0].cast<int>() : 0;
                if (!((version == 1 && s.size() == 6) || (version == 2 && s.size() == 10)))
                    badState("IirFilter");
                const std::string form = s[1].cast<std::string>();
                if (form != "sos" && form != "ba") badState("IirFilter");
                RealArray b = oneDimensional(realInput(s[2], "b"), "b");
                RealArray a = oneDimensional(realInput(s[3], "a"), "a");
                // The section count is the size divided by 6, so a remainder would mean a torn
                // row.
                if (form == "sos" && b.size() % 6 != 0) badState("IirFilter");
                // The bank is built directly and not through makeBank: the stored coefficients are
                // already rounded, so there is no double original to compare them with and no
                // warning on loading.
                auto bank =
                    std::make_unique<IirBank>(form == "sos" ? Form::sos : Form::ba, values(b),
                                              values(a), std::nullopt, std::nullopt);
                if (version == 2) {
                    loadBankState(*bank, s, 4, "IirFilter");
                    return bank;
                }
                // One signal, as the module of 0.2 had it; a complex one's state holds (re, im)
                // per element.
                const bool complex = s[4].cast<bool>();
                RealArray state = oneDimensional(realInput(s[5], "state"), "state");
                auto guard = bank->hold();
                // The bank is given a single channel of the stored kind before its state is
                // loaded, because the kind decides how many floats setStates has to be given.
                bank->admit(Shape{}, complex, true, "state");
                const std::size_t k = bank->stateSize();
                if (static_cast<std::size_t>(state.size()) != k * (complex ? 2 : 1))
                    badState("IirFilter");
                std::vector<float> flat(state.size());
                // Splits the interleaved pairs into the bank's order, real parts before imaginary
                // ones: with k=2, (re0, im0, re1, im1) becomes (re0, re1, im0, im1). A real state
                // is copied unchanged.
                for (std::size_t i = 0; i < k; ++i) {
                    flat[i] = state.data()[complex ? 2 * i : i];
                    if (complex) flat[k + i] = state.data()[2 * i + 1];
                }
                bank->setStates(flat);
                return bank;
            });
        });
    addToken(cls);
}

}  // namespace orvpy
