// Block filtering of real and complex signals through the low-level records, against the step
// model of iir_reference.hpp, on every instruction set the machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "death.hpp"
#include "iir/iir.hpp"
#include "iir_reference.hpp"
#include "iir_test_util.hpp"
#include "orv.h"

namespace orv {
namespace {

using test::Expected;
using test::expectReports;
using test::RecordingHandler;
using test::StepModel;

// A filter set up through the low-level operations on its own copy of the coefficients.
struct Filter {
    // Both the init call and, later, the step model are given this vector's data pointer, so it
    // must not be resized or replaced while the filter is in use. Taking host by value gives each
    // Filter its own storage even when several are built from one host.
    std::vector<float> taps;
    IirlTapState tap{};
    std::vector<float> dly;  // 2 * order floats, enough for either signal kind
    IirlDlyState ds{};
    bool complex;

    // count is the order of a direct filter but the number of sections of a cascade, so later code
    // takes the length of the delay line from tap.order, which the init call sets, and not from
    // count.
    Filter(std::vector<float> host, int count, bool biquad, bool isComplex)
        : taps(std::move(host)), complex(isComplex) {
        if (biquad)
            orvsIirlInitBq(IirTypeArray, taps.data(), count, &tap);
        else
            orvsIirlInit(IirTypeArray, taps.data(), count, &tap);
        // The fill of 7 makes a missed clearing visible, because the worked examples expect a
        // start from rest. The two spare floats keep the buffer non-empty at order 0, and tests
        // that compare the whole vector cover them too.
        dly.assign(2 * tap.order + 2, 7.0f);
        if (complex)
            orvcIirlInitDlyl(&tap, reinterpret_cast<ComplexFloat*>(dly.data()), &ds);
        else
            orvsIirlInitDlyl(&tap, dly.data(), &ds);
    }

    // n counts samples, so a complex run needs 2 * n floats behind in and out. The delay line is
    // not reset here, which makes successive calls continue one signal.
    void run(const float* in, float* out, int n) {
        if (complex)
            orvcsbIirl(&tap, &ds, reinterpret_cast<const ComplexFloat*>(in),
                       reinterpret_cast<ComplexFloat*>(out), n);
        else
            orvsbIirl(&tap, &ds, in, out, n);
    }
};

class IirlFilter : public test::IsaTest {};

// ---- the model itself -------------------------------------------------------------------------

// With its store roundings off the model must agree with the textbook difference equations,
// up to the double-precision rounding of two different evaluation orders.
TEST(IirModel, UnroundedStepsMatchTextbookRecursion) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Odd trials are cascades of 1 to 9 sections and even ones direct filters of order 0 to 12.
    // Trial 25, for instance, has 25 / 2 = 12 and 12 % 9 = 3, hence 4 sections.
    for (int trial = 0; trial < 60; ++trial) {
        const bool biquad = trial % 2;
        const int count = biquad ? 1 + trial / 2 % 9 : trial / 2 % 13;
        std::vector<float> taps =
            biquad ? test::randomBiquads(rng, count) : test::randomDirect(rng, count);
        IirlTapState st{};
        // The init call has to come first: the model and the textbook recursion below both read
        // taps after it and take the order from st.
        biquad ? orvsIirlInitBq(0, taps.data(), count, &st)
               : orvsIirlInit(0, taps.data(), count, &st);
        std::vector<double> x(101);
        for (double& v : x)
            v = u(rng);
        StepModel model(taps.data(), st.order, biquad, false);
        const std::vector<double> got = model.run(x);
        const std::vector<double> want = test::textbook(taps.data(), st.order, biquad, x);
        // The tolerance follows the largest expected magnitude but does not shrink below 1e-12. A
        // peak of 50 allows 5e-11 on each sample, including the small ones, where the error left
        // by earlier large values would exceed a per-sample relative bound.
        double scale = 1.0;
        for (double v : want)
            scale = std::max(scale, std::abs(v));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-12 * scale) << "trial " << trial << " sample " << i;
    }
}

// ---- bit-exact against the model --------------------------------------------------------------

struct RandomCase {
    bool biquad;
    int count;  // order, or number of sections
    bool complex;
};

// A different grouping of a sum changes the double result by an ulp or so, which the rounding
// to single precision almost always hides. Values drawn from a few widely spaced binades with
// short mantissas make exact cancellations common (2^30 + 1 - 2^30 is 1 or 0 depending on the
// grouping), so a wrong grouping shows in the stored bits. Coefficients stay near 1 so that the
// short blocks seldom overflow.
float wildValue(std::mt19937& rng, bool coefficient = false) {
    // Zero is left out on purpose of the arithmetic: these values also replace the leading
    // feedback coefficient, which the filter divides by (see the second_order_scaled and gain
    // examples).
    static const float kCoef[] = {0.5f, 1.0f, 1.5f, 2.0f};
    // Neighbouring exponents are 30 apart, more than the 24 significant bits of a float, and the
    // next ones 60 apart, more than the 53 of a double. In double, (2^60 + 1) - 2^60 is 0 while
    // (2^60 - 2^60) + 1 is 1.
    static const int kExp[] = {-60, -30, 0, 30, 60};
    const float sign = rng() & 1 ? -1.0f : 1.0f;
    if (coefficient) return sign * kCoef[rng() % 4];
    return sign * std::ldexp(rng() & 1 ? 1.5f : 1.0f, kExp[rng() % 5]);
}

