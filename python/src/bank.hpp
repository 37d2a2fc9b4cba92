// A filter over many channels: what FirFilter, MultirateFirFilter and IirFilter hold.
//
// Every index of a block but the filtered axis is a channel with its own state; the channels'
// shape is fixed by the first block, by channels= at construction, or by assigning a state.
// A complex signal goes through the real coefficients as two real signals, its real and its
// imaginary parts, each through its own filter (the bits are those of filtering x.real and
// x.imag on their own). A filter takes real signals until its first complex block or state
// makes it complex (a state so far is the real part); a real block fixes it to real, as dtype=
// at construction does.
//
// A filter that decimates (period = down > 1) keeps the inputs of an incomplete period for the
// next block, so any block length gives the outputs of one call over the whole signal.

#pragma once

#include <functional>
#include <optional>

#include "support.hpp"

namespace orvpy {

// What each filter type offers the bank: its state, its output count, its block.
template <class F>
struct FilterOps;

template <>
struct FilterOps<orv::FirFilter> {
    static std::size_t stateSize(const orv::FirFilter& f) { return f.history_size(); }
    static void state(const orv::FirFilter& f, float* out) {
        f.history(orv::Span<float>(out, f.history_size()));
    }
    static void setState(orv::FirFilter& f, const float* v) {
        f.set_history(orv::Span<const float>(v, f.history_size()));
    }
    static std::size_t outputs(const orv::FirFilter&, std::size_t n) { return n; }
    static void process(orv::FirFilter& f, const float* in, std::size_t n, float* out) {
        f.process(orv::Span<const float>(in, n), orv::Span<float>(out, n));
    }
};

template <>
struct FilterOps<orv::MultirateFirFilter> {
    static std::size_t stateSize(const orv::MultirateFirFilter& f) { return f.history_size(); }
    static void state(const orv::MultirateFirFilter& f, float* out) {
        f.history(orv::Span<float>(out, f.history_size()));
    }
    static void setState(orv::MultirateFirFilter& f, const float* v) {
        f.set_history(orv::Span<const float>(v, f.history_size()));
    }
    static std::size_t outputs(const orv::MultirateFirFilter& f, std::size_t n) {
        return n / static_cast<std::size_t>(f.down()) * static_cast<std::size_t>(f.up());
    }
    static void process(orv::MultirateFirFilter& f, const float* in, std::size_t n, float* out) {
        f.process(orv::Span<const float>(in, n), orv::Span<float>(out, outputs(f, n)));
    }
};

template <>
struct FilterOps<orv::IirFilter> {
    static std::size_t stateSize(const orv::IirFilter& f) { return f.state_size(); }
    static void state(const orv::IirFilter& f, float* out) {
        const std::vector<float> s = f.state();
        std::copy(s.begin(), s.end(), out);
    }
    static void setState(orv::IirFilter& f, const float* v) {
        f.set_state(orv::Span<const float>(v, f.state_size()));
    }
    static std::size_t outputs(const orv::IirFilter&, std::size_t n) { return n; }
    static void process(orv::IirFilter& f, const float* in, std::size_t n, float* out) {
        f.process(orv::Span<const float>(in, n), orv::Span<float>(out, n));
    }
};

inline std::size_t countOf(const Shape& s) {
    std::size_t n = 1;
    for (const py::ssize_t d : s)
        n *= static_cast<std::size_t>(d);
    return n;
}

// channels= at construction: None, an int or a shape.
inline std::optional<Shape> channelsArg(py::handle obj) {
    if (obj.is_none()) return std::nullopt;
    Shape s;
    if (py::isinstance<py::tuple>(obj) || py::isinstance<py::list>(obj)) {
        for (py::handle d : obj)
            s.push_back(static_cast<py::ssize_t>(intArg(d, "channels", 0, 1 << 30)));
    } else {
        s.push_back(static_cast<py::ssize_t>(intArg(obj, "channels", 0, 1 << 30)));
    }
    return s;
}

// dtype= at construction: None (the first block decides), float32 or complex64.
inline std::optional<bool> kindArg(py::handle dtype) {
    if (dtype.is_none()) return std::nullopt;
    py::dtype d = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype));
    if (d.equal(py::dtype::of<float>())) return false;
    if (d.equal(py::dtype::of<cf>())) return true;
    throw py::type_error("dtype must be None, float32 or complex64, not " +
                         std::string(py::str(d)));
}

