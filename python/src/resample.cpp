// Integer-factor resampling: upsample, downsample, and the Downsampler that carries its phase.

#include "support.hpp"

namespace orvpy {
namespace {

// One block through a fresh up- or down-sampler, so the phase is the caller's alone.
template <class Sampler>
RealArray resample(py::handle x, int factor, int phase) {
    Sampler sampler(factor, phase);
    RealArray in = oneDimensional(realInput(x, "x"), "x");
    RealArray res =
        newArray<float>(Shape{static_cast<py::ssize_t>(sampler.output_size(in.size()))});
    py::gil_scoped_release nogil;
    (void)sampler.process(cspan(in), span(res));
    return res;
}
struct DownBox : Guarded<orv::Downsampler> {
    using Guarded::Guarded;
};

// The public Downsampler only moves its phase by filtering; a block of (start - phase) mod factor
// samples takes a fresh one from its start to the phase a pickled one had reached.
orv::Downsampler downSamplerAt(int factor, int start, int phase) {
    orv::Downsampler d(factor, start);
    if (phase < 0 || phase >= factor)
        throw orv::Error(orv::StatusCode::bad_argument, "orvsDownSample", "Invalid phase value",
                         "phase=" + std::to_string(phase));
    const int skip = ((start - phase) % factor + factor) % factor;
    std::vector<float> block(static_cast<std::size_t>(skip)), kept(1);
    (void)d.process(orv::Span<const float>(block.data(), block.size()),
                    orv::Span<float>(kept.data(), 1));
    return d;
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
    down.def(py::init([](int factor, int phase) {
                 return boxed<DownBox>(orv::Downsampler(factor, phase));
             }),
             arg("factor"), arg("phase") = 0)
        .def(
            "process",
            [](DownBox& self, py::handle x) {
                RealArray in = oneDimensional(realInput(x, "x"), "x");
                // The size depends on the phase, so it is taken under the same lock as the call.
                std::vector<float> kept;
                self.run([&](orv::Downsampler& d) {
                    kept.resize(d.output_size(static_cast<std::size_t>(in.size())));
                    (void)d.process(cspan(in), orv::Span<float>(kept.data(), kept.size()));
                });
                return floats(kept);
            },
            arg("x"), R"(process(x)

The kept samples of the next block. x: 1-D real array, shape (m,). Returns float32.)")
        .def(
            "reset", [](DownBox& self) { self.run([](orv::Downsampler& d) { d.reset(); }); },
            "reset()\n\nBack to the phase given at construction.")
        .def_property_readonly("factor", [](DownBox& self) { return self.snapshot().factor(); })
        .def_property_readonly(
            "phase", [](DownBox& self) { return self.snapshot().phase(); },
            "Index of the next kept sample within the next block.")
        .def("__copy__", [](DownBox& self) { return boxed<DownBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](DownBox& self, py::handle) { return boxed<DownBox>(self.snapshot()); })
        .def(py::pickle(
            [](DownBox& self) {
                orv::Downsampler d = self.snapshot();
                const int phase = d.phase();
                d.reset();
                return py::make_tuple(1, d.factor(), d.phase(), phase);
            },
            [](const py::tuple& s) {
                return fromState("Downsampler", [&] {
                    if (s.size() != 4 || s[0].cast<int>() != 1) badState("Downsampler");
                    return boxed<DownBox>(
                        downSamplerAt(s[1].cast<int>(), s[2].cast<int>(), s[3].cast<int>()));
                });
            }));
    addToken(down);
}

}  // namespace orvpy