// Filters random signals in random chunks (each call one chunk) and compares every output and
// the delay line after each call with the model. wild: coefficients, signal and a fresh history
// before every call drawn from wildValue (coefficients from a narrower range, so that the short
// chunks seldom overflow) instead of a stable filter at rest.
void checkAgainstModel(const RandomCase& c, std::mt19937& rng, bool inPlace, int maxChunk,
                       bool wild = false) {
    std::vector<float> host =
        c.biquad ? test::randomBiquads(rng, c.count) : test::randomDirect(rng, c.count);
    // The random host is still drawn first, because it fixes the number of coefficients; the
    // values are then overwritten one by one.
    if (wild)
        for (float& v : host)
            v = wildValue(rng, true);
    Filter f(host, c.count, c.biquad, c.complex);
    const int channels = c.complex ? 2 : 1;
    // Real coefficients do not mix the two parts of a complex signal, so each channel gets a model
    // of its own. The models are built after f because they read the coefficients and the order
    // that its init call left.
    std::vector<StepModel> models;
    for (int ch = 0; ch < channels; ++ch)
        models.emplace_back(f.taps.data(), f.tap.order, c.biquad, true, ch == 1);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    // Both bounds are included, so empty blocks turn up among the chunks as well.
    std::uniform_int_distribution<int> chunk(0, maxChunk);
    for (int call = 0; call < 6; ++call) {
        // The same history goes into the filter and the models, otherwise they would part at the
        // first sample. The filter's line is interleaved: with two channels, delay 1 of the
        // imaginary part is float 1 * 2 + 1 = 3. Without wild, neither side is touched here and
        // both carry their state over from the previous call.
        if (wild) {
            for (int k = 0; k < f.tap.order * channels; ++k)
                f.dly[k] = wildValue(rng);
            for (int ch = 0; ch < channels; ++ch)
                for (int k = 0; k < f.tap.order; ++k)
                    models[ch].state()[k] = f.dly[k * channels + ch];
        }
        const int n = chunk(rng);
        // The extra last float lies just past the block and serves as a canary. It also keeps both
        // vectors non-empty when n is 0.
        std::vector<float> in(channels * n + 1), out(channels * n + 1, 123.0f);
        for (float& v : in)
            v = wild ? wildValue(rng) : val(rng);
        const float canary = in.back();
        // Input and output are the same buffer here, while in stays intact for the model. Copying
        // in also replaces the 123 in the last slot, which is why the canary check depends on
        // inPlace.
        if (inPlace) {
            out = in;
            f.run(out.data(), out.data(), n);
        } else {
            f.run(in.data(), out.data(), n);
        }
        // A fatal assertion returns from this function only, so the calling test goes on with its
        // next case, with rng wherever this one left it.
        ASSERT_EQ(out.back(), inPlace ? canary : 123.0f) << "wrote past the block";
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<double> x(n);
            for (int i = 0; i < n; ++i)
                x[i] = in[i * channels + ch];
            // Running the model advances its state, so it must run exactly once per block, an
            // empty one included, to stay in step with the filter's delay line.
            const std::vector<double> y = models[ch].run(x);
            // Bit patterns are compared rather than values, so a zero of the wrong sign fails, and
            // identical NaNs pass where == would reject them. The model's doubles are narrowed to
            // float first, since that is what the filter stores.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(test::bitsOf(out[i * channels + ch]),
                          test::bitsOf(static_cast<float>(y[i])))
                    << "call " << call << " sample " << i << " channel " << ch << ": "
                    << out[i * channels + ch] << " vs " << y[i];
            // Checking the delay line after the outputs catches a wrong state that would otherwise
            // surface only in a later call, or not at all after the last one.
            for (int k = 0; k < f.tap.order; ++k)
                ASSERT_EQ(test::bitsOf(f.dly[k * channels + ch]),
                          test::bitsOf(static_cast<float>(models[ch].state()[k])))
                    << "call " << call << " delay " << k << " channel " << ch;
        }
    }
}