template <class F>
class Bank : public Alive {
  public:
    using Ops = FilterOps<F>;

    Bank(F proto, std::size_t period, std::optional<Shape> lead, std::optional<bool> complex)
        : proto_(std::move(proto)), period_(period) {
        if (lead) lead_ = *lead;
        leadFixed_ = lead.has_value();
        if (complex) parts_ = *complex ? 2 : 1;
        kindFixed_ = complex.has_value();
        filters_.assign(countOf(lead_) * parts_, proto_);
        pending_.assign(filters_.size() * period_, 0.0f);
    }
    // Called with the GIL held; another thread may be filtering through o without it.
    Bank(const Bank& o) : Alive(o), proto_(o.proto_) {
        o.checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(o.lock_);
        copyFields(o);
    }
    // Takes o's filters (a restored state) in place of this one's.
    void assign(Bank&& o) {
        checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        proto_ = o.proto_;
        copyFields(o);
    }

    // The lock, waited for without the GIL and held with it: no thread waits for this lock
    // while holding the GIL, so the holder may take the GIL back.
    std::unique_lock<std::mutex> hold() {
        checkAlive();
        py::gil_scoped_release nogil;
        return std::unique_lock<std::mutex>(lock_);
    }

    // fn(*this) under the lock, without the GIL.
    template <class Fn>
    decltype(auto) run(Fn&& fn) {
        checkAlive();
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(lock_);
        return fn(*this);
    }

    // Under the lock -------------------------------------------------------------------------
    const F& proto() const { return proto_; }
    const Shape& lead() const { return lead_; }
    bool complex() const { return parts_ == 2; }
    bool kindFixed() const { return kindFixed_; }
    bool leadFixed() const { return leadFixed_; }
    std::size_t period() const { return period_; }
    std::size_t pendingCount() const { return npending_; }
    std::size_t stateSize() const { return Ops::stateSize(proto_); }

    void reset() {
        for (F& f : filters_)
            f = proto_;
        npending_ = 0;
    }

    // Makes the bank take blocks of channels `lead` and of the given kind: fixes what is not
    // fixed yet (fixKind: a block, which fixes a real kind too), refuses what contradicts it.
    void admit(const Shape& lead, bool complex, bool fixKind, const char* what) {
        if (!leadFixed_) {
            lead_ = lead;
            leadFixed_ = true;
            filters_.assign(countOf(lead_) * parts_, proto_);
            pending_.assign(filters_.size() * period_, 0.0f);
            npending_ = 0;
        } else if (lead != lead_) {
            throw py::value_error(std::string(what) + " has channels " + shapeText(lead) +
                                  "; the filter's channels are " + shapeText(lead_) +
                                  " (fixed by its first block, its state or channels=)");
        }
        if (complex && parts_ == 1) {
            if (kindFixed_)
                throw py::type_error(std::string(what) +
                                     " is complex; the filter takes float32 signals (fixed by "
                                     "its first block or dtype=); make one with "
                                     "dtype=numpy.complex64 for complex signals");
            // The state so far is the real part; the imaginary part starts at rest.
            std::vector<F> both;
            std::vector<float> pending(filters_.size() * 2 * period_, 0.0f);
            for (std::size_t c = 0; c < filters_.size(); ++c) {
                both.push_back(filters_[c]);
                both.push_back(proto_);
                std::copy_n(&pending_[c * period_], period_, &pending[2 * c * period_]);
            }
            filters_ = std::move(both);
            pending_ = std::move(pending);
            parts_ = 2;
        }
        if (fixKind) kindFixed_ = true;
    }

