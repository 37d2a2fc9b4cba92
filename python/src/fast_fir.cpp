// The fast-convolution FIR filter: FastFirFilter, over channels like FirFilter (bank.hpp).

#include "orv_fast_fir.hpp"

#include "bank.hpp"

namespace orvpy {

// Binds the fast-convolution filter to Python by plugging it into the generic Bank, which reaches
// a filter's history and processing through the FilterOps specialization here. Construction checks
// the taps, turns the method string into the library's enum and builds a prototype filter that the
// Bank is made from. The properties, repr and pickling read that prototype back through run().
// Pickling stores the prototype's settings followed by the bank's own state, and restoring goes
// through the same construction path before loading that state.
template <>
struct FilterOps<orv::FastFirFilter> {
    static std::size_t stateSize(const orv::FastFirFilter& f) { return f.history_size(); }
    static void state(const orv::FastFirFilter& f, float* out) {
        // The buffer carries no length of its own: `out` must have room for history_size() floats,
        // the count stateSize reports.
        f.history(orv::Span<float>(out, f.history_size()));
    }
    static void setState(orv::FastFirFilter& f, const float* v) {
        // Reads exactly history_size() floats from `v`, so a saved history fits only a filter
        // whose history has the same size.
        f.set_history(orv::Span<const float>(v, f.history_size()));
    }
    // Single rate: n inputs give n outputs, so process may write `out` with the input's length.
    static std::size_t outputs(const orv::FastFirFilter&, std::size_t n) { return n; }
    static void process(orv::FastFirFilter& f, const float* in, std::size_t n, float* out) {
        f.process(orv::Span<const float>(in, n), orv::Span<float>(out, n));
    }
};

namespace {

using FastFirBank = Bank<orv::FastFirFilter>;

// Matches the exact lower-case names; anything else, "FFT" or an empty string included, raises
// ValueError.
orv::FirMethod methodOf(const std::string& name) {
    if (name == "auto") return orv::FirMethod::automatic;
    if (name == "direct") return orv::FirMethod::direct;
    if (name == "fft") return orv::FirMethod::fft;
    throw py::value_error("FastFirFilter: method must be 'auto', 'direct' or 'fft', not '" + name +
                          "'");
}

// Every value but fft comes out as "direct", automatic too, so pass the method a built filter
// reports, not the one requested.
const char* methodName(orv::FirMethod m) {
    return m == orv::FirMethod::fft ? "fft" : "direct";
}

orv::FastFirFilter make(const RealArray& taps, const std::string& method, std::size_t block,
                        std::size_t fftSize) {
    // Parsed outside the try, so a bad method name reaches Python as the ValueError from methodOf.
    const orv::FirMethod m = methodOf(method);
    try {
        return orv::FastFirFilter(cspan(taps), m, block, fftSize);
    } catch (const orv::Error& e) {
        // Empty taps get a plain message in place of the library's text; the error's function and
        // context are passed on in both cases.
        throw ArgumentError(
            std::string("FastFirFilter: ") + (taps.size() == 0 ? "taps is empty" : e.what()),
            e.function(), e.context());
    }
}

}  // namespace

void bind_fast_fir(py::module_& m) {
    using py::arg;
    const auto none = py::none();
    py::class_<FastFirBank> cls(
        m, "FastFirFilter",
        R"(FastFirFilter(taps, method="auto", block_size=0, fft_size=0, *, channels=None, dtype=None)
--

Single-rate FIR filter for long tap sets, keeping its history between calls like FirFilter
(scipy.signal.lfilter(taps, 1, x) with zi carried along), over channels along an axis. Every
input gives its output in the same call, whatever the block length.

method: "direct" gives FirFilter's bits (a double sum per output, rounded once); "fft" uses
partitioned overlap-save over the library's real FFT, with a normwise error below 1e-6 of the
exact result (up to 2^16 taps) that depends slightly on how the signal is cut into blocks;
"auto" takes fft where a cost model measured on this library says it is clearly faster for the
tap count and block_size (the length of the blocks you will pass; 0: not known, taken as 4096).
fft_size: the transform size of the fft method (a power of two; 0: by the same model).
channels, dtype: as FirFilter's.
Copies and pickles carry the taps, the method, the sizes, the channels and the history.)");
    cls.def(py::init([](py::handle taps, const std::string& method, std::size_t block,
                        std::size_t fftSize, py::handle channels, py::handle dtype) {
                RealArray t = oneDimensional(realInput(taps, "taps"), "taps");
                return std::make_unique<FastFirBank>(make(t, method, block, fftSize), 1,
                                                     channelsArg(channels), kindArg(dtype));
            }),
            arg("taps"), arg("method") = "auto", arg("block_size") = 0, arg("fft_size") = 0,
            py::kw_only(), arg("channels") = none, arg("dtype") = none,
            "__init__(self, taps, method='auto', block_size=0, fft_size=0, *, channels=None, "
            "dtype=None)\n--\n\nSee FastFirFilter.");
    bindFirCommon(cls);
    cls.def_property_readonly(
           "method",
           [](FastFirBank& self) {
               // The enum is fetched inside run() and turned into text after it returns.
               return methodName(self.run([](FastFirBank& b) { return b.proto().method(); }));
           },
           "The method in use, 'direct' or 'fft' ('auto' resolved).")
        .def_property_readonly(
            "fft_size",
            [](FastFirBank& self) {
                return self.run([](FastFirBank& b) { return b.proto().fft_size(); });
            },
            "The fft method's transform size (0 for direct).")
        .def("__repr__", [](FastFirBank& self) {
            const auto [n, method] = self.run([](FastFirBank& b) {
                return std::make_pair(b.proto().num_taps(), b.proto().method());
            });
            return "orv.FastFirFilter(<" + std::to_string(n) + " taps>, method='" +
                   methodName(method) + "')";
        });
    addPickle(
        m, cls, "FastFirFilter", "_restore_fast_fir_filter",
        [](FastFirBank& self) {
            // taps() gives a span, a view that owns nothing, so the values are copied into a
            // vector before run() returns.
            const auto [taps, method, fftSize] = self.run([](FastFirBank& b) {
                const orv::FastFirFilter& f = b.proto();
                const orv::Span<const float> t = f.taps();
                return std::make_tuple(std::vector<float>(t.begin(), t.end()), f.method(),
                                       f.fft_size());
            });
            // Layout: [0] the format number 1, [1] taps, [2] method name, [3] transform size, then
            // the bank's state from [4]. Changing it means changing the restore function below as
            // well.
            return py::make_tuple(1, floats(taps), methodName(method), fftSize) + bankState(self);
        },
        [](const py::tuple& s) {
            return fromState("FastFirFilter", [&] {
                // Four entries here plus six of bank state make 10. The size is tested first, so
                // s[0] is not read from an empty tuple.
                if (s.size() != 10 || s[0].cast<int>() != 1) badState("FastFirFilter");
                RealArray taps = oneDimensional(realInput(s[1], "taps"), "taps");
                // The saved method is 'direct' or 'fft', not 'auto', so block size 0 can't lead to
                // another method being chosen, and the saved transform size is handed back as it
                // was.
                auto bank = std::make_unique<FastFirBank>(
                    make(taps, s[2].cast<std::string>(), 0, s[3].cast<std::size_t>()), 1,
                    std::nullopt, std::nullopt);
                // The 4 is the index where the bank's state starts, just after the transform size.
                loadBankState(*bank, s, 4, "FastFirFilter");
                return bank;
            });
        });
    addToken(cls);
}

}  // namespace orvpy
