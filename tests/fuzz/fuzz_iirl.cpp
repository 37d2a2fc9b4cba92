// Low-level IIR records, set up by the library or written by the host, real and complex
// signals: outputs and delay line against the step model bit for bit, refusals leave records
// and arrays as they were.
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "iir/iir.hpp"
#include "iir_reference.hpp"
#include "orv.h"

namespace {

using orv::fuzz::Guarded;
using orv::fuzz::Input;
using orv::fuzz::sameBytes;
using orv::fuzz::sameFloat;

struct Records {
    IirlTapState tap;
    IirlDlyState dly;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const bool biquad = in.flag(), complex = in.flag(), hostWritten = in.flag();
    const bool wild = in.byte() < 24;
    const int count = biquad ? in.range(wild ? -1 : 1, 8) : in.range(wild ? -1 : 0, 12);
    const std::size_t tapsLen =
        count < 0 ? 1 : static_cast<std::size_t>(biquad ? 6 * count : 2 * count + 2);
    std::vector<float> taps(tapsLen == 0 ? 1 : tapsLen);
    for (float& t : taps)
        t = in.unit(2.0f);

    Records r{};
    if (hostWritten) {
        // The normalised layout written by the host itself; a wild record has a form or an
        // order the library must refuse.
        r.tap.order = biquad ? 2 * count : count;
        r.tap.taps = taps.data();
        r.tap.iirType = IirTypeArray;
        r.tap.iirForm = biquad ? IirFormBiquad : IirFormDirect;
        if (wild && in.flag()) r.tap.iirForm = in.range(-2, 5);
        if (wild && in.flag()) r.tap.taps = nullptr;
    } else {
        const int32_t iirType = wild ? in.range(-1, 3) : in.range(0, 1);
        float* hostVar = taps.data();
        float* arg = iirType == IirTypeHandOver ? reinterpret_cast<float*>(&hostVar) : taps.data();
        if (wild && in.byte() < 32) arg = nullptr;
        const std::vector<float> host = taps;
        const Records before = r;
        orv::fuzz::beforeCall();
        if (biquad)
            orvsIirlInitBq(iirType, arg, count, &r.tap);
        else
            orvsIirlInit(iirType, arg, count, &r.tap);
        const bool argsBad =
            !arg || (biquad ? count <= 0 : count < 0) || iirType < 0 || iirType > IirTypeHandOver;
        if (argsBad) {
            FUZZ_CHECK(orv::fuzz::reportCount() == 1);
            FUZZ_CHECK(sameBytes(r, before) && taps == host && hostVar == taps.data());
            return 0;
        }
        if (iirType == IirTypeHandOver) FUZZ_CHECK(hostVar == nullptr);
        if (orv::fuzz::reportCount() != 0) return 0;  // a zero leading coefficient
    }

    const bool recordOk =
        r.tap.taps && r.tap.order >= 0 && r.tap.iirForm >= 0 && r.tap.iirForm <= 3;
    const std::size_t ch = complex ? 2 : 1;
    const std::size_t order = r.tap.order > 0 ? static_cast<std::size_t>(r.tap.order) : 0;
    Guarded<float> dly(ch * order);
    for (std::size_t k = 0; k < ch * order; ++k)
        dly[k] = 7.0f;  // must be cleared
    Records before = r;
    auto dlyBefore = dly.snapshot();
    orv::fuzz::beforeCall();
    if (complex)
        orv::orvcIirlInitDlyl(&r.tap, reinterpret_cast<ComplexFloat*>(dly.data()), &r.dly);
    else
        orvsIirlInitDlyl(&r.tap, dly.data(), &r.dly);
    FUZZ_CHECK(dly.guardIntact());
    if (!recordOk) {  // each fault of the record is reported
        FUZZ_CHECK(orv::fuzz::reportCount() >= 1);
        FUZZ_CHECK(sameBytes(r, before) && dly.snapshot() == dlyBefore);
        return 0;
    }
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    for (std::size_t k = 0; k < ch * order; ++k)
        FUZZ_CHECK(orv::fuzz::bitsOf(dly[k]) == 0);

    const bool modelBiquad = r.tap.iirForm == IirFormBiquad;
    std::vector<orv::test::StepModel> models;
    for (std::size_t c = 0; c < ch; ++c)
        models.emplace_back(r.tap.taps, r.tap.order, modelBiquad, true, c == 1);

    for (int call = 0; call < 8 && in.left() > 0; ++call) {
        const int32_t numIters = in.range(-1, 100);
        const std::size_t n = numIters > 0 ? static_cast<std::size_t>(numIters) : 0;
        std::vector<float> x(ch * n);
        for (float& v : x)
            v = in.unit(4.0f);
        Guarded<float> y(ch * n);
        before = r;
        dlyBefore = dly.snapshot();
        const auto yBefore = y.snapshot();
        orv::fuzz::beforeCall();
        if (complex)
            orv::orvcsbIirl(&r.tap, &r.dly,
                            reinterpret_cast<const ComplexFloat*>(orv::fuzz::arrayOf(x)),
                            reinterpret_cast<ComplexFloat*>(y.data()), numIters);
        else
            orvsbIirl(&r.tap, &r.dly, orv::fuzz::arrayOf(x), y.data(), numIters);
        FUZZ_CHECK(y.guardIntact() && dly.guardIntact());
        if (numIters < 0) {
            FUZZ_CHECK(orv::fuzz::reportCount() == 1);
            FUZZ_CHECK(sameBytes(r, before) && dly.snapshot() == dlyBefore &&
                       y.snapshot() == yBefore);
            continue;
        }
        FUZZ_CHECK(orv::fuzz::reportCount() == 0);
        for (std::size_t c = 0; c < ch; ++c) {
            std::vector<double> xc(n);
            for (std::size_t i = 0; i < n; ++i)
                xc[i] = x[i * ch + c];
            const std::vector<double> want = models[c].run(xc);
            for (std::size_t i = 0; i < n; ++i)
                FUZZ_CHECK(sameFloat(y[i * ch + c], static_cast<float>(want[i])));
            for (std::size_t k = 0; k < order; ++k)
                FUZZ_CHECK(sameFloat(dly[k * ch + c], static_cast<float>(models[c].state()[k])));
        }
    }
    return 0;
}