    // IIR only: the complex kernel runs two real signals at once, to the bits of running each
    // alone (1.4 times the speed of two real runs on AVX2), so a bank given this runs the two
    // parts of a complex channel, and real channels two by two, through it.
    void setPairKernel(std::function<orv::ComplexIirFilter()> make) { pairs_ = std::move(make); }

    // The kind of a bank whose channels are not fixed yet (its one channel at rest).
    void setKind(bool complex, bool fixed) {
        parts_ = complex ? 2 : 1;
        kindFixed_ = fixed;
        filters_.assign(countOf(lead_) * parts_, proto_);
        pending_.assign(filters_.size() * period_, 0.0f);
        npending_ = 0;
    }

    // Outputs of the next block of n inputs per channel.
    std::size_t outputs(std::size_t n) const {
        return Ops::outputs(proto_, (npending_ + n) / period_ * period_);
    }

    // One block: rows of n values per channel (real, or complex for a complex bank), each
    // channel's outputs to `out` (outputs(n) per row). Without the GIL.
    template <class T>
    void process(const T* in, std::size_t n, T* out, int workers) {
        if constexpr (std::is_same_v<F, orv::IirFilter>) {
            if (pairs_ && n != 0) {
                processPairs(in, n, out, workers);
                return;
            }
        }
        constexpr bool kComplex = std::is_same_v<T, cf>;
        const std::size_t total = npending_ + n, used = total / period_ * period_;
        const std::size_t outN = Ops::outputs(proto_, used), left = total - used;
        const std::size_t channels = filters_.size() / parts_;
        inPieces(channels, workers, [&](std::size_t begin, std::size_t end) {
            std::vector<float> src(total), dst(outN);
            for (std::size_t c = begin; c < end; ++c) {
                const T* row = in + c * n;
                for (std::size_t p = 0; p < static_cast<std::size_t>(parts_); ++p) {
                    F& f = filters_[c * parts_ + p];
                    float* pend = &pending_[(c * parts_ + p) * period_];
                    const bool direct = !kComplex && npending_ == 0 && left == 0;
                    if (direct) {
                        // Real rows that fill whole periods run from the block to the result.
                        if (outN || n)
                            Ops::process(f, reinterpret_cast<const float*>(row), n,
                                         reinterpret_cast<float*>(out + c * outN));
                        continue;
                    }
                    std::copy_n(pend, npending_, src.data());
                    for (std::size_t i = 0; i < n; ++i)
                        src[npending_ + i] = part(row[i], p);
                    if (used) Ops::process(f, src.data(), used, dst.data());
                    std::copy_n(src.data() + used, left, pend);
                    T* o = out + c * outN;
                    for (std::size_t i = 0; i < outN; ++i)
                        setPart(o[i], p, dst[i]);
                }
            }
        });
        npending_ = left;
    }

    // The state of every channel, [channel][part][stateSize()] floats.
    std::vector<float> states() const {
        const std::size_t k = stateSize();
        std::vector<float> v(filters_.size() * k);
        for (std::size_t i = 0; i < filters_.size(); ++i)
            Ops::state(filters_[i], v.data() + i * k);
        return v;
    }
    void setStates(const std::vector<float>& v) {
        const std::size_t k = stateSize();
        for (std::size_t i = 0; i < filters_.size(); ++i)
            Ops::setState(filters_[i], v.data() + i * k);
    }
    // The inputs of the incomplete period, [channel][part][pendingCount()] floats.
    std::vector<float> pending() const {
        std::vector<float> v;
        for (std::size_t i = 0; i < filters_.size(); ++i)
            v.insert(v.end(), &pending_[i * period_], &pending_[i * period_] + npending_);
        return v;
    }
    void setPending(const std::vector<float>& v, std::size_t count) {
        npending_ = count;
        for (std::size_t i = 0; i < filters_.size(); ++i)
            std::copy_n(v.data() + i * count, count, &pending_[i * period_]);
    }

