// Integer-factor resampling: upsample, downsample, and the Downsampler that carries its phase.

#include "support.hpp"

namespace orvpy {
namespace {

// One block through a fresh up- or down-sampler, so the phase is the caller's alone.
template <class Sampler>
RealArray resample(py::handle x, py::handle factor, py::handle phase) {
    Sampler sampler(int32Arg(factor, "factor"), int32Arg(phase, "phase"));
    RealArray in = oneDimensional(realInput(x, "x"), "x");
    RealArray res =
        newArray<float>(Shape{static_cast<py::ssize_t>(sampler.output_size(in.size()))});
    py::gil_scoped_release nogil;
    (void)sampler.process(cspan(in), span(res));
    return res;
}
// A decimator and the phase it started from: the library's one moves its phase only by
// filtering, so a restored state is a fresh one at the state's phase, with the start kept here
// for reset() (in O(1), whatever the factor).
struct Decimator {
    orv::Downsampler at;
    int start;
};
struct DownBox : Guarded<Decimator> {
    using Guarded::Guarded;
};

Decimator decimatorAt(int factor, int start, int phase) {
    static_cast<void>(orv::Downsampler(factor, start));  // the library's checks of the start
    return Decimator{orv::Downsampler(factor, phase), start};
}

}  // namespace

void bind_resample(py::module_& m) {
    using py::arg;

    m.def("upsample", &resample<orv::Upsampler>, arg("x"), arg("factor"), arg("phase") = 0,
          R"(upsample(x, factor, phase=0)

Zero insertion: y[phase + k * factor] = x[k], zeros elsewhere.

x: 1-D array of real numbers, shape (m,). factor >= 1, 0 <= phase < factor.
Returns float32, shape (m * factor,). Consecutive blocks continue one grid.)");
    m.def("downsample", &resample<orv::Downsampler>, arg("x"), arg("factor"), arg("phase") = 0,
          R"(downsample(x, factor, phase=0)

Decimation: x[phase::factor]. Use Downsampler to carry the phase across blocks.

x: 1-D array of real numbers, shape (m,). factor >= 1, 0 <= phase < factor.
Returns float32, shape (ceil((m - phase) / factor),), empty when phase >= m.)");
    // Resampler with state ------------------------------------------------------------------
    py::class_<DownBox> down(m, "Downsampler", R"(Downsampler(factor, phase=0)

Decimation by `factor` across blocks: the kept samples of all blocks are x[phase::factor] of
the whole signal. factor >= 1, 0 <= phase < factor. Copies and pickles carry the phase.)");
    down.def(py::init([](py::handle factor, py::handle phase) {
                 const int f = int32Arg(factor, "factor"), p = int32Arg(phase, "phase");
                 return boxed<DownBox>(decimatorAt(f, p, p));
             }),
             arg("factor"), arg("phase") = 0)
        .def(
            "process",
            [](DownBox& self, py::handle x) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                // The size depends on the phase, so it is taken under the same lock as the call.
                std::vector<float> kept;
                self.run([&](Decimator& d) {
                    kept.resize(d.at.output_size(static_cast<std::size_t>(in.size())));
                    (void)d.at.process(cspan(in), orv::Span<float>(kept.data(), kept.size()));
                });
                return floats(kept);
            },
            arg("x"), R"(process(x)

The kept samples of the next block. x: 1-D real array, shape (m,). Returns float32.)")
        .def(
            "reset",
            [](DownBox& self) {
                self.run([](Decimator& d) { d.at = orv::Downsampler(d.at.factor(), d.start); });
            },
            "reset()\n\nBack to the phase given at construction.")
        .def_property_readonly("factor", [](DownBox& self) { return self.snapshot().at.factor(); })
        .def_property_readonly(
            "phase", [](DownBox& self) { return self.snapshot().at.phase(); },
            "Index of the next kept sample within the next block.")
        .def("__copy__", [](DownBox& self) { return boxed<DownBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](DownBox& self, py::handle) { return boxed<DownBox>(self.snapshot()); });
    addPickle(
        m, down, "Downsampler", "_restore_downsampler",
        [](DownBox& self) {
            const Decimator d = self.snapshot();
            return py::make_tuple(1, d.at.factor(), d.start, d.at.phase());
        },
        [](const py::tuple& s) {
            return fromState("Downsampler", [&] {
                if (s.size() != 4 || s[0].cast<int>() != 1) badState("Downsampler");
                const int factor = int32Arg(s[1], "factor");
                const int start = int32Arg(s[2], "start"), phase = int32Arg(s[3], "phase");
                return boxed<DownBox>(decimatorAt(factor, start, phase));
            });
        });
    addToken(down);
}

}  // namespace orvpy