TEST_P(IirlFilter, RandomFiltersMatchTheStepModelBitForBit) {
    // The seed is fixed, so each instruction set sees the same filters and signals and a failure
    // can be repeated.
    std::mt19937 rng(1234);
    for (bool complex : {false, true}) {
        for (int order = 0; order <= 14; ++order) {
            SCOPED_TRACE("direct order " + std::to_string(order) +
                         (complex ? " complex" : " real"));
            // Of the eight repetitions the last filters in place. Each one makes six calls of 0 to
            // 33 samples on a single filter.
            for (int rep = 0; rep < 8; ++rep)
                checkAgainstModel({false, order, complex}, rng, rep == 7, 33);
        }
        for (int quads = 1; quads <= 10; ++quads) {
            SCOPED_TRACE("cascade of " + std::to_string(quads) + (complex ? " complex" : " real"));
            for (int rep = 0; rep < 8; ++rep)
                checkAgainstModel({true, quads, complex}, rng, rep == 7, 33);
        }
    }
}

// Long blocks run the main loops of the vector kernels, between their filling and draining, and
// pass more than one chunk between the groups of a long cascade.
TEST_P(IirlFilter, LongBlocksMatchTheStepModelBitForBit) {
    std::mt19937 rng(99);
    for (bool complex : {false, true}) {
        // 700 is the upper bound of a random length, so a case mixes long and short calls and
        // carries its delay line across them.
        for (int order : {2, 3, 8, 12})
            checkAgainstModel({false, order, complex}, rng, false, 700);
        for (int quads : {1, 2, 4, 7, 8, 9, 17})
            checkAgainstModel({true, quads, complex}, rng, false, 700);
    }
}

TEST_P(IirlFilter, WildValuesMatchTheStepModelBitForBit) {
    std::mt19937 rng(4321);
    for (bool complex : {false, true}) {
        for (int order = 0; order <= 14; ++order)
            for (int rep = 0; rep < 20; ++rep)
                checkAgainstModel({false, order, complex}, rng, false, 9, true);
        for (int quads = 1; quads <= 10; ++quads)
            for (int rep = 0; rep < 20; ++rep)
                checkAgainstModel({true, quads, complex}, rng, false, 9, true);
    }
}

// Every kernel version gives the bits of the portable one, on long blocks of both signal kinds
// (the model above checks each version too; this pins them to each other directly).
TEST(IirlKernelVersions, AgreeBitForBit) {
    if (test::availableIsas().size() < 2) GTEST_SKIP() << "only the portable kernels here";
    std::mt19937 rng(77);
    struct Form {
        bool biquad;
        int count;
    };
    const Form forms[] = {{false, 0},  {false, 1}, {false, 2}, {false, 7}, {false, 12},
                          {false, 16}, {true, 1},  {true, 3},  {true, 8},  {true, 11}};
    for (const Form& fm : forms) {
        for (bool complex : {false, true}) {
            const std::vector<float> host =
                fm.biquad ? test::randomBiquads(rng, fm.count) : test::randomDirect(rng, fm.count);
            // 1001 is odd and so leaves a remainder for whatever vector width divides the block.
            const int ch = complex ? 2 : 1, n = 1001;
            std::vector<float> in(ch * n);
            for (float& v : in)
                v = wildValue(rng);
            std::vector<std::vector<float>> outs, dlys;
            // Each version starts from a fresh Filter on the same host and input. The scope object
            // has to outlive both runs, since it selects the instruction set they use.
            for (Isa isa : test::availableIsas()) {
                test::IsaScope scope(isa);
                Filter f(host, fm.count, fm.biquad, complex);
                std::vector<float> out(ch * n);
                f.run(in.data(), out.data(), n);
                // The second call continues from the first one's state but starts again at the
                // beginning of in and out. Afterwards out holds samples 0 to 599 of the second
                // call and 600 to 1000 of the first, and dly the state after 1601 samples.
                f.run(in.data(), out.data(), 600);
                outs.push_back(out);
                dlys.push_back(f.dly);
            }
            for (std::size_t v = 1; v < outs.size(); ++v) {
                // memcmp takes bytes, hence the factor 4 for floats. Like bitsOf, it tells signed
                // zeros apart and accepts equal NaNs. Version 0 is the reference for the others.
                EXPECT_EQ(std::memcmp(outs[0].data(), outs[v].data(), outs[0].size() * 4), 0)
                    << fm.biquad << " " << fm.count << " " << complex << " version " << v;
                EXPECT_EQ(std::memcmp(dlys[0].data(), dlys[v].data(), dlys[0].size() * 4), 0);
            }
        }
    }
}

// Unstable filters overflow to infinities and then NaNs: every kernel version must raise the
// floating-point flags the portable one raises, no more (with the invalid trap unmasked a
// spurious flag kills the host), in every rounding mode, and give its bits.
struct FlagCase {
    std::vector<float> host;
    int count;
    bool biquad, complex;
    // It may be empty, which keeps the cleared line that Filter sets up, and it must not be longer
    // than the filter's own line of 2 * order + 2 floats.
    std::vector<float> dly;  // the delay line before the first call (floats)
    std::vector<float> in;
    int n1, n2;  // two calls, the second from the state the first leaves
};

