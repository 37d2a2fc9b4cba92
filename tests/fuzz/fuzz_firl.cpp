// FIR records set up by the library or written by the host, single rate and multirate, short and
// long filters, filtered in blocks of any length from arrays starting anywhere a float may, in
// any floating-point environment: outputs against the filter's definition evaluated in double,
// refusals (a delay record used with another filter's tap record among them) leave the records
// and every array as they were.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "orv.h"

namespace {

using orv::fuzz::Guarded;
using orv::fuzz::Input;
using orv::fuzz::sameBytes;

// The whole input signal in time order, the loaded history first, and the up-sampled grid the
// outputs are read from: input j sits at interpPhase + j * U, output o at decimPhase + o * D.
struct Model {
    std::vector<float> taps;
    std::vector<double> sig;  // history, then every input so far
    long history = 0;
    long outputs = 0;
    bool nearest = true;

    // The outputs of the next block, and for each a bound on the rounding of the library's
    // double sum (the products of floats are exact in double).
    void block(const FirlTapState& t, const float* in, int32_t numIters, std::vector<double>& y,
               std::vector<double>& tol) {
        const bool multi = t.multiRate != 0;
        const long U = multi ? t.interpFactor : 1, D = multi ? t.decimFactor : 1;
        const long ip = multi ? t.interpPhase : 0, dp = multi ? t.decimPhase : 0;
        for (long s = 0; s < D * numIters; ++s)
            sig.push_back(in[s]);
        y.assign(static_cast<std::size_t>(U * numIters), 0.0);
        tol.assign(y.size(), 0.0);
        for (std::size_t i = 0; i < y.size(); ++i, ++outputs) {
            double acc = 0, mag = 0;
            for (long k = 0; k < static_cast<long>(taps.size()); ++k) {
                const long p = dp + outputs * D - k - ip;  // grid place relative to input 0
                if (p % U != 0) continue;
                const long j = p / U + history;  // index into sig
                if (p < -U * history || j < 0) continue;
                const double prod = double{taps[k]} * sig[static_cast<std::size_t>(j)];
                acc += prod;
                mag += std::fabs(prod);
            }
            y[i] = acc;
            // Half a unit of the final rounding (a whole one when rounding is directed).
            tol[i] =
                std::ldexp(std::fabs(acc), nearest ? -24 : -23) + std::ldexp(mag, -44) + 0x1p-149;
        }
    }
};

struct Records {
    FirlTapState tap;
    FirlDlyState dly;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const orv::fuzz::FpEnvScope env(in);
    const bool large = in.byte() < 32;
    const int32_t tapsLen = large ? in.range(80, 700) : in.range(1, 80);
    orv::fuzz::Stream stream(in, false);
    std::vector<float> taps(static_cast<std::size_t>(tapsLen));
    for (float& t : taps)
        t = large ? stream.next() : in.unit();

    Records r{};
    orv::fuzz::beforeCall();
    orvsFirlInit(taps.data(), tapsLen, &r.tap);
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    // The host may write the multirate fields itself, before the delay line is sized; wild
    // values must be refused.
    const bool multi = in.flag();
    const bool wild = in.byte() < 16;
    if (multi) {
        r.tap.multiRate = 1;
        r.tap.interpFactor = wild ? in.range(-3, 10) : in.range(1, 9);
        r.tap.decimFactor = wild ? in.range(-3, 10) : in.range(1, 9);
        r.tap.interpPhase = wild ? in.range(-2, 10) : in.range(0, r.tap.interpFactor - 1);
        r.tap.decimPhase = wild ? in.range(-2, 10) : in.range(0, r.tap.decimFactor - 1);
    }
    const bool factorsOk = !multi || (r.tap.interpFactor >= 1 && r.tap.decimFactor >= 1);
    const long U = multi ? r.tap.interpFactor : 1, D = multi ? r.tap.decimFactor : 1;
    // Sized as the header documents: tapsLen single rate, ceil(tapsLen / U) multirate.
    const std::size_t dlylLen =
        multi ? (factorsOk ? static_cast<std::size_t>((tapsLen + U - 1) / U) : 1)
              : static_cast<std::size_t>(tapsLen);
    Guarded<float> dlyl(dlylLen, in.byte() % 8);

