// FIR filters with history: FirFilter and MultirateFirFilter, over channels of real or complex
// signals (bank.hpp).

#include "bank.hpp"

namespace orvpy {
namespace {

using FirBank = Bank<orv::FirFilter>;
using MultirateBank = Bank<orv::MultirateFirFilter>;

// The library's refusal of a factor or a phase, in the words of the call.
orv::MultirateFirFilter makeMultirate(const RealArray& taps, py::handle upObj, py::handle downObj,
                                      py::handle upPhaseObj, py::handle downPhaseObj) {
    // The four Python arguments are converted before the try, so an argument that cannot be
    // converted raises its own error and the catch below rewords just what the filter's
    // constructor refuses.
    const int up = int32Arg(upObj, "up"), down = int32Arg(downObj, "down");
    const int upPhase = int32Arg(upPhaseObj, "up_phase");
    const int downPhase = int32Arg(downPhaseObj, "down_phase");
    try {
        return orv::MultirateFirFilter(cspan(taps), up, down, upPhase, downPhase);
    } catch (const orv::Error& e) {
        // Builds the message for a phase already known to lie outside 0..f-1, so two wordings are
        // enough: p=-1 gives "is negative", and up_phase=3 with up=2 gives "up_phase=3 is not
        // below up=2".
        auto phase = [](const char* name, int p, const char* factor, int f) {
            return std::string(name) + "=" + std::to_string(p) +
                   (p < 0 ? " is negative"
                          : " is not below " + std::string(factor) + "=" + std::to_string(f));
        };
        // The first test that holds names the cause, so the order matters: factors come before the
        // phases that are measured against them. With up=0 and up_phase=0 the caller reads "up=0
        // is below 1" and not "up_phase=0 is not below up=0". A refusal that none of the tests
        // explains keeps the library's own text.
        std::string what = taps.size() == 0 ? "taps is empty"
                           : up < 1         ? "up=" + std::to_string(up) + " is below 1"
                           : down < 1       ? "down=" + std::to_string(down) + " is below 1"
                           : upPhase < 0 || upPhase >= up ? phase("up_phase", upPhase, "up", up)
                           : downPhase < 0 || downPhase >= down
                               ? phase("down_phase", downPhase, "down", down)
                               : std::string(e.what());
        throw ArgumentError("MultirateFirFilter: " + what, e.function(), e.context());
    }
}

// Works as makeMultirate does, but a filter with no factors has one cause worth rewording, the
// empty taps; any other refusal passes on the library's text with its function and context.
orv::FirFilter makeFir(const RealArray& taps) {
    try {
        return orv::FirFilter(cspan(taps));
    } catch (const orv::Error& e) {
        throw ArgumentError(
            std::string("FirFilter: ") + (taps.size() == 0 ? "taps is empty" : e.what()),
            e.function(), e.context());
    }
}

}  // namespace

void bind_fir(py::module_& m) {
    using py::arg;
    const auto none = py::none();

    py::class_<FirBank> fir(m, "FirFilter", R"(FirFilter(taps, *, channels=None, dtype=None)
--

Single-rate FIR filter keeping its history between calls, as scipy.signal.lfilter(taps, 1, x)
with zi carried along: a signal processed in blocks gives the outputs of one call.

taps: 1-D array of real numbers, at least one (converted to float32); taps[k] weighs the
input k steps old. Each output is a double-precision sum of float products, rounded once.
channels: the channels' shape (an int or a tuple), else fixed by the first block.
dtype: numpy.float32 or numpy.complex64 to fix the signals' kind, else the first block does.
Copies and pickles carry the taps, the channels and the history.)");
    fir.def(py::init([](py::handle taps, py::handle channels, py::handle dtype) {
                RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                // The second argument is the bank's period, the number of inputs consumed
                // together. It is 1 here because a single-rate filter gives one output per input,
                // so no input has to wait for a later block.
                return std::make_unique<FirBank>(makeFir(t), 1, channelsArg(channels),
                                                 kindArg(dtype));
            }),
            arg("taps"), py::kw_only(), arg("channels") = none, arg("dtype") = none,
            "__init__(self, taps, *, channels=None, dtype=None)\n--\n\nSee FirFilter.");
    bindFirCommon(fir);
    fir.def("__repr__", [](FirBank& self) {
        const std::size_t n = self.run([](FirBank& b) { return b.proto().num_taps(); });
        return "orv.FirFilter(<" + std::to_string(n) + " taps>" + bankRepr(self) + ")";
    });
    addPickle(
        m, fir, "FirFilter", "_restore_fir_filter",
        [](FirBank& self) {
            // The tuple is (2, taps) followed by what bankState returns. The leading 2 is the
            // format version that the restoring lambda checks, and the accepted length of 8 leaves
            // six entries for the bank.
            RealArray taps = floats(self.run([](FirBank& b) { return b.proto().taps(); }));
            py::tuple bank = bankState(self);
            return py::make_tuple(2, taps) + bank;
        },
        [](const py::tuple& s) {
            return fromState("FirFilter", [&] {
                // An empty tuple counts as version 0, which matches neither accepted format, so it
                // ends in badState instead of an index error. The lengths are checked before any
                // other entry is read.
                const int version = s.size() ? s[0].cast<int>() : 0;
                if (!((version == 1 && s.size() == 3) || (version == 2 && s.size() == 8)))
                    badState("FirFilter");
                RealArray taps = oneDimensional(realInput(s[1], "taps"), "taps");
                // Channels and kind are left open here, since they belong to the saved state and
                // are settled by the branch that loads it.
                auto bank = std::make_unique<FirBank>(makeFir(taps), 1, std::nullopt, std::nullopt);
                if (version == 2) {
                    loadBankState(*bank, s, 2, "FirFilter");
                } else {  // one real signal, as the module of 0.2 had it
                    RealArray past = oneDimensional(realInput(s[2], "history"), "history");
                    auto guard = bank->hold();
                    // The empty shape and false stand for a single real signal without channel
                    // axes, which is all that a version 1 tuple can describe. The bank must take
                    // this shape before setStates can fill it.
                    bank->admit(Shape{}, false, true, "state");
                    // A history of the wrong length is handed to a temporary filter with the same
                    // taps, so the error is the one a plain filter gives and not one invented
                    // here.
                    if (static_cast<std::size_t>(past.size()) != bank->stateSize())
                        orv::FirFilter(cspan(taps)).set_history(cspan(past));  // its refusal
                    bank->setStates(values(past));
                }
                return bank;
            });
        });

    py::class_<MultirateBank> multirate(
        m, "MultirateFirFilter",
        R"(MultirateFirFilter(taps, up=1, down=1, up_phase=0, down_phase=0, *, channels=None, dtype=None)
--

FIR filter on a grid up-sampled by `up` and decimated by `down` in one pass, as
scipy.signal.upfirdn(taps, x, up, down), keeping its history between calls. Input s sits at
up_phase + s * up on the up-sampled grid (zeros between); output i is the filtered grid at
down_phase + i * down. Blocks may have any length: inputs that do not fill a decimation period
wait for the next block, so a stream cut anywhere gives the outputs of one call.

taps: 1-D array of real numbers (converted to float32), running over the up-sampled grid.
up, down >= 1; 0 <= up_phase < up; 0 <= down_phase < down. channels, dtype: as FirFilter's.
Copies and pickles carry the taps, the factors, the phases, the channels and the history.)");
    multirate
        .def(py::init([](py::handle taps, py::handle up, py::handle down, py::handle upPhase,
                         py::handle downPhase, py::handle channels, py::handle dtype) {
                 RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                 orv::MultirateFirFilter f = makeMultirate(t, up, down, upPhase, downPhase);
                 // One period is `down` inputs: they cover up * down points of the up-sampled
                 // grid, which give exactly `up` outputs. output_size relies on this same
                 // relation.
                 const auto period = static_cast<std::size_t>(f.down());
                 return std::make_unique<MultirateBank>(std::move(f), period, channelsArg(channels),
                                                        kindArg(dtype));
             }),
             arg("taps"), arg("up") = 1, arg("down") = 1, arg("up_phase") = 0,
             arg("down_phase") = 0, py::kw_only(), arg("channels") = none, arg("dtype") = none,
             "__init__(self, taps, up=1, down=1, up_phase=0, down_phase=0, *, channels=None, "
             "dtype=None)\n--\n\nSee MultirateFirFilter.")
        .def(
            "output_size",
            [](MultirateBank& self, py::handle count) {
                // The bounds passed here exclude negative counts, so the cast to an unsigned type
                // keeps the value.
                const auto n = static_cast<std::size_t>(intArg(count, "n", 0, PY_SSIZE_T_MAX));
                // Whole periods in n are counted first, then the remainder together with the
                // waiting inputs, which adds at most one more. With up=3, down=4, 3 pending and
                // n=10: 10 / 4 = 2, (2 + 3) / 4 = 1, so 3 periods give 9 outputs, the same as 13
                // // 4 * 3.
                return self.run([n](MultirateBank& b) {
                    const auto up = static_cast<std::size_t>(b.proto().up());
                    const std::size_t down = b.period();
                    // (pending + n) // down * up, refused where no array could hold it (it
                    // would wrap in 64 bits for the largest n).
                    const std::size_t periods = n / down + (n % down + b.pendingCount()) / down;
                    // The limit is divided by up instead of multiplying periods, because the
                    // product could wrap and then pass the test.
                    if (periods > static_cast<std::size_t>(PY_SSIZE_T_MAX) / up)
                        throw py::value_error("output_size: n=" + std::to_string(n) +
                                              " gives more outputs than an array can hold");
                    return periods * up;
                });
            },
            arg("n"), R"(output_size(self, n)
--

Outputs of the next block of n inputs: (pending + n) // down * up, where pending counts the
inputs of an incomplete period waiting from the blocks before.)")
        .def_property_readonly(
            "up",
            [](MultirateBank& self) {
                return self.run([](MultirateBank& b) { return b.proto().up(); });
            },
            "The interpolation factor.")
        .def_property_readonly(
            "down",
            [](MultirateBank& self) {
                return self.run([](MultirateBank& b) { return b.proto().down(); });
            },
            "The decimation factor.")
        .def_property_readonly(
            "up_phase",
            [](MultirateBank& self) {
                return self.run([](MultirateBank& b) { return b.proto().up_phase(); });
            },
            "Where the first input sits on the up-sampled grid.")
        .def_property_readonly(
            "down_phase",
            [](MultirateBank& self) {
                return self.run([](MultirateBank& b) { return b.proto().down_phase(); });
            },
            "The grid index of the first output.")
        .def_property_readonly(
            "pending",
            [](MultirateBank& self) {
                // The guard is held until the array is built, so the count, the channels, the kind
                // and the values all describe the same moment between blocks. With nothing waiting
                // the last axis has length 0.
                auto guard = self.hold();
                const Shape suffix{static_cast<py::ssize_t>(self.pendingCount())};
                return channelArray(self.lead(), self.complex(), suffix, self.pending());
            },
            "Inputs of an incomplete decimation period waiting for the next block: shape "
            "(*channels, k), k < down (a copy). Assigning history clears them.");
    bindFirCommon(multirate);
    multirate.def("__repr__", [](MultirateBank& self) {
        // The bank's part of the text is made before run is entered; the lambda then just borrows
        // it by reference while it reads the filter.
        const std::string rest = bankRepr(self);
        return self.run([&rest](MultirateBank& b) {
            const orv::MultirateFirFilter& f = b.proto();
            return "orv.MultirateFirFilter(<" + std::to_string(f.num_taps()) +
                   " taps>, up=" + std::to_string(f.up()) + ", down=" + std::to_string(f.down()) +
                   ", up_phase=" + std::to_string(f.up_phase()) +
                   ", down_phase=" + std::to_string(f.down_phase()) + rest + ")";
        });
    });
    addPickle(
        m, multirate, "MultirateFirFilter", "_restore_multirate_fir_filter",
        [](MultirateBank& self) {
            // Copying the whole filter in one run keeps taps, factors and phases consistent with
            // each other. They fill entries 1 to 5 after the version, so the bank's entries start
            // at index 6, the offset given to loadBankState below.
            const orv::MultirateFirFilter f = self.run([](MultirateBank& b) { return b.proto(); });
            py::tuple bank = bankState(self);
            return py::make_tuple(2, floats(f.taps()), f.up(), f.down(), f.up_phase(),
                                  f.down_phase()) +
                   bank;
        },
        [](const py::tuple& s) {
            return fromState("MultirateFirFilter", [&] {
                const int version = s.size() ? s[0].cast<int>() : 0;
                // Version 1 has seven entries: version, taps, two factors, two phases and one
                // history. Version 2 replaces the history with the bank's six entries.
                if (!((version == 1 && s.size() == 7) || (version == 2 && s.size() == 12)))
                    badState("MultirateFirFilter");
                RealArray taps = oneDimensional(realInput(s[1], "taps"), "taps");
                // Restored factors and phases take the same route as constructor arguments, so a
                // damaged tuple is refused in the same words.
                orv::MultirateFirFilter f = makeMultirate(taps, s[2], s[3], s[4], s[5]);
                const auto period = static_cast<std::size_t>(f.down());
                // The filter is copied into the bank and not moved, because the version 1 branch
                // still needs f to test the history.
                auto bank = std::make_unique<MultirateBank>(f, period, std::nullopt, std::nullopt);
                if (version == 2) {
                    loadBankState(*bank, s, 6, "MultirateFirFilter");
                } else {
                    RealArray past = oneDimensional(realInput(s[6], "history"), "history");
                    f.set_history(cspan(past));  // its refusal of a wrong length
                    auto guard = bank->hold();
                    bank->admit(Shape{}, false, true, "state");
                    // A version 1 tuple has no entry for waiting inputs, so the history is all
                    // there is to load into the new bank.
                    bank->setStates(values(past));
                }
                return bank;
            });
        });
    addToken(fir);
    addToken(multirate);
}

}  // namespace orvpy