  private:
    // The pair path (period 1, so nothing is pending): filters i and i + 1 (the parts of one
    // complex channel, or two real channels) as the real and imaginary parts of one signal.
    template <class T>
    void processPairs(const T* in, std::size_t n, T* out, int workers) {
        constexpr bool kComplex = std::is_same_v<T, cf>;
        const std::size_t pairs = filters_.size() / 2, k = stateSize();
        inPieces(pairs + filters_.size() % 2, workers, [&](std::size_t begin, std::size_t end) {
            std::vector<cf> src(kComplex ? 0 : std::min(n, kPiece)), dst(src.size());
            std::vector<float> both(2 * k);
            for (std::size_t p = begin; p < end; ++p) {
                F& re = filters_[2 * p];
                if (p == pairs) {  // an odd real channel left over runs alone
                    const auto* row = reinterpret_cast<const float*>(in) + 2 * p * n;
                    Ops::process(re, row, n, reinterpret_cast<float*>(out) + 2 * p * n);
                    continue;
                }
                F& im = filters_[2 * p + 1];
                std::vector<float> a(k), b(k);
                Ops::state(re, a.data());
                Ops::state(im, b.data());
                for (std::size_t i = 0; i < k; ++i) {
                    both[2 * i] = a[i];
                    both[2 * i + 1] = b[i];
                }
                orv::ComplexIirFilter pair = pairs_();
                pair.set_state(orv::Span<const float>(both.data(), both.size()));
                if constexpr (kComplex) {
                    pair.process(orv::Span<const cf>(in + p * n, n), orv::Span<cf>(out + p * n, n));
                } else {
                    // Through a buffer that stays in cache, in even pieces: the kernel steps two
                    // samples at a time, so an even cut leaves every bit where it was.
                    const float* x0 = in + 2 * p * n;
                    const float* x1 = x0 + n;
                    float* y0 = out + 2 * p * n;
                    float* y1 = y0 + n;
                    for (std::size_t at = 0; at < n; at += kPiece) {
                        const std::size_t len = std::min(kPiece, n - at);
                        for (std::size_t i = 0; i < len; ++i)
                            src[i] = cf(x0[at + i], x1[at + i]);
                        pair.process(orv::Span<const cf>(src.data(), len),
                                     orv::Span<cf>(dst.data(), len));
                        for (std::size_t i = 0; i < len; ++i) {
                            y0[at + i] = dst[i].real();
                            y1[at + i] = dst[i].imag();
                        }
                    }
                }
                pair.state(orv::Span<float>(both.data(), both.size()));
                std::vector<float> sa(k), sb(k);
                for (std::size_t i = 0; i < k; ++i) {
                    sa[i] = both[2 * i];
                    sb[i] = both[2 * i + 1];
                }
                Ops::setState(re, sa.data());
                Ops::setState(im, sb.data());
            }
        });
    }

    static float part(float v, std::size_t) { return v; }
    static float part(cf v, std::size_t p) { return p ? v.imag() : v.real(); }
    static void setPart(float& o, std::size_t, float v) { o = v; }
    static void setPart(cf& o, std::size_t p, float v) {
        if (p)
            o.imag(v);
        else
            o.real(v);
    }
    void copyFields(const Bank& o) {
        pairs_ = o.pairs_;
        period_ = o.period_;
        lead_ = o.lead_;
        leadFixed_ = o.leadFixed_;
        parts_ = o.parts_;
        kindFixed_ = o.kindFixed_;
        filters_ = o.filters_;
        pending_ = o.pending_;
        npending_ = o.npending_;
    }

