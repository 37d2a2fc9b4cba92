// The C++ interface driven through random sequences of construction, blocks of random lengths,
// copies, moves, state()/set_state, history and resets on a few filters at once, for the real
// and complex IIR filters, the FIR filter and the down-sampler. Each object has a model: IIR
// filters a pair of low-level records of the C interface on their own copy of the coefficients
// (bits must agree), FIR the definition in double (within the rounding of the library's sum;
// the history exactly), the down-sampler the index arithmetic. A call that throws must change
// nothing: not the object's state, not the output block.
#include <complex>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_support.hpp"
#include "iir/iir.hpp"
#include "orv.hpp"

namespace {

using orv::fuzz::Input;
using orv::fuzz::sameBytes;
using orv::fuzz::sameFloat;

// Coefficients from the input: a direct form in [b0..bN, a0..aN] or sections in scipy's sos
// layout; a zero leading coefficient now and then, which construction must refuse.
std::vector<float> coefficients(Input& in, bool biquad, int count) {
    std::vector<float> t(biquad ? 6 * count : 2 * count + 2);
    for (float& v : t)
        v = in.unit(2.0f);
    const bool keepZeros = in.byte() < 16;
    auto lead = [&](float& v) {
        if (v == 0.0f && !keepZeros) v = 1.0f;
    };
    if (biquad) {
        for (int q = 0; q < count; ++q) {
            lead(t[6 * q]);
            lead(t[6 * q + 3]);
        }
    } else {
        lead(t[count + 1]);
    }
    return t;
}

// An IIR filter of either signal kind and its model.
struct Iir {
    bool complex = false, biquad = false;
    int count = 0;
    std::vector<float> host;  // the coefficients as given
    std::optional<orv::IirFilter> real;
    std::optional<orv::ComplexIirFilter> cplx;
    // The model: low-level records on a copy of the coefficients.
    std::vector<float> taps, dly;
    IirlTapState tap{};
    IirlDlyState dlySt{};
    bool moved = false;  // moved from: only assignment and destruction are defined

    bool live() const { return (real || cplx) && !moved; }
    std::size_t stateSize() const {
        return static_cast<std::size_t>(tap.order) * (complex ? 2 : 1);
    }

