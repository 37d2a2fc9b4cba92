// Low-level IIR records, set up by the library or written by the host, real and complex
// signals, long cascades and high orders, values of every class, any floating-point environment
// (the model runs in it too), arrays starting anywhere a float may, and delay lines longer than
// the filter needs (set up for a higher order): outputs and delay line against the step model
// bit for bit, the same bits and floating-point flags as the portable kernels, the elements
// beyond the filter's order untouched, refusals leave records and arrays as they were.
#include <cfenv>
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

constexpr int kFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;

struct Records {
    IirlTapState tap;
    IirlDlyState dly;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const orv::fuzz::FpEnvScope env(in);
    const bool biquad = in.flag(), complex = in.flag(), hostWritten = in.flag();
    const bool wild = in.byte() < 24;
    const bool large = in.byte() < 32;  // beyond one group of eight sections or order 12
    const int count =
        biquad ? in.range(wild ? -1 : 1, large ? 24 : 8) : in.range(wild ? -1 : 0, large ? 20 : 12);
    const bool wildValues = in.byte() < 48;
    const std::size_t tapsLen =
        count < 0 ? 1 : static_cast<std::size_t>(biquad ? 6 * count : 2 * count + 2);
    std::vector<float> taps(tapsLen == 0 ? 1 : tapsLen);
    for (float& t : taps)
        t = wildValues ? in.wild(2.0f) : in.unit(2.0f);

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
            FUZZ_CHECK(sameBytes(r, before) && sameBytes(taps, host) && hostVar == taps.data());
            return 0;
        }
        if (iirType == IirTypeHandOver) FUZZ_CHECK(hostVar == nullptr);
        if (orv::fuzz::reportCount() != 0) return 0;  // a zero leading coefficient
    }

    const bool recordOk =
        r.tap.taps && r.tap.order >= 0 && r.tap.iirForm >= 0 && r.tap.iirForm <= 3;
    const std::size_t ch = complex ? 2 : 1;
    const std::size_t order = r.tap.order > 0 ? static_cast<std::size_t>(r.tap.order) : 0;
    // The delay line may have been set up for a filter of higher order: the elements beyond
    // this one's must stay as they are.
    const std::size_t spare = in.byte() < 32 ? 1 + in.byte() % 8 : 0;
    Guarded<float> dly(ch * (order + spare), in.byte() % 8);
    for (std::size_t k = 0; k < ch * order; ++k)
        dly[k] = 7.0f;  // must be cleared
    Records before = r;
    auto dlyBefore = dly.snapshot();
    IirlTapState setupTap = r.tap;
    if (spare && recordOk) setupTap.order += static_cast<int32_t>(spare);
    orv::fuzz::beforeCall();
    if (complex)
        orv::orvcIirlInitDlyl(&setupTap, reinterpret_cast<ComplexFloat*>(dly.data()), &r.dly);
    else
        orvsIirlInitDlyl(&setupTap, dly.data(), &r.dly);
    FUZZ_CHECK(dly.guardIntact());
    if (!recordOk) {  // each fault of the record is reported
        FUZZ_CHECK(orv::fuzz::reportCount() >= 1);
        FUZZ_CHECK(sameBytes(r, before) && dly.snapshot() == dlyBefore);
        return 0;
    }
    FUZZ_CHECK(orv::fuzz::reportCount() == 0);
    for (std::size_t k = 0; k < ch * (order + spare); ++k)
        FUZZ_CHECK(orv::fuzz::bitsOf(dly[k]) == 0);
    // A history of any values, which the model starts from as well.
    const bool history = in.byte() < 64;
    orv::fuzz::Stream values(in, wildValues);
    for (std::size_t k = 0; history && k < ch * (order + spare); ++k)
        dly[k] = values.next(4.0f);
    std::vector<float> spareValues(dly.data() + ch * order, dly.data() + ch * (order + spare));

    const bool modelBiquad = r.tap.iirForm == IirFormBiquad;
    std::vector<orv::test::StepModel> models;
    for (std::size_t c = 0; c < ch; ++c)
        models.emplace_back(r.tap.taps, r.tap.order, modelBiquad, true, c == 1);
    for (std::size_t c = 0; c < ch; ++c)
        for (std::size_t k = 0; k < order; ++k)
            models[c].state()[k] = dly[k * ch + c];

    for (int call = 0; call < 8 && in.left() > 0; ++call) {
        // Blocks longer than one chunk of a long cascade (256 pairs) now and then.
        const int32_t numIters = in.byte() < 16 ? in.range(100, 1500) : in.range(-1, 100);
        const std::size_t n = numIters > 0 ? static_cast<std::size_t>(numIters) : 0;
        Guarded<float> xs(ch * n, in.byte() % 8);
        std::vector<float> x(ch * n);
        for (std::size_t i = 0; i < ch * n; ++i)
            xs[i] = x[i] = values.next(4.0f);
        Guarded<float> y(ch * n, in.byte() % 8);
        before = r;
        dlyBefore = dly.snapshot();
        const auto yBefore = y.snapshot();
        auto filter = [&](const IirlDlyState* d, float* out) {
            orv::fuzz::beforeCall();
            if (complex)
                orv::orvcsbIirl(&r.tap, d, reinterpret_cast<const ComplexFloat*>(xs.data()),
                                reinterpret_cast<ComplexFloat*>(out), numIters);
            else
                orvsbIirl(&r.tap, d, xs.data(), out, numIters);
        };
        // The same call on the portable kernels, from a copy of the delay line: the same bits
        // and the same floating-point flags (a spurious one kills a host that traps on it).
        std::vector<float> portableDly(dly.data(), dly.data() + ch * (order + spare) + 1);
        std::vector<float> portableOut(ch * n + 1);
        const IirlDlyState portableSt{portableDly.data()};
        std::feclearexcept(FE_ALL_EXCEPT);
        filter(&r.dly, y.data());
        const int flags = std::fetestexcept(kFlags);
        FUZZ_CHECK(y.guardIntact() && dly.guardIntact() && xs.guardIntact());
        if (numIters >= 0 && orv::activeIsa() != orv::Isa::Scalar) {
            const orv::Isa isa = orv::activeIsa();
            orv::forceIsa(orv::Isa::Scalar);
            std::feclearexcept(FE_ALL_EXCEPT);
            filter(&portableSt, portableOut.data());
            FUZZ_CHECK(std::fetestexcept(kFlags) == flags);
            orv::forceIsa(isa);
            // NaNs may differ in sign and payload between tiers.
            for (std::size_t i = 0; i < ch * n; ++i)
                FUZZ_CHECK(sameFloat(portableOut[i], y[i]));
            // Under DAZ the vector kernels, which keep the delay line in registers, may write a
            // subnormal element back as zero: both read as zero.
            auto flushed = [&](float v) {
                return env.daz() && (orv::fuzz::bitsOf(v) & 0x7F800000u) == 0;
            };
            for (std::size_t k = 0; k < ch * order; ++k)
                FUZZ_CHECK(sameFloat(portableDly[k], dly[k]) ||
                           (flushed(portableDly[k]) && flushed(dly[k])));
        }
        for (std::size_t k = 0; k < spareValues.size(); ++k)
            FUZZ_CHECK(orv::fuzz::bitsOf(dly[ch * order + k]) == orv::fuzz::bitsOf(spareValues[k]));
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
                FUZZ_CHECK(orv::fuzz::sameStored(y[i * ch + c], want[i]));
            for (std::size_t k = 0; k < order; ++k)
                FUZZ_CHECK(orv::fuzz::sameStored(dly[k * ch + c], models[c].state()[k]));
        }
    }
    return 0;
}
