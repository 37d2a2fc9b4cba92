// The fast-convolution FIR filter: FastFirFilter, streaming like FirFilter.

#include "orv_fast_fir.hpp"
#include "support.hpp"

namespace orvpy {
namespace {

struct FastFirBox : Guarded<orv::FastFirFilter> {
    using Guarded::Guarded;
};

orv::FirMethod methodOf(const std::string& name) {
    if (name == "auto") return orv::FirMethod::automatic;
    if (name == "direct") return orv::FirMethod::direct;
    if (name == "fft") return orv::FirMethod::fft;
    throw py::value_error("method must be 'auto', 'direct' or 'fft', not '" + name + "'");
}

const char* methodName(orv::FirMethod m) {
    return m == orv::FirMethod::fft ? "fft" : "direct";
}

orv::FastFirFilter make(const RealArray& taps, const std::string& method, std::size_t block,
                        std::size_t fftSize) {
    return orv::FastFirFilter(cspan(taps), methodOf(method), block, fftSize);
}

}  // namespace

void bind_fast_fir(py::module_& m) {
    using py::arg;
    py::class_<FastFirBox> cls(m, "FastFirFilter",
                               R"(FastFirFilter(taps, method="auto", block_size=0, fft_size=0)

Single-rate FIR filter for long tap sets, keeping its history between calls like FirFilter
(scipy.signal.lfilter(taps, 1, x) with zi carried along). Every input gives its output in the
same call, whatever the block length.

method: "direct" gives FirFilter's bits (a double sum per output, rounded once); "fft" uses
partitioned overlap-save over the library's real FFT, with a normwise error below 1e-6 of the
exact result (up to 2^16 taps) that depends slightly on how the signal is cut into blocks;
"auto" takes fft where a cost model measured on this library says it is faster for the tap
count and block_size (the length of the blocks you will pass; 0: not known, taken as 4096).
fft_size: the transform size of the fft method (a power of two; 0: by the same model).
Copies and pickles carry the taps, the method, the sizes and the history.)");
    cls.def(py::init([](py::handle taps, const std::string& method, std::size_t block,
                        std::size_t fftSize) {
                RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                return boxed<FastFirBox>(make(t, method, block, fftSize));
            }),
            arg("taps"), arg("method") = "auto", arg("block_size") = 0, arg("fft_size") = 0)
        .def(
            "process",
            [](FastFirBox& self, py::handle x, py::handle out) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                RealArray res = output<float>(out, Shape{in.size()}, "out");
                in = apartFrom(in, res, true);
                self.run([&](orv::FastFirFilter& f) { f.process(cspan(in), span(res)); });
                return res;
            },
            arg("x"), py::kw_only(), arg("out") = py::none(), R"(process(x, *, out=None)

Filter the next block. x: 1-D real array, shape (m,). out: float32 array, shape (m,); may be x.
Returns float32, shape (m,).)")
        .def(
            "reset", [](FastFirBox& self) { self.run([](orv::FastFirFilter& f) { f.reset(); }); },
            "reset()\n\nForget the history: the next block starts from silence.")
        .def_property_readonly(
            "method", [](FastFirBox& self) { return methodName(self.snapshot().method()); },
            "The method in use, 'direct' or 'fft' ('auto' resolved).")
        .def_property_readonly(
            "fft_size", [](FastFirBox& self) { return self.snapshot().fft_size(); },
            "The fft method's transform size (0 for direct).")
        .def_property_readonly("num_taps",
                               [](FastFirBox& self) { return self.snapshot().num_taps(); })
        .def_property_readonly(
            "taps", [](FastFirBox& self) { return floats(self.snapshot().taps()); },
            "The taps, float32, shape (num_taps,) (a copy).")
        .def_property(
            "history", [](FastFirBox& self) { return floats(self.snapshot().history()); },
            [](FastFirBox& self, py::handle past) {
                RealArray p = oneDimensional(realInput(past, "history"), "history");
                self.run([&](orv::FastFirFilter& f) { f.set_history(cspan(p)); });
            },
            "The last num_taps - 1 inputs, oldest first, float32 (a copy); assign to load one.")
        .def("__copy__", [](FastFirBox& self) { return boxed<FastFirBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](FastFirBox& self, py::handle) { return boxed<FastFirBox>(self.snapshot()); });
    addPickle(
        m, cls, "FastFirFilter", "_restore_fast_fir_filter",
        [](FastFirBox& self) {
            const orv::FastFirFilter f = self.snapshot();
            return py::make_tuple(1, floats(f.taps()), methodName(f.method()), f.fft_size(),
                                  floats(f.history()));
        },
        [](const py::tuple& s) {
            return fromState("FastFirFilter", [&] {
                if (s.size() != 5 || s[0].cast<int>() != 1) badState("FastFirFilter");
                RealArray taps = realInput(s[1], "taps"), past = realInput(s[4], "history");
                orv::FastFirFilter f =
                    make(taps, s[2].cast<std::string>(), 0, s[3].cast<std::size_t>());
                f.set_history(cspan(past));
                return boxed<FastFirBox>(std::move(f));
            });
        });
    addToken(cls);
}

}  // namespace orvpy