// The flags each available tier raises on c, the portable kernels' first; the outputs and
// delay lines of every tier must agree.
std::vector<int> flagsPerTier(const FlagCase& c, int mode) {
    std::vector<int> flags;
    std::vector<std::vector<float>> outs, dlys;
    const int ch = c.complex ? 2 : 1;
    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        Filter f(c.host, c.count, c.biquad, c.complex);
        // This follows the init inside Filter, which would otherwise clear the history again.
        std::copy(c.dly.begin(), c.dly.end(), f.dly.begin());
        std::vector<float> out(c.in.size());
        // The rounding mode and the clean flags are set after the filter is built, so that the
        // init runs in the default mode and its own exceptions are not counted.
        std::fesetround(mode);
        std::feclearexcept(FE_ALL_EXCEPT);
        f.run(c.in.data(), out.data(), c.n1);
        // ch turns the sample offset into floats: a complex case with n1 = 30 continues at float
        // 60.
        f.run(c.in.data() + ch * c.n1, out.data() + ch * c.n1, c.n2);
        // The flags must be read before the mode is restored and the flags cleared below. Inexact
        // is left out of the mask, so a difference in it goes unnoticed.
        flags.push_back(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW));
        // Back to nearest rounding with no flags pending, so that neither the next tier nor the
        // test framework runs in the state left by this one.
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
        outs.push_back(out);
        dlys.push_back(f.dly);
    }
    for (std::size_t v = 1; v < outs.size(); ++v) {
        EXPECT_EQ(std::memcmp(outs[0].data(), outs[v].data(), outs[0].size() * 4), 0);
        EXPECT_EQ(std::memcmp(dlys[0].data(), dlys[v].data(), dlys[0].size() * 4), 0);
    }
    return flags;
}

