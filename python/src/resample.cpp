// Integer-factor resampling along any axis: upsample and downsample, the Upsampler, and the
// Downsampler that carries its phase across blocks.

#include "support.hpp"

namespace orvpy {
namespace {

// x with the axis last as rows of n floats, and what the result needs to put the axis back.
struct Rows {
    // Holds a reference to the array the rows point into, so the memory stays valid while eachRow
    // works without the GIL.
    RealArray data;
    // axis is already non-negative here; eachRow needs both to move the last dimension back where
    // the caller had it.
    int axis, ndim;
    std::size_t count, n;
    // The other dimensions in their moved order, without the resampled one. eachRow appends the
    // new row length to get the result's shape.
    Shape lead;
};

// Moves the axis last, then flattens everything before it into rows. A shape of (2, 5, 4) with
// axis=1 becomes (2, 4, 5): lead is (2, 4), count is 8 and n is 5.
Rows rowsAlong(py::handle x, py::handle axisObj) {
    py::array any = py::array::ensure(x);
    // ensure gives an empty handle for something numpy cannot turn into an array; realInput fails
    // on it in the same way and raises the TypeError that names x.
    if (!any) any = realInput(x, "x");
    if (any.ndim() < 1) throw py::value_error("x must have at least one dimension");
    const int ndim = static_cast<int>(any.ndim());
    const int axis = axisArg(axisObj, ndim, "x");
    // The move comes before the conversion because it yields a view that is usually not
    // contiguous. realInput then copies it if needed, so that row r really starts at r * n.
    RealArray data = realInput(moveAxis(any, axis, ndim - 1), "x");
    Shape lead = shapeOf(data);
    const auto n = static_cast<std::size_t>(lead.back());
    lead.pop_back();
    // Stays 1 for a one-dimensional x, which is a single row, and becomes 0 as soon as one of the
    // other dimensions is empty.
    std::size_t count = 1;
    for (const py::ssize_t d : lead)
        count *= static_cast<std::size_t>(d);
    return Rows{data, axis, ndim, count, n, lead};
}

// Every row through its own copy of `sampler` (outputs per row: outN); returns the result with
// the axis back in place, and the sampler as one row leaves it.
template <class Sampler>
py::array eachRow(const Rows& rows, Sampler& sampler, std::size_t outN) {
    // Allocation and the final moveAxis use Python objects, so they stay outside the block that
    // releases the GIL; inside it only raw pointers are used.
    Shape shape = rows.lead;
    shape.push_back(static_cast<py::ssize_t>(outN));
    RealArray res = newArray<float>(shape);
    {
        py::gil_scoped_release nogil;
        // Starts as the incoming state, so with no rows and n of 0 the sampler is handed back
        // unchanged.
        Sampler last = sampler;
        for (std::size_t r = 0; r < rows.count; ++r) {
            // Rows are parallel channels of the same block, so each must start from the same
            // phase. Passing one sampler through them in turn would let row 0 shift the phase of
            // row 1.
            Sampler s = sampler;
            // With n=5 and outN=2, row 3 reads floats 15 to 19 and writes floats 6 and 7.
            static_cast<void>(
                s.process(orv::Span<const float>(rows.data.data() + r * rows.n, rows.n),
                          orv::Span<float>(res.mutable_data() + r * outN, outN)));
            last = s;
        }
        if (rows.count == 0 && rows.n != 0) {  // no rows: the phase moves all the same
            // A Downsampler with factor 3 and phase 1 given shape (0, 5) returns shape (0, 2) and
            // still moves to phase 2. The spare element keeps the output buffer non-empty when
            // outN is 0.
            std::vector<float> zeros(rows.n), kept(outN + 1);
            static_cast<void>(last.process(orv::Span<const float>(zeros.data(), zeros.size()),
                                           orv::Span<float>(kept.data(), kept.size())));
        }
        // Written back last, so an exception from a row leaves the caller's sampler at its old
        // phase.
        sampler = last;
    }
    return moveAxis(res, rows.ndim - 1, rows.axis);
}

// factor and phase as Python names them; the library checks their relation, and its report
// gets the words of the call.
template <class Sampler>
Sampler makeSampler(py::handle factor, py::handle phase, const char* entry) {
    // Non-integers and values beyond 32 bits are refused here, before the library sees them.
    const int f = int32Arg(factor, "factor"), p = int32Arg(phase, "phase");
    try {
        return Sampler(f, p);
    } catch (const orv::Error& e) {
        const std::string args = "factor=" + std::to_string(f) + ", phase=" + std::to_string(p);
        std::string what =
            f < 1   ? "factor=" + std::to_string(f) + " is below 1"
            : p < 0 ? "phase=" + std::to_string(p) + " is negative"
                    : "phase=" + std::to_string(p) + " is not below factor=" + std::to_string(f);
        // Still an orv::Error, so the module's translator raises it as orv.Error. The factor is
        // tested first: factor=0 with phase=-1 is reported as a bad factor only.
        throw ArgumentError(std::string(entry) + ": " + what, e.function(), e.context());
    }
}

template <class Sampler>
py::array resample(py::handle x, py::handle factor, py::handle phase, py::handle axis,
                   const char* entry) {
    // A local sampler, so the phase that eachRow moves is dropped with it and calls share no
    // state. Built before x is converted, so a bad factor is reported first.
    Sampler sampler = makeSampler<Sampler>(factor, phase, entry);
    const Rows rows = rowsAlong(x, axis);
    return eachRow(rows, sampler, sampler.output_size(rows.n));
}

// A decimator and the phase it started from: the library's one moves its phase only by
// filtering, so a restored state is a fresh one at the state's phase, with the start kept here
// for reset() (in O(1), whatever the factor).
struct Decimator {
    orv::Downsampler at;
    // Set at construction or restore and left alone by process; reset() and repr read it.
    int start;
};
struct DownBox : Guarded<Decimator> {
    using Guarded::Guarded;
};
struct UpBox : Guarded<orv::Upsampler> {
    using Guarded::Guarded;
};

// start and phase are each checked against factor, so a restored state cannot hold a start that
// reset() would later fail on.
Decimator decimatorAt(py::handle factor, py::handle start, py::handle phase) {
    orv::Downsampler first = makeSampler<orv::Downsampler>(factor, start, "Downsampler");
    return Decimator{makeSampler<orv::Downsampler>(factor, phase, "Downsampler"), first.phase()};
}

}  // namespace

// Arguments arrive as plain handles, so the helpers convert them and name the bad one, instead of
// pybind11 rejecting the call as a signature mismatch.
void bind_resample(py::module_& m) {
    using py::arg;

    m.def(
        "upsample",
        [](py::handle x, py::handle factor, py::handle phase, py::handle axis) {
            return resample<orv::Upsampler>(x, factor, phase, axis, "upsample");
        },
        arg("x"), arg("factor"), arg("phase") = 0, arg("axis") = -1,
        R"(upsample(x, factor, phase=0, axis=-1)
--

Zero insertion along an axis: y[phase + k * factor] = x[k], zeros elsewhere.

x: array of real numbers, any shape with at least one dimension, shape m along the axis.
factor >= 1, 0 <= phase < factor. Returns float32, m * factor along the axis. Consecutive
blocks continue one grid.)");
    m.def(
        "downsample",
        [](py::handle x, py::handle factor, py::handle phase, py::handle axis) {
            return resample<orv::Downsampler>(x, factor, phase, axis, "downsample");
        },
        arg("x"), arg("factor"), arg("phase") = 0, arg("axis") = -1,
        R"(downsample(x, factor, phase=0, axis=-1)
--

Decimation along an axis: x[..., phase::factor]. Use Downsampler to carry the phase across
blocks.

x: array of real numbers, any shape with at least one dimension, shape m along the axis.
factor >= 1, 0 <= phase < factor. Returns float32, ceil((m - phase) / factor) along the axis
(none when phase >= m).)");

    py::class_<UpBox> upper(m, "Upsampler", R"(Upsampler(factor, phase=0)
--

Zero insertion by `factor` across blocks, as upsample: each input becomes `factor` outputs, the
input itself at `phase` of them. factor >= 1, 0 <= phase < factor.)");
    upper
        .def(py::init([](py::handle factor, py::handle phase) {
                 return boxed<UpBox>(makeSampler<orv::Upsampler>(factor, phase, "Upsampler"));
             }),
             arg("factor"), arg("phase") = 0,
             "__init__(self, factor, phase=0)\n--\n\nSee Upsampler.")
        .def(
            "process",
            [](UpBox& self, py::handle x, py::handle axis) {
                // Works on a copy that is never written back: every input fills a whole group of
                // outputs, so no phase has to carry over. The lock is held only while copying.
                orv::Upsampler u = self.snapshot();
                const Rows rows = rowsAlong(x, axis);
                return eachRow(rows, u, u.output_size(rows.n));
            },
            arg("x"), arg("axis") = -1, R"(process(self, x, axis=-1)
--

The next block, zeros inserted along the axis. Returns float32, factor times as long.)")
        .def(
            "reset", [](UpBox& self) { self.run([](orv::Upsampler&) {}); },
            "reset(self)\n--\n\nNothing to forget: each block starts a whole group of outputs.")
        .def_property_readonly("factor", [](UpBox& self) { return self.snapshot().factor(); })
        .def_property_readonly(
            "phase", [](UpBox& self) { return self.snapshot().phase(); },
            "Where each input sits within its group of outputs.")
        .def("__repr__",
             [](UpBox& self) {
                 const orv::Upsampler u = self.snapshot();
                 return "orv.Upsampler(" + std::to_string(u.factor()) +
                        ", phase=" + std::to_string(u.phase()) + ")";
             })
        .def("__copy__", [](UpBox& self) { return boxed<UpBox>(self.snapshot()); })
        .def("__deepcopy__", [](UpBox& self, py::handle) { return boxed<UpBox>(self.snapshot()); });
    addPickle(
        m, upper, "Upsampler", "_restore_upsampler",
        [](UpBox& self) {
            const orv::Upsampler u = self.snapshot();
            return py::make_tuple(1, u.factor(), u.phase());
        },
        [](const py::tuple& s) {
            return fromState("Upsampler", [&] {
                // The size is tested first, so s[0] exists when it is read. A first element that
                // is not an integer fails the cast, which fromState also reports as a bad state.
                if (s.size() != 3 || s[0].cast<int>() != 1) badState("Upsampler");
                // Goes through the constructor's own checks, so a state with phase outside the
                // factor is refused.
                return boxed<UpBox>(makeSampler<orv::Upsampler>(s[1], s[2], "Upsampler"));
            });
        });
    addToken(upper);

    py::class_<DownBox> down(m, "Downsampler", R"(Downsampler(factor, phase=0)
--

Decimation by `factor` across blocks: the kept samples of all blocks are x[phase::factor] of
the whole signal (along the axis of each block, every other index kept alike).
factor >= 1, 0 <= phase < factor. Copies and pickles carry the phase.)");
    down.def(py::init([](py::handle factor, py::handle phase) {
                 // A new object starts at its reset point, so phase serves as both start and
                 // current phase.
                 return boxed<DownBox>(decimatorAt(factor, phase, phase));
             }),
             arg("factor"), arg("phase") = 0,
             "__init__(self, factor, phase=0)\n--\n\nSee Downsampler.")
        .def(
            "process",
            [](DownBox& self, py::handle x, py::handle axis) {
                // Done before taking the lock, because converting x can run Python code. If that
                // code used this same object, it would wait forever on a mutex that is not
                // recursive.
                const Rows rows = rowsAlong(x, axis);
                // The count depends on the phase: taken, and the phase moved, under the lock.
                auto guard = self.hold();
                // A reference, so eachRow's write-back moves the stored phase. With factor 3 and
                // phase 1, a block of 5 keeps indices 1 and 4 and leaves phase 2; the next block
                // of 5 keeps index 2 and leaves phase 0.
                orv::Downsampler& d = self.held().at;
                return eachRow(rows, d, d.output_size(rows.n));
            },
            arg("x"), arg("axis") = -1, R"(process(self, x, axis=-1)
--

The kept samples of the next block along the axis. x: array of real numbers, any shape with at
least one dimension. Returns float32.)")
        .def(
            "reset",
            [](DownBox& self) {
                // Only the phase goes back; the factor is read from the current sampler before it
                // is replaced.
                self.run([](Decimator& d) { d.at = orv::Downsampler(d.at.factor(), d.start); });
            },
            "reset(self)\n--\n\nBack to the phase given at construction.")
        .def_property_readonly("factor", [](DownBox& self) { return self.snapshot().at.factor(); })
        .def_property_readonly(
            "phase", [](DownBox& self) { return self.snapshot().at.phase(); },
            "Index of the next kept sample within the next block.")
        .def("__repr__",
             [](DownBox& self) {
                 const Decimator d = self.snapshot();
                 // Shows the starting phase, as the constructor call would be written, so it can
                 // differ from the phase property once blocks have been processed.
                 return "orv.Downsampler(" + std::to_string(d.at.factor()) +
                        ", phase=" + std::to_string(d.start) + ")";
             })
        .def("__copy__", [](DownBox& self) { return boxed<DownBox>(self.snapshot()); })
        .def("__deepcopy__",
             [](DownBox& self, py::handle) { return boxed<DownBox>(self.snapshot()); });
    addPickle(
        m, down, "Downsampler", "_restore_downsampler",
        [](DownBox& self) {
            // One snapshot supplies all the fields, so another thread's process() cannot slip
            // between them. Downsampler(3, phase=1) after a block of 5 gives (1, 3, 1, 2).
            const Decimator d = self.snapshot();
            return py::make_tuple(1, d.at.factor(), d.start, d.at.phase());
        },
        [](const py::tuple& s) {
            return fromState("Downsampler", [&] {
                if (s.size() != 4 || s[0].cast<int>() != 1) badState("Downsampler");
                // The order must match the tuple above: factor, start, current phase. Swapping the
                // last two would make reset() return to the wrong place.
                return boxed<DownBox>(decimatorAt(s[1], s[2], s[3]));
            });
        });
    // The token digests the state tuple, current phase included, so two objects built alike differ
    // in token while their phases differ.
    addToken(down);
}

}  // namespace orvpy