    void setUpModel() {
        taps = host;
        if (biquad)
            orvsIirlInitBq(IirTypeArray, taps.data(), count, &tap);
        else
            orvsIirlInit(IirTypeArray, taps.data(), count, &tap);
        dly.assign(stateSize() + 1, 0.0f);
    }
    // The model's records, pointed at this copy's arrays (copies and moves copy the records).
    void attachModel() {
        tap.taps = taps.data();
        dlySt.dlyl = dly.data();
    }
    std::vector<float> state() const { return complex ? cplx->state() : real->state(); }
};

struct Fir {
    std::optional<orv::FirFilter> f;
    std::vector<float> taps;
    std::vector<double> past;  // every input so far after a zero history of taps - 1 values
};

struct Down {
    std::optional<orv::Downsampler> d;
    int factor = 1, phase0 = 0;
    long position = 0;  // samples seen since construction or reset
};

bool throwsError(auto&& f) {
    try {
        f();
    } catch (const orv::Error&) {
        return true;
    }
    return false;
}

void iirStep(Input& in, std::vector<Iir>& slots, orv::fuzz::Stream& values) {
    const std::size_t k = in.byte() % slots.size();
    Iir& s = slots[k];
    const int op = in.range(0, 6);
    if (op == 0 || (!s.real && !s.cplx)) {  // construct
        Iir fresh;
        fresh.complex = in.flag();
        fresh.biquad = in.flag();
        fresh.count = fresh.biquad ? in.range(1, 12) : in.range(0, 14);
        fresh.host = coefficients(in, fresh.biquad, fresh.count);
        const bool refused = throwsError([&] {
            if (fresh.complex)
                fresh.cplx.emplace(fresh.biquad ? orv::ComplexIirFilter::from_sos(fresh.host)
                                                : orv::ComplexIirFilter::from_taps(fresh.host));
            else
                fresh.real.emplace(fresh.biquad ? orv::IirFilter::from_sos(fresh.host)
                                                : orv::IirFilter::from_taps(fresh.host));
        });
        // Refused exactly when a leading coefficient is zero.
        bool zeroLead = false;
        if (fresh.biquad)
            for (int q = 0; q < fresh.count; ++q)
                zeroLead |= fresh.host[6 * q] == 0.0f || fresh.host[6 * q + 3] == 0.0f;
        else
            zeroLead = fresh.host[fresh.count + 1] == 0.0f;
        FUZZ_CHECK(refused == zeroLead);
        if (refused) return;
        fresh.setUpModel();
        s = std::move(fresh);
        return;
    }
    if (op == 1) {  // copy into another slot, or move
        Iir& t = slots[in.byte() % slots.size()];
        if (&t == &s) return;
        if (in.flag()) {
            t = s;  // the models copy with the objects
        } else {
            Iir moved = s;
            if (s.complex) {
                moved.cplx.emplace(std::move(*s.cplx));
            } else {
                moved.real.emplace(std::move(*s.real));
            }
            s.moved = true;
            t = std::move(moved);
        }
        return;
    }
    s.attachModel();
    if (s.moved) {  // a moved-from filter refuses to filter and may be assigned to
        std::vector<float> x(4, 1.0f), y(4, 7.0f);
        if (!s.complex) FUZZ_CHECK(throwsError([&] { s.real->process(x, y); }) && y[0] == 7.0f);
        return;
    }
    if (op == 2 || op == 3) {  // filter a block; now and then with mismatched sizes
        const std::size_t n = in.byte() < 16 ? 100 + in.byte() * 4u : in.byte() % 40;
        const std::size_t outN = in.byte() < 16 ? n + 1 : n;
        const std::size_t ch = s.complex ? 2 : 1;
        std::vector<float> x(ch * n), y(ch * outN, 7.0f);
        for (float& v : x)
            v = values.next(4.0f);
        const std::vector<float> stateBefore = s.state();
        const bool inPlace = op == 3 && outN == n;
        if (inPlace) y = x;
        const bool refused = throwsError([&] {
            const float* src = inPlace ? y.data() : x.data();
            if (s.complex)
                s.cplx->process(std::span(reinterpret_cast<const std::complex<float>*>(src), n),
                                std::span(reinterpret_cast<std::complex<float>*>(y.data()), outN));
            else
                s.real->process(std::span(src, n), std::span(y.data(), outN));
        });
        FUZZ_CHECK(refused == (outN != n));
        if (refused) {
            FUZZ_CHECK(sameBytes(s.state(), stateBefore));
            for (float v : y)
                FUZZ_CHECK(orv::fuzz::bitsOf(v) == orv::fuzz::bitsOf(7.0f));
            return;
        }
        if (n == 0) return;
        std::vector<float> want(ch * n);
        if (s.complex)
            orv::orvcsbIirl(&s.tap, &s.dlySt, reinterpret_cast<const ComplexFloat*>(x.data()),
                            reinterpret_cast<ComplexFloat*>(want.data()), static_cast<int32_t>(n));
        else
            orvsbIirl(&s.tap, &s.dlySt, x.data(), want.data(), static_cast<int32_t>(n));
        for (std::size_t i = 0; i < ch * n; ++i)
            FUZZ_CHECK(sameFloat(y[i], want[i]));
        const std::vector<float> st = s.state();
        for (std::size_t i = 0; i < st.size(); ++i)
            FUZZ_CHECK(sameFloat(st[i], s.dly[i]));
        return;
    }
    if (op == 4) {  // state from another slot or from the input, of the right size or not
        const Iir& from = slots[in.byte() % slots.size()];
        std::vector<float> v = from.live() ? from.state() : s.state();
        if (in.flag())
            for (float& e : v)
                e = values.next(4.0f);
        const std::vector<float> stateBefore = s.state();
        const bool refused = throwsError([&] {
            if (s.complex)
                s.cplx->set_state(v);
            else
                s.real->set_state(v);
        });
        FUZZ_CHECK(refused == (v.size() != s.stateSize()));
        if (refused) {
            FUZZ_CHECK(sameBytes(s.state(), stateBefore));
            return;
        }
        std::copy(v.begin(), v.end(), s.dly.begin());
        FUZZ_CHECK(sameBytes(s.state(), v));
        return;
    }
    // reset
    if (s.complex)
        s.cplx->reset();
    else
        s.real->reset();
    std::fill(s.dly.begin(), s.dly.end(), 0.0f);
    for (float e : s.state())
        FUZZ_CHECK(orv::fuzz::bitsOf(e) == 0);
}

void firStep(Input& in, std::vector<Fir>& slots, orv::fuzz::Stream& values) {
    Fir& s = slots[in.byte() % slots.size()];
    const int op = in.range(0, 4);
    if (op == 0 || !s.f) {
        Fir fresh;
        fresh.taps.resize(static_cast<std::size_t>(in.range(0, 100)));
        for (float& t : fresh.taps)
            t = in.unit();
        const bool refused = throwsError([&] { fresh.f.emplace(fresh.taps); });
        FUZZ_CHECK(refused == fresh.taps.empty());
        if (refused) return;
        fresh.past.assign(fresh.taps.size() - 1, 0.0);
        s = std::move(fresh);
        return;
    }
    const std::size_t hist = s.taps.size() - 1;
    if (op == 1) {  // copy or move into another slot
        Fir& t = slots[in.byte() % slots.size()];
        if (&t == &s) return;
        if (in.flag()) {
            t = s;
        } else {
            Fir moved{std::move(s.f), s.taps, s.past};
            s.f.reset();
            t = std::move(moved);
        }
        return;
    }
    if (op == 2) {  // a block
        const std::size_t n = in.byte() < 16 ? 100 + in.byte() * 4u : in.byte() % 40;
        const std::size_t outN = in.byte() < 16 ? n + 2 : n;
        std::vector<float> x(n), y(outN, 7.0f);
        for (float& v : x)
            v = values.next();
        const std::vector<float> histBefore = s.f->history();
        const bool refused = throwsError([&] { s.f->process(x, y); });
        FUZZ_CHECK(refused == (outN != n));
        if (refused) {
            FUZZ_CHECK(sameBytes(s.f->history(), histBefore));
            for (float v : y)
                FUZZ_CHECK(orv::fuzz::bitsOf(v) == orv::fuzz::bitsOf(7.0f));
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            s.past.push_back(x[i]);
            double acc = 0, mag = 0;
            for (std::size_t k = 0; k < s.taps.size(); ++k) {
                const double p = double{s.taps[k]} * s.past[s.past.size() - 1 - k];
                acc += p;
                mag += std::fabs(p);
            }
            if (!(mag < 3e38)) continue;  // no model for overflows, infinities and NaNs
            FUZZ_CHECK(std::fabs(y[i] - acc) <=
                       std::ldexp(std::fabs(acc), -24) + std::ldexp(mag, -44) + 0x1p-149);
        }
        s.past.erase(s.past.begin(), s.past.end() - static_cast<std::ptrdiff_t>(hist));
        const std::vector<float> h = s.f->history();
        FUZZ_CHECK(h.size() == hist);
        for (std::size_t i = 0; i < hist; ++i)
            FUZZ_CHECK(sameFloat(h[i], static_cast<float>(s.past[i])));
        return;
    }
    if (op == 3) {  // a history of the right length or not
        std::vector<float> past(in.byte() < 32 ? hist + 1 : hist);
        for (float& v : past)
            v = values.next();
        const std::vector<float> histBefore = s.f->history();
        const bool refused = throwsError([&] { s.f->set_history(past); });
        FUZZ_CHECK(refused == (past.size() != hist));
        if (refused) {
            FUZZ_CHECK(sameBytes(s.f->history(), histBefore));
            return;
        }
        s.past.assign(past.begin(), past.end());
        FUZZ_CHECK(sameBytes(s.f->history(), past));
        return;
    }
    s.f->reset();
    std::fill(s.past.begin(), s.past.end(), 0.0);
    for (float e : s.f->history())
        FUZZ_CHECK(orv::fuzz::bitsOf(e) == 0);
}

void downStep(Input& in, std::vector<Down>& slots, orv::fuzz::Stream& values) {
    Down& s = slots[in.byte() % slots.size()];
    const int op = in.range(0, 3);
    if (op == 0 || !s.d) {
        Down fresh;
        fresh.factor = in.range(-1, 12);
        fresh.phase0 = in.range(-1, 12);
        const bool refused = throwsError([&] { fresh.d.emplace(fresh.factor, fresh.phase0); });
        FUZZ_CHECK(refused ==
                   !(fresh.factor >= 1 && fresh.phase0 >= 0 && fresh.phase0 < fresh.factor));
        if (!refused) s = std::move(fresh);
        return;
    }
    if (op == 1) {
        Down& t = slots[in.byte() % slots.size()];
        if (&t != &s) t = s;
        return;
    }
    if (op == 2) {
        const std::size_t n = in.byte() % 200;
        const std::size_t room = s.d->output_size(n);
        const std::size_t outN = in.byte() < 16 && room > 0 ? room - 1 : room + in.byte() % 3;
        std::vector<float> x(n), y(outN, 7.0f);
        for (float& v : x)
            v = values.next();
        const int phaseBefore = s.d->phase();
        std::size_t got = 0;
        const bool refused = throwsError([&] { got = s.d->process(x, y); });
        FUZZ_CHECK(refused == (outN < room));
        if (refused) {
            FUZZ_CHECK(s.d->phase() == phaseBefore);
            for (float v : y)
                FUZZ_CHECK(orv::fuzz::bitsOf(v) == orv::fuzz::bitsOf(7.0f));
            return;
        }
        std::size_t m = 0;
        for (std::size_t j = 0; j < n; ++j, ++s.position)
            if (s.position >= s.phase0 && (s.position - s.phase0) % s.factor == 0) {
                FUZZ_CHECK(m < got && orv::fuzz::bitsOf(y[m]) == orv::fuzz::bitsOf(x[j]));
                ++m;
            }
        FUZZ_CHECK(m == got && got == room);
        return;
    }
    s.d->reset();
    s.position = 0;
    FUZZ_CHECK(s.d->phase() == s.phase0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    orv::fuzz::Stream values(in, in.byte() < 32);
    std::vector<Iir> iirs(3);
    std::vector<Fir> firs(2);
    std::vector<Down> downs(2);
    for (int step = 0; step < 24 && in.left() > 0; ++step) {
        switch (in.byte() % 3) {
            case 0:
                iirStep(in, iirs, values);
                break;
            case 1:
                firStep(in, firs, values);
                break;
            default:
                downStep(in, downs, values);
                break;
        }
    }
    return 0;
}