    mutable std::mutex lock_;
    std::function<orv::ComplexIirFilter()> pairs_;  // see setPairKernel
    static constexpr std::size_t kPiece = 4096;     // samples of a pair per pass, even
    F proto_;                                       // the filter at rest, each channel's start
    std::size_t period_ = 1;
    Shape lead_;
    bool leadFixed_ = false;
    int parts_ = 1;
    bool kindFixed_ = false;
    std::vector<F> filters_;      // channel-major, parts_ per channel
    std::vector<float> pending_;  // period_ floats per filter, npending_ of them in use
    std::size_t npending_ = 0;
};

// Python's side of a bank's block: x with the axis last, checked and converted; the result with
// the axis put back. The bank stays locked from admitting the block to its last output.
template <class F>
py::array processBlock(Bank<F>& bank, py::handle x, py::handle axisObj, py::handle out,
                       py::handle workersObj) {
    const int workers = workersArg(workersObj);
    py::array any = py::array::ensure(x);
    if (!any) any = realInput(x, "x");
    if (any.ndim() < 1) throw py::value_error("x must have at least one dimension");
    const int ndim = static_cast<int>(any.ndim());
    const int axis = axisArg(axisObj, ndim, "x");
    const bool complexIn = any.dtype().kind() == 'c';
    py::array moved = moveAxis(any, axis, ndim - 1);
    Shape lead = shapeOf(moved);
    const auto n = static_cast<std::size_t>(lead.back());
    lead.pop_back();
    if (!complexIn) realInput(moved, "x");  // the array rule's refusals before any change

    auto guard = bank.hold();
    bank.admit(lead, complexIn, true, "x");
    auto go = [&](auto in) -> py::array {
        using T = typename decltype(in)::value_type;
        Shape shape = lead;
        shape.push_back(static_cast<py::ssize_t>(bank.outputs(n)));
        py::array_t<T, py::array::c_style> res;
        if (axis == ndim - 1) {
            res = output<T>(out, shape, "out");
        } else {
            Shape final = shape;
            final.pop_back();
            final.insert(final.begin() + axis, shape.back());
            if (!out.is_none()) output<T>(out, final, "out");
            res = newArray<T>(shape);
        }
        in = apartFrom(in, res, false);
        {
            py::gil_scoped_release nogil;
            // A new result's pages are first touched here, by one thread (see touchPages).
            if (workers > 1 && out.is_none()) touchPages(res.mutable_data(), bytes(res));
            bank.process(in.data(), n, res.mutable_data(), workers);
        }
        py::array back = moveAxis(res, ndim - 1, axis);
        if (out.is_none() || out.ptr() == res.ptr()) return back;
        copyInto(py::reinterpret_borrow<py::array>(out), back);
        return py::reinterpret_borrow<py::array>(out);
    };
    // A complex bank takes real blocks too (their imaginary parts are zero).
    if (bank.complex()) return go(complexInput(moved, "x"));
    return go(realInput(moved, "x"));
}

// Per-channel values (a state) as an array: shape (*lead, *suffix), complex64 for a complex
// bank. flat: [channel][part][count(suffix)] floats.
inline py::array channelArray(const Shape& lead, bool complex, const Shape& suffix,
                              const std::vector<float>& flat) {
    Shape shape = lead;
    shape.insert(shape.end(), suffix.begin(), suffix.end());
    const std::size_t k = countOf(suffix), channels = countOf(lead);
    if (!complex) {
        RealArray a(shape);
        std::copy_n(flat.data(), channels * k, a.mutable_data());
        return a;
    }
    ComplexArray a(shape);
    cf* o = a.mutable_data();
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < k; ++i)
            o[c * k + i] = cf(flat[(2 * c) * k + i], flat[(2 * c + 1) * k + i]);
    return a;
}