TEST(IirlKernelVersions, RaiseTheFlagsOfThePortableKernels) {
    // Kept for the failure message: flagsPerTier walks the same list in the same order, so
    // flags[v] belongs to isas[v].
    const auto isas = test::availableIsas();
    if (isas.size() < 2) GTEST_SKIP() << "only the portable kernels here";
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    std::vector<FlagCase> cases;
    // Random unstable filters, some with an infinite coefficient, from a cleared delay line.
    for (bool complex : {false, true}) {
        for (bool biquad : {false, true}) {
            for (int count = 1; count <= (biquad ? 10 : 13); ++count) {
                for (int rep = 0; rep < 12; ++rep) {
                    // The first call gets 20 to 319 samples, time for an unstable filter to
                    // overflow, and the second 1 to 40, which then start from whatever infinities
                    // or NaNs the first left.
                    FlagCase c{biquad ? test::randomBiquads(rng, count, 1.8)
                                      : test::randomDirect(rng, count, 1.8),
                               count,
                               biquad,
                               complex,
                               {},
                               {},
                               20 + static_cast<int>(rng() % 300),
                               1 + static_cast<int>(rng() % 40)};
                    // Repetitions 3, 7 and 11 out of twelve get an infinity of random sign in a
                    // random coefficient, which may also be the leading one.
                    if (rep % 4 == 3)
                        c.host[rng() % c.host.size()] = (rng() & 1 ? 1 : -1) * HUGE_VALF;
                    c.in.resize((complex ? 2 : 1) * (c.n1 + c.n2));
                    for (float& v : c.in)
                        v = val(rng);
                    cases.push_back(std::move(c));
                }
            }
        }
    }
    // A cascade whose second section has an infinite a1 and settles on w1 = +inf, w2 = -inf
    // without ever multiplying an infinity by zero or subtracting equal infinities: only an
    // idle lane that multiplies the coefficient by zero raises invalid.
    for (bool complex : {false, true}) {
        // The ones in the second section's history let its infinite a1 meet a non-zero value at
        // the first sample; infinity times zero would raise invalid in a correct kernel too. The
        // complex line repeats each entry for the imaginary part. The input covers 30 + 11 = 41
        // complex samples, of which a real case reads half the floats.
        std::vector<float> dly = {0, 0, 1, 1}, in(2 * 41, 0.25f);
        if (complex) dly = {0, 0, 0, 0, 1, 1, 1, 1};
        cases.push_back({{1, 0, 0, 1, -0.5f, 0, 1, -0.5f, 0.5f, 1, HUGE_VALF, -0.5f},
                         2,
                         true,
                         complex,
                         dly,
                         in,
                         30,
                         11});
    }
    {
        // A diverging filter of odd order from a huge history: a compiler that fills the unused
        // lane of the last delay pair with the infinite output raises invalid (found by fuzzing).
        std::vector<float> taps = {-0x1.3p-8f,    -0x1p-14f,    -0x1.2c04p+0f, -0x1.2d3p+0f,
                                   -0x1.2d3p+0f,  -0x1.2d3p+0f, 1.0f,          -0x1.2d3p+0f,
                                   -0x1.2f4cp+0f, -0x1.2d3p+0f, -0x1.2d3p+0f,  -0x1.2d3p+0f};
        std::vector<float> in = {
            0x1.a02p-1f,   0x1.871p+1f,   -0x1.f108p+0f, -0x1.2554p+1f, 0x1.1fbp+1f,
            0x1.2128p+1f,  -0x1.f5f4p+1f, 0x1.8fcp+1f,   0x1.7c28p+0f,  0x1.6b78p+1f,
            0x1.95ecp+1f,  -0x1.4ecp-1f,  0x1.40ep-2f,   -0x1.8628p+0f, 0x1.4588p+1f,
            -0x1.fe8p-4f,  -0x1.984p+0f,  -0x1.c8p-8f,   0x1.411cp+1f,  0x1.df2p+1f,
            -0x1.aae4p+1f, -0x1.ffcp-3f,  -0x1.47c8p+0f, 0x1.543p+0f,   -0x1.c548p+1f,
            -0x1.782cp+1f, -0x1.0cc8p+1f, -0x1.371p+1f,  -0x1.a2p-3f,   -0x1.1c2p+0f,
            -0x1.796cp+1f, 0x1.13p-4f,    0x1.97e4p+1f,  -0x1.9acp+0f,  0x1.27e8p+0f,
            -0x1.611p-1f,  -0x1.6864p+1f, -0x1.2828p+0f, -0x1.244p+1f,  -0x1.caccp+1f,
            -0x1.ce5p+1f,  -0x1.af1p+0f,  -0x1.ecp-5f,   -0x1.351cp+1f, -0x1.328p-4f,
            -0x1.fdc8p+1f, 0x1.634p-3f,   0x1.f118p+0f,  0x1.9aep-1f,   -0x1.128cp+1f,
            0x1.e16p+1f,   -0x1.95bp-1f,  -0x1.535p-1f,  0x1.d5p-4f,    -0x1.2eep-1f,
            -0x1.50e4p+1f, 0x1.870cp+1f,  -0x1.f1bp+1f,  0x1.09p-2f,    -0x1.5294p+1f,
            -0x1.2cd4p+1f, -0x1.4eep+0f,  0x1.cf3p+1f,   -0x1.0b4p+0f,  -0x1.43p-1f,
            -0x1.6f9p-1f,  -0x1.3b48p+0f, 0x1.59c8p+0f,  -0x1.62ep-1f,  -0x1.0c3cp+1f,
            0x1.b63cp+1f,  -0x1.362p-2f,  0x1.e488p+1f};
        // These magnitudes lie between 2^122 and 2^124, a few doublings below the float limit near
        // 2^128, so the outputs overflow early in the 73 samples. The case's second call is empty.
        std::vector<float> dly = {-0x1.6c3398p+123f, -0x1.63b04cp+123f, -0x1.4e5bbep+123f,
                                  -0x1.236ea6p+123f, -0x1.8e0328p+122f};
        cases.push_back({taps, 5, false, false, dly, in, 73, 0});
    }
    // There are 2 * (13 + 10) * 12 = 552 random cases and 3 fixed ones, each run in four rounding
    // modes, so overflowed can reach 2220.
    int mismatches = 0, overflowed = 0;
    for (const FlagCase& c : cases) {
        for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
            const std::vector<int> flags = flagsPerTier(c, mode);
            overflowed += (flags[0] & FE_OVERFLOW) != 0;
            // The increment happens only when the flags differ, so mismatches counts all of them
            // while no more than the first ten are printed; the check after the loops reports the
            // total.
            for (std::size_t v = 1; v < flags.size(); ++v)
                if (flags[v] != flags[0] && ++mismatches <= 10)
                    ADD_FAILURE() << (c.biquad ? "cascade of " : "direct order ") << c.count
                                  << (c.complex ? " complex" : " real") << ", rounding " << mode
                                  << ", " << isaName(isas[v]) << ": flags " << std::hex << flags[v]
                                  << " where the portable kernels raise " << flags[0];
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(overflowed, 500);  // the table exercises what it is meant to
}

// ---- worked examples --------------------------------------------------------------------------

struct Example {
    const char* name;
    bool biquad;
    int count;
    std::vector<float> host;
    // The calls share one Filter, so a signal split over several blocks must give the same output
    // as in one piece.
    std::vector<std::vector<float>> blocks;  // calls, in order
    std::vector<float> out;
    std::vector<float> dly;  // final delay line; empty: not checked
};

// The int is an index into examples().
class IirlExamples : public ::testing::TestWithParam<std::tuple<Isa, int>> {};

const std::vector<Example>& examples() {
    // Coefficients are stored as b0..bN, a0..aN, or six per section as b0 b1 b2 a0 a1 a2. In
    // second_order_scaled, dividing by a0 = 2 gives b = 1, 0.5, 0 and a1 = -0.5, so an impulse
    // yields 1, then 0.5 + 0.5 = 1, then 0.5. In first_order the delay left at the end is what the
    // next output would add: 0.5 * 0.0625 = 0.03125. In two_sections the second section adds
    // neighbours: 2, 1 + 2 = 3, 0.5 + 1 = 1.5.
    static const std::vector<Example> all = {
        {"first_order",
         false,
         1,
         {1, 0, 1, -0.5f},
         {{1, 0, 0, 0, 0}},
         {1, 0.5f, 0.25f, 0.125f, 0.0625f},
         {0.03125f}},
        {"second_order",
         false,
         2,
         {1, 0, 0, 1, 0, -0.25f},
         {{1, 0, 0, 0, 0}},
         {1, 0, 0.25f, 0, 0.0625f},
         {0, 0.015625f}},
        {"second_order_split",
         false,
         2,
         {1, 0, 0, 1, 0, -0.25f},
         {{1, 0}, {0, 0, 0}},
         {1, 0, 0.25f, 0, 0.0625f},
         {0, 0.015625f}},
        {"second_order_scaled",
         false,
         2,
         {2, 1, 0, 2, -1, 0},
         {{1, 0, 0, 0, 0}},
         {1, 1, 0.5f, 0.25f, 0.125f},
         {}},
        {"gain", false, 0, {3, 2}, {{1, 2, -4}}, {1.5f, 3, -6}, {}},
        {"one_section",
         true,
         1,
         {2, 0, 0, 1, -0.5f, 0},
         {{1, 0, 0, 0, 0}},
         {2, 1, 0.5f, 0.25f, 0.125f},
         {0.125f, 0.25f}},
        {"two_sections",
         true,
         2,
         {2, 0, 0, 1, -0.5f, 0, 1, 1, 0, 1, 0, 0},
         {{1, 0, 0, 0, 0}},
         {2, 3, 1.5f, 0.75f, 0.375f},
         {}},
    };
    return all;
}

TEST_P(IirlExamples, GiveTheirExactValues) {
    // The skip has to come before the scope, which would otherwise select an instruction set this
    // machine cannot run.
    ORV_SKIP_UNLESS_RUNNABLE(std::get<0>(GetParam()));
    test::IsaScope isa(std::get<0>(GetParam()));
    const Example& e = examples()[std::get<1>(GetParam())];
    for (bool complex : {false, true}) {
        Filter f(e.host, e.count, e.biquad, complex);
        std::vector<float> out;
        for (const auto& b : e.blocks) {
            // Complex: the example's signal in the real parts, twice it in the imaginary parts.
            std::vector<float> in, y(2 * b.size());
            for (float v : b) {
                in.push_back(v);
                if (complex) in.push_back(2 * v);
            }
            f.run(in.data(), y.data(), static_cast<int>(b.size()));
            for (std::size_t i = 0; i < b.size(); ++i) {
                out.push_back(y[complex ? 2 * i : i]);
                if (complex) {
                    // Exact equality is justified because doubling a binary float loses nothing at
                    // these magnitudes, so the whole recursion scales by 2 without rounding
                    // differences.
                    EXPECT_EQ(y[2 * i + 1], 2 * out.back()) << e.name << " imag " << i;
                }
            }
        }
        // Fatal, because the loop below indexes e.out by the length of out.
        ASSERT_EQ(out.size(), e.out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], e.out[i]) << e.name << " " << i;
        // For an empty e.dly the loop has no rounds, which is how an example opts out of this
        // check.
        for (std::size_t k = 0; k < e.dly.size(); ++k) {
            EXPECT_EQ(f.dly[complex ? 2 * k : k], e.dly[k]) << e.name << " delay " << k;
            if (complex) {
                EXPECT_EQ(f.dly[2 * k + 1], 2 * e.dly[k]) << e.name << " delay " << k;
            }
        }
    }
}

