// Element-wise operations: abs, sqrt, log, scale, threshold and the polar conversions.

#include "support.hpp"

namespace orvpy {
namespace {

// The in-place kernels (abs, threshold, sqrt, scale) run on the result array: a new one, or out
// holding a copy of x (memmove: out may overlap x).
template <class Kernel>
RealArray inPlace(py::handle x, py::handle out, Kernel kernel) {
    // The shape of the converted x decides the rest: res is allocated with it, or out is held to
    // it.
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    {
        // Only raw buffers are touched while the GIL is released, so a kernel passed in here must
        // not use Python objects. The destructor takes the GIL back at the end of the block, also
        // when the kernel throws.
        py::gil_scoped_release nogil;
        // Equal pointers mean res already holds the values of x. Otherwise the whole input is in
        // place before the kernel starts, so a partial overlap cannot feed it half-processed
        // elements.
        if (in.data() != res.data()) std::memmove(res.mutable_data(), in.data(), bytes(in));
        kernel(span(res));
    }
    return res;
}

RealArray absolute(py::handle x, py::handle out) {
    return inPlace(x, out, [](orv::Span<float> v) { orv::abs(v); });
}

RealArray scale(py::handle x, float value, py::handle out) {
    // value is captured by copy as a plain float, since the lambda runs without the GIL.
    return inPlace(x, out, [value](orv::Span<float> v) { orv::scale(v, value); });
}

RealArray threshold(py::handle x, float level, const std::string& mode, py::handle out) {
    orv::Threshold m;
    // The match is exact, so 'Below' raises ValueError. It comes before inPlace, which would
    // already have copied x into out.
    if (mode == "below")
        m = orv::Threshold::below;
    else if (mode == "above")
        m = orv::Threshold::above;
    else
        throw py::value_error("mode must be 'below' or 'above', not '" + mode + "'");
    return inPlace(x, out, [level, m](orv::Span<float> v) { orv::threshold(v, level, m); });
}

// Does not go through inPlace, which copies x over out before the kernel can refuse. With x = [4,
// -1] and out = [7, 7], that copy would destroy the sevens; here the exception leaves from the
// work array and out keeps them.
RealArray squareRoot(py::handle x, py::handle out) {
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    // Same buffer: res already holds x, so the roots are taken directly in it.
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
        // Reached only if orv::sqrt did not throw. x was read in full into work, a new array, so
        // writing res is correct even where out partly overlaps x.
        std::memcpy(res.mutable_data(), work.data(), bytes(work));
    }
    return res;
}

RealArray logarithm(py::handle x, py::handle out) {
    RealArray in = realInput(x, "x");
    RealArray res = output<float>(out, shapeOf(in), "out");
    in = apartFrom(in, res, true);
    // Declared after in and res, so it is destroyed first: the GIL is held again when their
    // destructors drop references. Returning res moves or elides it, which changes no reference
    // count.
    py::gil_scoped_release nogil;
    orv::log(cspan(in), span(res));
    return res;
}

py::tuple cartToPolar(py::handle z, py::handle out) {
    ComplexArray in = complexInput(z, "z");
    // None stands for a new array, separately for each output: out=(a, None) fills a and allocates
    // the phase.
    py::handle outMag = py::none(), outPhase = py::none();
    if (!out.is_none()) {
        // The type test comes first, so len is not called on an object without one. A list of two
        // arrays is refused as well.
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
    // Building the tuple needs the GIL, hence the block above. It is a new tuple, not the one
    // passed as out.
    return py::make_tuple(mag, phase);
}

ComplexArray polarToCart(py::handle magObj, py::handle phaseObj, py::handle out) {
    RealArray mag = realInput(magObj, "mag");
    RealArray phase = realInput(phaseObj, "phase");
    // There is no broadcasting: shapes (3,) and (1, 3) are refused, before out is looked at.
    if (shapeOf(mag) != shapeOf(phase))
        throw py::value_error("mag and phase differ in shape: " + shapeText(shapeOf(mag)) +
                              " and " + shapeText(shapeOf(phase)));
    ComplexArray res = output<cf>(out, shapeOf(mag), "out");
    // A result element takes 8 bytes and an input element 4, so even an input starting at the
    // address of res cannot be worked on in place: storing result 0 would overwrite mag[0] and
    // mag[1], the second perhaps still unread. Any overlap of the byte ranges therefore costs a
    // copy, made through numpy while the GIL is still held.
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
}  // namespace

// Each docstring opens with a handwritten signature and a "--" line, the layout CPython reads as a
// text signature, so a change to the arguments has to be made there too.
void bind_vector(py::module_& m) {
    using py::arg;
    // Shared default for every out. The functions take out as a py::handle, so None reaches them
    // unconverted.
    const auto none = py::none();

    m.def("abs", &absolute, arg("x"), py::kw_only(), arg("out") = none, R"(abs(x, *, out=None)
--

|x| element by element (the sign bit cleared, NaN payloads kept).

x: array of real numbers, any shape (converted to float32). out: float32 array of x's shape,
C-contiguous; may be x itself. Returns a float32 array of x's shape (out when given).)");
    m.def("sqrt", &squareRoot, arg("x"), py::kw_only(), arg("out") = none,
          R"(sqrt(x, *, out=None)
--

Square roots, correctly rounded. A negative element raises orv.Error (a ValueError) and nothing
is written; -0.0 gives -0.0, NaN stays NaN.

x: array of real numbers, any shape. out: float32 array of x's shape, may be x itself.
Returns a float32 array of x's shape.)");
    m.def("log", &logarithm, arg("x"), py::kw_only(), arg("out") = none,
          R"(log(x, *, out=None)
--

Natural logarithm, evaluated in double precision and rounded once to float32. 0 gives -inf,
negative numbers NaN, inf itself.

x: array of real numbers, any shape. out: float32 array of x's shape, may be x itself.
Returns a float32 array of x's shape.)");
    m.def("scale", &scale, arg("x"), arg("value"), py::kw_only(), arg("out") = none,
          R"(scale(x, value, *, out=None)
--

x * value in float32, one rounding per element.

x: array of real numbers, any shape. value: float, rounded to float32.
out: float32 array of x's shape, may be x itself. Returns a float32 array of x's shape.)");
    // mode stands before kw_only and may be given by position, as in threshold(x, 0.5, 'above');
    // out must be named.
    m.def("threshold", &threshold, arg("x"), arg("level"), arg("mode") = "below", py::kw_only(),
          arg("out") = none, R"(threshold(x, level, mode='below', *, out=None)
--

mode 'below': elements below level become level (numpy.maximum(x, level)); 'above': elements
above level become level (numpy.minimum). -0.0 ranks just below +0.0, NaNs by their bits.

x: array of real numbers, any shape. level: float. out: float32 array of x's shape, may be x.
Returns a float32 array of x's shape.)");
    m.def("cart_to_polar", &cartToPolar, arg("z"), py::kw_only(), arg("out") = none,
          R"(cart_to_polar(z, *, out=None)
--

Magnitude and phase (radians, in [-pi, pi]) of complex values, computed in double and rounded
once: numpy.abs(z) and numpy.angle(z).

z: array of complex (or real) numbers, any shape (converted to complex64).
out: a tuple (mag, phase) of float32 arrays of z's shape. Returns (mag, phase), float32.)");
    m.def("polar_to_cart", &polarToCart, arg("mag"), arg("phase"), py::kw_only(), arg("out") = none,
          R"(polar_to_cart(mag, phase, *, out=None)
--

mag * exp(1j * phase), computed in double and rounded once.

mag, phase: arrays of real numbers of one shape. out: complex64 array of that shape.
Returns a complex64 array.)");
}

}  // namespace orvpy