// An assigned per-channel state: shape (*channels, *suffix), real or complex; admits its
// channels (and its kind when complex) to the bank, held by the caller, and returns
// [channel][part][count(suffix)] floats for it.
template <class F>
std::vector<float> channelValues(Bank<F>& bank, py::handle obj, const Shape& suffix,
                                 const char* name) {
    py::array any = py::array::ensure(obj);
    const bool complex = any && any.dtype().kind() == 'c';
    py::array a = complex ? py::array(complexInput(obj, name)) : py::array(realInput(obj, name));
    const Shape shape = shapeOf(a);
    const bool fits = shape.size() >= suffix.size() &&
                      std::equal(suffix.begin(), suffix.end(), shape.end() - suffix.size());
    if (!fits) {
        Shape want = bank.lead();
        want.insert(want.end(), suffix.begin(), suffix.end());
        throw py::value_error(std::string(name) + " must have shape " + shapeText(want) + ", got " +
                              shapeText(shape));
    }
    const Shape lead(shape.begin(), shape.end() - static_cast<std::ptrdiff_t>(suffix.size()));
    bank.admit(lead, complex, false, name);
    const std::size_t k = countOf(suffix), channels = countOf(lead);
    const std::size_t parts = bank.complex() ? 2 : 1;
    std::vector<float> flat(channels * parts * k, 0.0f);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < k; ++i) {
            if (complex) {
                const cf v = ComplexArray(a).data()[c * k + i];
                flat[(c * parts) * k + i] = v.real();
                flat[(c * parts + 1) * k + i] = v.imag();
            } else {
                flat[(c * parts) * k + i] = RealArray(a).data()[c * k + i];
            }
        }
    return flat;
}

// What pickles carry of a bank besides its coefficients.
template <class F>
py::tuple bankState(Bank<F>& bank) {
    auto guard = bank.hold();
    py::object lead = py::none();
    if (bank.leadFixed()) {
        py::list l;
        for (const py::ssize_t d : bank.lead())
            l.append(d);
        lead = py::tuple(l);
    }
    return py::make_tuple(lead, bank.complex(), bank.kindFixed(), floats(bank.states()),
                          bank.pendingCount(), floats(bank.pending()));
}

// Loads a bankState tuple (items from `at` of s) into a fresh bank.
template <class F>
void loadBankState(Bank<F>& bank, const py::tuple& s, std::size_t at, const char* type) {
    auto guard = bank.hold();
    const py::object leadObj = s[at];
    const bool complex = s[at + 1].cast<bool>(), kindFixed = s[at + 2].cast<bool>();
    Shape lead;
    if (!leadObj.is_none()) {
        for (py::handle d : leadObj)
            lead.push_back(static_cast<py::ssize_t>(intArg(d, "channels", 0, 1 << 30)));
        bank.admit(lead, complex, kindFixed, "state");
    } else {
        bank.setKind(complex, kindFixed);
    }
    RealArray states = oneDimensional(realInput(s[at + 3], "state"), "state");
    RealArray pending = oneDimensional(realInput(s[at + 5], "pending"), "pending");
    const auto count = static_cast<std::size_t>(intArg(s[at + 4], "pending", 0, 1 << 30));
    const std::size_t filters = countOf(bank.lead()) * (bank.complex() ? 2 : 1);
    if (static_cast<std::size_t>(states.size()) != filters * bank.stateSize() ||
        count >= bank.period() || static_cast<std::size_t>(pending.size()) != filters * count)
        badState(type);
    bank.setStates(values(states));
    bank.setPending(values(pending), count);
}

// ", channels=(2, 3), dtype=complex64" for a repr: what is fixed of a bank's channels and kind.
template <class F>
std::string bankRepr(Bank<F>& bank) {
    auto guard = bank.hold();
    std::string r;
    if (bank.leadFixed()) r += ", channels=" + shapeText(bank.lead());
    if (bank.complex())
        r += ", dtype=complex64";
    else if (bank.kindFixed())
        r += ", dtype=float32";
    return r;
}

