// The compiled core of the Python package `orv`: numpy arrays in and out, over orv.hpp. Each
// family binds itself in its own file; this one makes the module, its error type and its
// version, and calls them.

#include "support.hpp"

namespace orvpy {
namespace {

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

}  // namespace

void bind_errors(py::module_& m) {
    gErrorType = PyErr_NewExceptionWithDoc(
        "orv.Error",
        "A call the library refused: a ValueError carrying the library's report.\n\n"
        "Attributes: function (the C function that checked, e.g. 'orvsbFirl'), context (the "
        "library's text of the failed check), status (the library's status code, negative).",
        PyExc_ValueError, nullptr);
    m.add_object("Error", py::handle(gErrorType));
    py::register_exception_translator(translate);
}

}  // namespace orvpy

PYBIND11_MODULE(_orv, m) {
    namespace py = pybind11;
    m.doc() = "Compiled core of the orv package; import orv instead.";
    // Every docstring starts with its own signature, in numpy's terms.
    py::options options;
    options.disable_function_signatures();
    m.attr("__version__") = orv::version_string;

    orvpy::bind_errors(m);
    orvpy::bind_vector(m);
    orvpy::bind_fft(m);
    orvpy::bind_resample(m);
    orvpy::bind_fir(m);
    orvpy::bind_fast_fir(m);
    orvpy::bind_iir(m);

    // The public names live in orv: reprs say so, and pickles do not depend on the core's name.
    for (const char* name : {"FirFilter", "FastFirFilter", "MultirateFirFilter", "IirFilter",
                             "Upsampler", "Downsampler"})
        m.attr(name).attr("__module__") = "orv";
}
