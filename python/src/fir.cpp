// FIR filters with history: FirFilter and MultirateFirFilter.

#include "support.hpp"

namespace orvpy {
namespace {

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

template <class Fir>
RealArray firProcess(Guarded<Fir>& g, RealArray in, std::size_t outSize, py::handle out) {
    RealArray res = output<float>(out, Shape{static_cast<py::ssize_t>(outSize)}, "out");
    // The filter reads its whole input before it writes: out may not be x, nor overlap it.
    if (overlaps(in.data(), bytes(in), res.data(), bytes(res)))
        in = RealArray(py::array(in).attr("copy")());
    g.run([&](Fir& f) { f.process(cspan(in), span(res)); });
    return res;
}

}  // namespace

void bind_fir(py::module_& m) {
    using py::arg;
    const auto none = py::none();

    py::class_<FirFilterBox> fir(m, "FirFilter", R"(FirFilter(taps)

Single-rate FIR filter keeping its history between calls, as scipy.signal.lfilter(taps, 1, x)
with zi carried along: a signal processed in blocks gives the outputs of one call.

taps: 1-D array of real numbers, at least one (converted to float32); taps[k] weighs the
input k steps old. Each output is a double-precision sum of float products, rounded once.
Copies and pickles carry the taps and the history.)");
    fir.def(py::init([](py::handle taps) {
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
             [](FirFilterBox& self, py::handle) { return boxed<FirFilterBox>(self.snapshot()); });
    addPickle(
        m, fir, "FirFilter", "_restore_fir_filter",
        [](FirFilterBox& self) {
            const orv::FirFilter f = self.snapshot();
            return py::make_tuple(1, floats(f.taps()), floats(f.history()));
        },
        [](const py::tuple& s) {
            return fromState("FirFilter", [&] {
                if (s.size() != 3 || s[0].cast<int>() != 1) badState("FirFilter");
                RealArray taps = oneDimensional(realInput(s[1], "taps"), "taps");
                RealArray past = oneDimensional(realInput(s[2], "history"), "history");
                orv::FirFilter f(cspan(taps));
                f.set_history(cspan(past));
                return boxed<FirFilterBox>(std::move(f));
            });
        });

    py::class_<MultirateBox> multirate(
        m, "MultirateFirFilter",
        R"(MultirateFirFilter(taps, up=1, down=1, up_phase=0, down_phase=0)

FIR filter on a grid up-sampled by `up` and decimated by `down` in one pass, as
scipy.signal.upfirdn(taps, x, up, down), keeping its history between calls. Input s sits at
up_phase + s * up on the up-sampled grid (zeros between); output i is the filtered grid at
down_phase + i * down.

taps: 1-D array of real numbers (converted to float32), running over the up-sampled grid.
up, down >= 1; 0 <= up_phase < up; 0 <= down_phase < down.
Copies and pickles carry the taps, the factors, the phases and the history.)");
    multirate
        .def(py::init([](py::handle taps, py::handle up, py::handle down, py::handle upPhase,
                         py::handle downPhase) {
                 RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                 return boxed<MultirateBox>(orv::MultirateFirFilter(
                     cspan(t), int32Arg(up, "up"), int32Arg(down, "down"),
                     int32Arg(upPhase, "up_phase"), int32Arg(downPhase, "down_phase")));
             }),
             arg("taps"), arg("up") = 1, arg("down") = 1, arg("up_phase") = 0,
             arg("down_phase") = 0)
        .def(
            "output_size",
            [](MultirateBox& self, py::handle count) {
                const auto n = static_cast<std::size_t>(intArg(count, "n", 0, PY_SSIZE_T_MAX));
                return self.run([n](orv::MultirateFirFilter& f) {
                    const auto up = static_cast<std::size_t>(f.up());
                    const auto down = static_cast<std::size_t>(f.down());
                    if (n % down != 0) (void)wholePeriods(f, n);  // the library's refusal
                    // n // down * up, refused where it would not fit an array's size (it would
                    // wrap in 64 bits for the largest n).
                    if (n / down > static_cast<std::size_t>(PY_SSIZE_T_MAX) / up)
                        throw py::value_error("output_size: n=" + std::to_string(n) +
                                              " gives more outputs than an array can hold");
                    return n / down * up;
                });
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
        .def_property(
            "history", [](MultirateBox& self) { return floats(self.snapshot().history()); },
            [](MultirateBox& self, py::handle past) {
                RealArray p = oneDimensional(realInput(past, "history"), "history");
                self.run([&](orv::MultirateFirFilter& f) { f.set_history(cspan(p)); });
            },
            "The last ceil(num_taps / up) inputs, oldest first, float32 (a copy); assign to load "
            "one.")
        .def("__copy__", [](MultirateBox& self) { return boxed<MultirateBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](MultirateBox& self, py::handle) { return boxed<MultirateBox>(self.snapshot()); });
    addPickle(
        m, multirate, "MultirateFirFilter", "_restore_multirate_fir_filter",
        [](MultirateBox& self) {
            const orv::MultirateFirFilter f = self.snapshot();
            return py::make_tuple(1, floats(f.taps()), f.up(), f.down(), f.up_phase(),
                                  f.down_phase(), floats(f.history()));
        },
        [](const py::tuple& s) {
            return fromState("MultirateFirFilter", [&] {
                if (s.size() != 7 || s[0].cast<int>() != 1) badState("MultirateFirFilter");
                RealArray taps = oneDimensional(realInput(s[1], "taps"), "taps");
                RealArray past = oneDimensional(realInput(s[6], "history"), "history");
                orv::MultirateFirFilter f(cspan(taps), int32Arg(s[2], "up"), int32Arg(s[3], "down"),
                                          int32Arg(s[4], "up_phase"), int32Arg(s[5], "down_phase"));
                f.set_history(cspan(past));
                return boxed<MultirateBox>(std::move(f));
            });
        });
    addToken(fir);
    addToken(multirate);
}

}  // namespace orvpy