// The channels and dtype properties of a bank's class (B: the bank or a type over it).
template <class B>
void bindChannels(py::class_<B>& cls) {
    cls.def_property_readonly(
           "channels",
           [](B& self) -> py::object {
               auto guard = self.hold();
               if (!self.leadFixed()) return py::none();
               py::list l;
               for (const py::ssize_t d : self.lead())
                   l.append(d);
               return py::tuple(l);
           },
           "The channels' shape (() for one signal), or None until the first block fixes it.")
        .def_property_readonly(
            "dtype",
            [](B& self) -> py::object {
                auto guard = self.hold();
                if (self.complex()) return py::dtype::of<cf>();
                if (self.kindFixed()) return py::dtype::of<float>();
                return py::none();
            },
            "numpy.float32 or numpy.complex64: the signals the filter runs; None until its first "
            "block (or dtype=) decides.");
}

// What FirFilter and FastFirFilter share: process over channels, reset, taps, history, copies,
// channels and dtype (F: a single-rate FIR with taps(), num_taps() and history_size()).
inline const char* const kFirProcessDoc = R"(process(self, x, axis=-1, *, out=None, workers=None)
--

Filter the next block. x: array of real or complex numbers, any shape with at least one
dimension (converted to float32 or complex64); the filter runs along `axis`, every other index
is a channel with its own history (the channels are fixed by the first block). A complex x
makes the filter complex (unless made with dtype=float32): its real and imaginary parts go
through the taps on their own.
out: array of the result's dtype and shape, C-contiguous; never x.
workers: threads for the channels (as scipy.fft's); the bits do not depend on it.
Returns float32 (complex64 for a complex filter), x's shape with the outputs along the axis.)";

template <class F>
void bindFirCommon(py::class_<Bank<F>>& cls) {
    using B = Bank<F>;
    using py::arg;
    cls.def(
           "process",
           [](B& self, py::handle x, py::handle axis, py::handle out, py::handle workers) {
               return processBlock(self, x, axis, out, workers);
           },
           arg("x"), arg("axis") = -1, py::kw_only(), arg("out") = py::none(),
           arg("workers") = py::none(), kFirProcessDoc)
        .def(
            "reset", [](B& self) { self.run([](B& b) { b.reset(); }); },
            "reset(self)\n--\n\nForget the history (and the inputs of an incomplete period): the "
            "next "
            "block starts from silence. The channels and the kind stay.")
        .def_property_readonly(
            "taps", [](B& self) { return floats(self.run([](B& b) { return b.proto().taps(); })); },
            "The taps, float32, shape (num_taps,) (a copy).")
        .def_property_readonly(
            "num_taps", [](B& self) { return self.run([](B& b) { return b.proto().num_taps(); }); },
            "The number of taps.")
        .def_property_readonly(
            "history_size",
            [](B& self) { return self.run([](B& b) { return b.proto().history_size(); }); },
            "Inputs in the history of each channel.")
        .def_property(
            "history",
            [](B& self) {
                auto guard = self.hold();
                const Shape suffix{static_cast<py::ssize_t>(self.stateSize())};
                return channelArray(self.lead(), self.complex(), suffix, self.states());
            },
            [](B& self, py::handle past) {
                auto guard = self.hold();
                const Shape suffix{static_cast<py::ssize_t>(self.stateSize())};
                std::vector<float> v = channelValues(self, past, suffix, "history");
                self.setStates(v);
                self.setPending(std::vector<float>(v.size(), 0.0f), 0);
            },
            R"(The last history_size inputs of each channel, oldest first: shape
(*channels, history_size), float32 (complex64 for a complex filter) (a copy). Assign one of
that shape to load it (it also fixes the channels, and a complex one makes the filter complex).)")
        .def("__copy__", [](B& self) { return std::make_unique<B>(self); })
        .def("__deepcopy__", [](B& self, py::handle) { return std::make_unique<B>(self); });
    bindChannels(cls);
}

}  // namespace orvpy