    Records before = r;
    auto dlyBefore = dlyl.snapshot();
    orv::fuzz::beforeCall();
    orvsFirlInitDlyl(&r.tap, dlyl.data(), &r.dly);
    if (!factorsOk) {
        FUZZ_CHECK(orv::fuzz::reportCount() == 1);
        FUZZ_CHECK(sameBytes(r, before) && dlyl.snapshot() == dlyBefore);
        return 0;
    }
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    FUZZ_CHECK(r.dly.dlylLen == static_cast<int32_t>(dlylLen));

    Model model;
    model.taps = taps;
    model.nearest = env.nearest();
    const std::size_t histLen = multi ? dlylLen : dlylLen - 1;
    std::vector<float> history(histLen);
    for (float& h : history)
        h = large ? stream.next() : in.unit();
    const bool zeroHistory = in.flag();
    model.history = static_cast<long>(histLen);
    for (std::size_t i = 0; i < histLen; ++i)
        model.sig.push_back(zeroHistory ? 0.0 : history[i]);
    orv::fuzz::beforeCall();
    orvsFirlSetDlyl(&r.tap, zeroHistory ? nullptr : history.data(), &r.dly);
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    FUZZ_CHECK(dlyl.guardIntact());

    for (int call = 0; call < 6 && in.left() > 0; ++call) {
        // Long blocks of short filters, or short blocks of long ones: the model is quadratic.
        int32_t numIters = !large && in.byte() < 16 ? in.range(200, 2000) : in.range(-1, 200);
        // The host may move a phase between calls; out of range it must be refused.
        if (multi && in.byte() < 8) r.tap.decimPhase = in.range(-1, static_cast<int>(D));
        const bool phaseOk = !multi || (r.tap.interpPhase >= 0 && r.tap.interpPhase < U &&
                                        r.tap.decimPhase >= 0 && r.tap.decimPhase < D);
        const std::size_t nIn = numIters > 0 ? static_cast<std::size_t>(D * numIters) : 0;
        const std::size_t nOut = numIters > 0 ? static_cast<std::size_t>(U * numIters) : 0;
        Guarded<float> x(nIn, in.byte() % 8);
        for (std::size_t i = 0; i < nIn; ++i)
            x[i] = nIn > 200 ? stream.next() : in.unit();
        Guarded<float> y(nOut, in.byte() % 8);
        before = r;
        dlyBefore = dlyl.snapshot();
        const auto yBefore = y.snapshot();
        if (numIters > 0 && phaseOk && in.byte() < 12) {
            // The delay record with the tap record of a longer filter (the same rates): single
            // rate any other length, multirate a delay line too short for it, is refused and
            // changes nothing.
            const int32_t otherLen = tapsLen + static_cast<int32_t>(U) * (1 + in.byte() % 8);
            std::vector<float> otherTaps(static_cast<std::size_t>(otherLen), 0.5f);
            FirlTapState other{};
            orv::fuzz::beforeCall();
            orvsFirlInit(otherTaps.data(), otherLen, &other);
            other.multiRate = r.tap.multiRate;
            other.interpFactor = r.tap.interpFactor;
            other.decimFactor = r.tap.decimFactor;
            other.interpPhase = r.tap.interpPhase;
            other.decimPhase = r.tap.decimPhase;
            orv::fuzz::beforeCall();
            orvsbFirl(&other, &r.dly, x.data(), y.data(), numIters);
            FUZZ_CHECK(orv::fuzz::reportCount() == 1);
            FUZZ_CHECK(sameBytes(r, before) && dlyl.snapshot() == dlyBefore &&
                       y.snapshot() == yBefore);
        }
        orv::fuzz::beforeCall();
        orvsbFirl(&r.tap, &r.dly, x.data(), y.data(), numIters);
        FUZZ_CHECK(y.guardIntact() && dlyl.guardIntact() && x.guardIntact());
        if (numIters <= 0 || !phaseOk) {
            FUZZ_CHECK(orv::fuzz::reportCount() == 1);
            FUZZ_CHECK(sameBytes(r, before) && dlyl.snapshot() == dlyBefore &&
                       y.snapshot() == yBefore);
            if (!phaseOk) return 0;  // the model's grid no longer matches the host's record
            continue;
        }
        FUZZ_CHECK(orv::fuzz::reportCount() == 0);
        std::vector<double> want, tol;
        model.block(r.tap, x.data(), numIters, want, tol);
        for (std::size_t i = 0; i < nOut; ++i)
            FUZZ_CHECK(std::fabs(double{y[i]} - want[i]) <= tol[i]);
    }
    return 0;
}