// The range excludes its end, so 0 to 7 covers the seven examples. It has to grow with the table,
// or a new example would not be run.
INSTANTIATE_TEST_SUITE_P(All, IirlExamples,
                         ::testing::Combine(::testing::ValuesIn(test::allIsas()),
                                            ::testing::Range(0, 7)),
                         [](const auto& info) {
                             // The framework requires unique names of letters, digits and
                             // underscores, so an example's name must keep to these.
                             return std::string(isaName(std::get<0>(info.param))) + "_" +
                                    examples()[std::get<1>(info.param)].name;
                         });

// ---- properties of the kernels ----------------------------------------------------------------

TEST_P(IirlFilter, FormsOneAndThreeFilterAsTheDirectForm) {
    std::mt19937 rng(5);
    std::vector<float> in(37);
    for (float& v : in)
        v = std::uniform_real_distribution<float>(-1, 1)(rng);
    const std::vector<float> host = test::randomDirect(rng, 5);
    std::vector<std::vector<float>> outs;
    for (int form : {0, 1, 3}) {
        Filter f(host, 5, false, false);
        // The form is overwritten after the init call, so the three filters differ in this field
        // alone and have identical coefficients and histories.
        f.tap.iirForm = form;
        std::vector<float> out(in.size());
        f.run(in.data(), out.data(), static_cast<int>(in.size()));
        outs.push_back(out);
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
}

TEST_P(IirlFilter, EmptyBlockWritesNothing) {
    std::mt19937 rng(6);
    for (int form = 0; form < 4; ++form) {
        const bool biquad = form == 3;
        const int count = biquad ? 3 : form;  // orders 0, 1, 2 and a cascade
        for (bool complex : {false, true}) {
            Filter f(biquad ? test::randomBiquads(rng, count) : test::randomDirect(rng, count),
                     count, biquad, complex);
            float in[4] = {1, 1, 1, 1}, out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
            // Two samples of 1 first bring the delay line into use, so the comparison below is
            // made against a state that a filter has really produced. Even complex, they fill just
            // out[0] to out[3], leaving out[4] at 5 for the empty call.
            f.run(in, out, 2);
            const std::vector<float> dly = f.dly;
            f.run(in, out + 4, 0);
            EXPECT_EQ(out[4], 5.0f);
            EXPECT_EQ(f.dly, dly);
        }
    }
}

// Real coefficients keep the parts apart: zero imaginary parts give the real filter's output
// and signed zeros.
TEST_P(IirlFilter, ComplexWithZeroImaginaryPartsIsTheRealFilter) {
    std::mt19937 rng(8);
    for (int c = 0; c < 12; ++c) {
        // Cases 0 to 5 are direct filters of order 0 to 5, cases 6 to 11 cascades of 1 to 6
        // sections.
        const bool biquad = c >= 6;
        const int count = biquad ? c - 5 : c;
        const std::vector<float> host =
            biquad ? test::randomBiquads(rng, count) : test::randomDirect(rng, count);
        Filter real(host, count, biquad, false), cplx(host, count, biquad, true);
        std::vector<float> x(41), cx(82, 0.0f), y(41), cy(82);
        for (int i = 0; i < 41; ++i)
            cx[2 * i] = x[i] = std::uniform_real_distribution<float>(-1, 1)(rng);
        real.run(x.data(), y.data(), 41);
        cplx.run(cx.data(), cy.data(), 41);
        for (int i = 0; i < 41; ++i) {
            EXPECT_EQ(test::bitsOf(cy[2 * i]), test::bitsOf(y[i])) << c << " " << i;
            // The comparison is by value, so an imaginary zero may have either sign; only the real
            // parts are held to the exact bits.
            EXPECT_EQ(cy[2 * i + 1], 0.0f) << c << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, IirlFilter, ::testing::ValuesIn(test::allIsas()),
                         test::IsaTest::name);

// ---- argument checks --------------------------------------------------------------------------

struct FilterCheck {
    const char* name;
    bool nullTap, nullDly, nullIn, nullOut;
    IirlTapState tap;
    // The delay record itself exists but its array pointer is null, unlike nullDly, where the
    // record is missing.
    bool nullArray;
    int numIters;
    // The expected messages in the order they are reported, repeats included.
    std::vector<const char*> texts;
};

// Sized for the order 2 of kGood: 2 * (2 + 1) coefficients, and below them 2 * 2 delay floats,
// enough for the complex call.
float gTaps[6] = {1, 0, 0, 0, 0, 0};
float gDly[4] = {0, 0, 0, 0};

class IirlFilterChecks : public ::testing::TestWithParam<FilterCheck> {};

// Swapping in the null pointers here lets one table row drive both functions, with the float
// blocks reinterpreted for the complex one.
void callFilter(const char* func, const FilterCheck& c, float* in, float* out, IirlTapState* tap,
                IirlDlyState* ds) {
    const IirlTapState* tp = c.nullTap ? nullptr : tap;
    const IirlDlyState* dp = c.nullDly ? nullptr : ds;
    float* i = c.nullIn ? nullptr : in;
    float* o = c.nullOut ? nullptr : out;
    if (std::string(func) == "orvsbIirl")
        orvsbIirl(tp, dp, i, o, c.numIters);
    else
        orvcsbIirl(tp, dp, reinterpret_cast<ComplexFloat*>(i), reinterpret_cast<ComplexFloat*>(o),
                   c.numIters);
}

TEST_P(IirlFilterChecks, ReportEveryFailureThenStopAtTheCheckpoint) {
    const FilterCheck& c = GetParam();
    for (const char* func : {"orvsbIirl", "orvcsbIirl"}) {
        // A new recorder per function keeps the reports of the two calls apart, and recording lets
        // the call return where the default handler would end the process.
        RecordingHandler rec;
        IirlTapState tap = c.tap;
        IirlDlyState ds{c.nullArray ? nullptr : gDly};
        float in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
        callFilter(func, c, in, out, &tap, &ds);
        std::vector<Expected> want;
        for (const char* t : c.texts)
            want.push_back({func, t});
        expectReports(rec, want);
        // The sentinel must survive, which shows that the function returned after its reports
        // without filtering.
        EXPECT_EQ(out[0], 9.0f);
    }
}

TEST_P(IirlFilterChecks, DefaultHandlerEndsTheProcess) {
    const FilterCheck& c = GetParam();
    IirlTapState tap = c.tap;
    IirlDlyState ds{c.nullArray ? nullptr : gDly};
    float in[4] = {}, out[4] = {};
    ORV_EXPECT_ERROR_EXIT(callFilter("orvsbIirl", c, in, out, &tap, &ds), -5);
    ORV_EXPECT_ERROR_EXIT(callFilter("orvcsbIirl", c, in, out, &tap, &ds), -5);
}

// The rows below copy this record, so that the fields they replace are the sole cause of their
// reports.
const IirlTapState kGood{2, gTaps, 0, 0};

// The rows show two stages. Null arguments are reported together and end the call: "blocks" also
// passes numIters = -1 but expects no report of it. With the pointers present, the record contents
// and numIters are checked together, as in "tap_record". That row expects the tap message twice,
// since its record departs from kGood in two places, the null array and the final 9.
const std::vector<FilterCheck> kFilterCases = {
    FilterCheck{
        "records", true, true, false, false, kGood, false, 1, {"tapStPtr==0", "dlyStPtr==0"}},
    FilterCheck{
        "blocks", false, false, true, true, kGood, false, -1, {"inSamps==0", "outSamps==0"}},
    FilterCheck{"everything",
                true,
                true,
                true,
                true,
                kGood,
                false,
                1,
                {"tapStPtr==0", "dlyStPtr==0", "inSamps==0", "outSamps==0"}},
    FilterCheck{"tap_record",
                false,
                false,
                false,
                false,
                {2, nullptr, 0, 9},
                true,
                -1,
                {"structure *tapStPtr wasn't initialized", "structure *tapStPtr wasn't initialized",
                 "structure *dlyStPtr wasn't initialized", "numIters < 0"}},
    FilterCheck{"delay_record",
                false,
                false,
                false,
                false,
                kGood,
                true,
                2,
                {"structure *dlyStPtr wasn't initialized"}},
    FilterCheck{"negative_order",
                false,
                false,
                false,
                false,
                {-2, gTaps, 0, 0},
                false,
                2,
                {"structure *tapStPtr wasn't initialized"}},
    FilterCheck{"num_iters", false, false, false, false, kGood, false, -1, {"numIters < 0"}}};

INSTANTIATE_TEST_SUITE_P(All, IirlFilterChecks, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IirlFilterChecks, EveryRowOfTheCheckTableHasACase) {
    // Built from the table that drives the tests above, so a message counts as covered only if a
    // row really expects it from both functions.
    std::vector<test::CheckCaseRef> cases;
    for (const FilterCheck& c : kFilterCases)
        for (const char* fn : {"orvsbIirl", "orvcsbIirl"})
            for (const char* text : c.texts)
                cases.push_back({fn, text});
    test::expectEveryCheckHasACase({"orvsbIirl", "orvcsbIirl"}, cases);
}

TEST(IirlFilterGuards, EarlierFailureStopsAtTheFirstCheckpoint) {
    RecordingHandler rec;
    // The arguments below are valid, so the error status set here is the one thing that can keep
    // out unchanged, and it must do so without a report.
    setErrorStatus(StatusBadArgument);
    IirlTapState tap = kGood;
    IirlDlyState ds{gDly};
    float in[2] = {1, 1}, out[2] = {9, 9};
    orvsbIirl(&tap, &ds, in, out, 2);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(out[0], 9.0f);
}

TEST(IirlFilterGuards, OrderZeroNeedsNoDelayLine) {
    RecordingHandler rec;
    float taps[2] = {3, 2};
    IirlTapState tap{};
    orvsIirlInit(IirTypeArray, taps, 0, &tap);
    // The same null array at order 2 is an error in the "delay_record" row; order 0 has no history
    // to store, so it has to pass here.
    IirlDlyState ds{nullptr};
    float in[3] = {1, 2, -4}, out[3] = {};
    orvsbIirl(&tap, &ds, in, out, 3);
    EXPECT_TRUE(rec.reports().empty());
    // The gain is 3 / 2, so the last input gives -4 * 1.5 = -6. Checking the last sample shows
    // that the block was filtered to its end.
    EXPECT_EQ(out[2], -6.0f);
}

}  // namespace
}  // namespace orv
