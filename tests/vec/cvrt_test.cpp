/*
 * Checks the conversions between complex values and magnitude/phase pairs, in both directions.
 * Argument checks come from a table of failing calls. The numeric tests repeat for each listed
 * instruction set and compare with fixed rows and with the C library computed in double and
 * rounded to float. Others place special values at every position of a vector, shift the arrays,
 * or run in a child process that dies if an unexpected floating-point exception is raised. The
 * last tests choose the instruction set themselves and hold each version to the scalar results.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "death.hpp"
#include "math_test_util.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using test::bitsOf;
using test::floatOf;
using test::ulpDistance;

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();
// Pi rounded to float, 3.1415927f; setting the top bit gives -pi.
constexpr uint32_t kPiBits = 0x40490FDBu;

// ---- argument checks -------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* func;
    const char* context;
};

// These arrays are the outputs of one conversion and the inputs of the other, so their starting
// values serve both as arguments and as marks that a rejected call wrote nothing.
ComplexFloat gCplx[1] = {{1.0f, 1.0f}};
float gA[1] = {-9.0f};
float gB[1] = {-9.0f};

class CvrtChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CvrtChecks, ReportsFirstFailedCheckAndWritesNothing) {
    test::RecordingHandler rec;
    GetParam().call();
    test::expectOneBadArgument(rec, GetParam().func, GetParam().context, "orvcvrts");
    EXPECT_EQ(gA[0], -9.0f);
    EXPECT_EQ(gB[0], -9.0f);
    EXPECT_EQ(gCplx[0].re, 1.0f);
}

TEST_P(CvrtChecks, DefaultHandlerEndsProcessWithCodeOne) {
    ORV_EXPECT_ERROR_EXIT(GetParam().call(), -5);
}

constexpr const char* kToPolar = "orvcbCartToPolar";
constexpr const char* kToCart = "orvcbPolarToCart";

// The length is checked before any pointer, and the pointers follow in argument order. Several
// rows leave later arguments null as well, so a changed order of checks shows up as a different
// text.
const std::vector<CheckCase> kCvrtCases = {
    CheckCase{"polar_len", [] { orvcbCartToPolar(nullptr, nullptr, nullptr, 0); }, kToPolar,
              "length<=0"},
    CheckCase{"polar_len_neg", [] { orvcbCartToPolar(gCplx, gA, gB, -1); }, kToPolar, "length<=0"},
    CheckCase{"polar_src", [] { orvcbCartToPolar(nullptr, nullptr, nullptr, 1); }, kToPolar,
              "src==0"},
    CheckCase{"polar_mag", [] { orvcbCartToPolar(gCplx, nullptr, gB, 1); }, kToPolar, "mag==0"},
    CheckCase{"polar_phase", [] { orvcbCartToPolar(gCplx, gA, nullptr, 1); }, kToPolar, "phase==0"},
    CheckCase{"cart_len", [] { orvcbPolarToCart(nullptr, nullptr, nullptr, 0); }, kToCart,
              "length<=0"},
    CheckCase{"cart_mag", [] { orvcbPolarToCart(nullptr, nullptr, nullptr, 1); }, kToCart,
              "mag==0"},
    CheckCase{"cart_phase", [] { orvcbPolarToCart(gA, nullptr, gCplx, 1); }, kToCart, "phase==0"},
    CheckCase{"cart_dst", [] { orvcbPolarToCart(gA, gB, nullptr, 1); }, kToCart, "dst==0"}};

INSTANTIATE_TEST_SUITE_P(All, CvrtChecks, ::testing::ValuesIn(kCvrtCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CvrtChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const CheckCase& c : kCvrtCases)
        cases.push_back({c.func, c.context});
    // Fails if a check of either conversion has no row in the table above.
    test::expectEveryCheckHasACase({"orvcbCartToPolar", "orvcbPolarToCart"}, cases);
}

class CvrtIsa : public test::IsaTest {};

// Each case sits at every index of vectors of 1 to 19 elements (so both the vector body
// and the element tail serve it) among ordinary neighbours.
template <class Fill, class Check>
void atEveryIndex(Fill fill, Check check) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-5.0f, 5.0f);
    for (int n = 1; n <= 19; ++n) {
        for (int at = 0; at < n; ++at) {
            std::vector<ComplexFloat> src(n);
            for (auto& c : src)
                c = {d(rng), d(rng) + 10.0f};
            // Runs after the neighbours are drawn, so it replaces just the element under test.
            fill(src[at]);
            std::vector<float> mag(n), phase(n);
            orvcbCartToPolar(src.data(), mag.data(), phase.data(), n);
            check(mag[at], phase[at], n, at);
        }
    }
}

TEST_P(CvrtIsa, CartToPolarSpecialCases) {
    // Where im is zero or NaN only re counts: the magnitude is |re| and the phase is 0 or +pi, so
    // (-2, -0) gives +pi although atan2 would give -pi, and (NaN, 0) gives zeros. Off the axis the
    // usual rules apply. The 1e30 and 1e-30 rows have squares outside the float range, which
    // double still holds. The smallest subnormal times sqrt(2) rounds back to itself, while the
    // largest float times sqrt(2) becomes infinity.
    const struct {
        float re, im;
        uint32_t mag, phase;  // bit patterns; 0xFFFFFFFF: any NaN
    } rows[] = {
        {3.0f, 4.0f, bitsOf(5.0f), bitsOf(0.9272952f)},
        {-2.0f, 0.0f, bitsOf(2.0f), kPiBits},
        {-2.0f, -0.0f, bitsOf(2.0f), kPiBits},
        {2.0f, 0.0f, bitsOf(2.0f), 0u},
        {2.0f, -0.0f, bitsOf(2.0f), 0u},
        {0.0f, 0.0f, 0u, 0u},
        {-0.0f, 0.0f, 0u, 0u},
        {0.0f, -0.0f, 0u, 0u},
        {0.0f, 1.0f, bitsOf(1.0f), bitsOf(1.5707964f)},
        {0.0f, -1.0f, bitsOf(1.0f), bitsOf(-1.5707964f)},
        {-0.0f, 1.0f, bitsOf(1.0f), bitsOf(1.5707964f)},
        {-1.0f, 1e-30f, bitsOf(1.0f), kPiBits},
        {-1.0f, -1e-30f, bitsOf(1.0f), kPiBits | 0x80000000u},
        {1e30f, 1e30f, bitsOf(1.4142135e30f), bitsOf(0.7853982f)},
        {1e-30f, 1e-30f, bitsOf(1.4142136e-30f), bitsOf(0.7853982f)},
        {5.0f, kNan, bitsOf(5.0f), 0u},
        {-5.0f, kNan, bitsOf(5.0f), kPiBits},
        {kNan, 0.0f, 0u, 0u},
        {kNan, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {kInf, 0.0f, bitsOf(kInf), 0u},
        {-kInf, -0.0f, bitsOf(kInf), kPiBits},
        {kInf, kInf, bitsOf(kInf), bitsOf(0.7853982f)},
        {-kInf, kInf, bitsOf(kInf), bitsOf(2.3561945f)},
        {-kInf, -kInf, bitsOf(kInf), bitsOf(-2.3561945f)},
        {kInf, -1.0f, bitsOf(kInf), 0x80000000u},
        {-kInf, 1.0f, bitsOf(kInf), kPiBits},
        {2.0f, kInf, bitsOf(kInf), bitsOf(1.5707964f)},
        {kNan, kInf, 0xFFFFFFFFu, 0xFFFFFFFFu},  // off the axis: NaN beats infinity
        {floatOf(1u), floatOf(1u), bitsOf(floatOf(1u)), bitsOf(0.7853982f)},
        {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), bitsOf(kInf),
         bitsOf(-0.7853982f)},
    };
    for (const auto& r : rows) {
        // All ones is itself a NaN pattern, so it can stand for any NaN without hiding an expected
        // number. Other values are compared by bits, which tells the -0 phase of (inf, -1) from
        // +0.
        auto match = [](float got, uint32_t want) {
            return want == 0xFFFFFFFFu ? std::isnan(got) : bitsOf(got) == want;
        };
        atEveryIndex(
            [&](ComplexFloat& c) {
                c = {r.re, r.im};
            },
            [&](float mag, float phase, int n, int at) {
                EXPECT_TRUE(match(mag, r.mag))
                    << r.re << "+" << r.im << "i mag " << mag << " n=" << n << " at=" << at;
                EXPECT_TRUE(match(phase, r.phase))
                    << r.re << "+" << r.im << "i phase " << phase << " n=" << n << " at=" << at;
            });
    }
}

// Against libm in double, rounded once. The magnitude is computed exactly that way, so it
// must agree always; the phase comes from a polynomial good to a few double ulps, so it may
// differ where atan2 lies within ~2^-50 relative of a rounding boundary: a handful per
// million, and never by more than one ulp.
TEST_P(CvrtIsa, CartToPolarAgreesWithLibm) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int n = 1 << 20;
    std::vector<ComplexFloat> src(n);
    for (int i = 0; i < n; ++i) {
        switch (i % 3) {
            case 0:  // every binade of both parts
                src[i] = {test::randomFiniteFloat(rng), test::randomFiniteFloat(rng)};
                break;
            case 1:  // the unit square: phases spread over the whole circle
                src[i] = {unit(rng), unit(rng)};
                break;
            default: {  // near the octant boundaries of the reduction
                // The two slopes are tan(pi/8) and tan(3pi/8). Scaling by at most one part in a
                // million puts points on both sides of each boundary, where a wrong choice of
                // branch would show.
                const float a = unit(rng);
                const float t = (rng() % 2) ? 0.41421357f : 2.4142137f;
                src[i] = {a, a * t * (1.0f + 1e-6f * unit(rng))};
            }
        }
    }
    std::vector<float> mag(n), phase(n);
    orvcbCartToPolar(src.data(), mag.data(), phase.data(), n);
    int phaseMismatches = 0;
    for (int i = 0; i < n; ++i) {
        // The square of a float fits a double exactly, with 48 bits at most and no overflow or
        // underflow, so the reference magnitude has rounding only in the sum, the root and the
        // final conversion.
        const double re = src[i].re, im = src[i].im;
        // On the axis atan2 follows the sign of a zero im and the conversion does not, so the two
        // would disagree by 2 pi for a negative re.
        if (im == 0.0) continue;  // the axis rules, tested above
        const float wantMag = static_cast<float>(std::sqrt(re * re + im * im));
        const float wantPhase = static_cast<float>(std::atan2(im, re));
        ASSERT_EQ(bitsOf(mag[i]), bitsOf(wantMag)) << re << " " << im;
        const int64_t d = ulpDistance(phase[i], wantPhase);
        ASSERT_LE(d, 1) << re << " " << im;
        // A one-ulp difference is allowed for a single element but counted, so a phase that is
        // slightly off in general fails the limit below even though each element passes.
        phaseMismatches += d != 0;
    }
    EXPECT_LE(phaseMismatches, 5);
}

TEST_P(CvrtIsa, PolarToCartExamples) {
    // The float nearest pi/2 lies a little above it, so its cosine is about -4.37e-8 and not zero.
    // Doubled by the magnitude, that is the -8.742278e-8f expected for the first element.
    const float halfPi = 1.5707964f;
    float mag[] = {2.0f, 3.0f, 0.0f, -0.0f, 1.0f, kInf, kInf, 1.0f, 1.0f};
    float phase[] = {halfPi, -0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, kInf, kNan};
    ComplexFloat dst[9];
    orvcbPolarToCart(mag, phase, dst, 9);
    EXPECT_EQ(dst[0].re, -8.742278e-8f);
    EXPECT_EQ(dst[0].im, 2.0f);
    EXPECT_EQ(dst[1].re, 2.6327477f);
    EXPECT_EQ(dst[1].im, -1.4382766f);
    EXPECT_EQ(bitsOf(dst[2].re), 0u);
    // A magnitude of -0 is used as a plain factor, so cos(0) * -0 keeps the minus sign.
    EXPECT_EQ(bitsOf(dst[3].re), 0x80000000u);
    EXPECT_EQ(bitsOf(dst[3].im), 0x80000000u);  // sin(0) * -0
    EXPECT_EQ(dst[4].re, 1.0f);
    EXPECT_EQ(bitsOf(dst[4].im), 0u);
    EXPECT_EQ(dst[5].re, kInf);
    EXPECT_TRUE(std::isnan(dst[5].im));  // 0 * inf
    EXPECT_EQ(dst[6].re, kInf);
    EXPECT_EQ(dst[6].im, kInf);
    // An infinite phase has no sine or cosine, so both parts are NaN, the same as for a NaN phase.
    EXPECT_TRUE(std::isnan(dst[7].re) && std::isnan(dst[7].im));
    EXPECT_TRUE(std::isnan(dst[8].re) && std::isnan(dst[8].im));
}

// Arrays at any element offset, not only where vector loads and stores would like them: the
// results are those at offset 0, and the words either side of each output stay untouched.
TEST_P(CvrtIsa, AnyStartOffset) {
    std::mt19937 rng(24);
    const int n = 37;
    std::vector<ComplexFloat> src(n);
    std::vector<float> mag(n), phase(n);
    for (int i = 0; i < n; ++i) {
        // Arbitrary bit patterns, so NaNs, infinities and subnormals turn up among the inputs.
        src[i] = {floatOf(static_cast<uint32_t>(rng())), floatOf(static_cast<uint32_t>(rng()))};
        mag[i] = test::randomFiniteFloat(rng);
        // Two phases out of three stay within about -5 to 5.8; the third may be any float, so
        // shifted arrays also mix ordinary and unusual elements in a vector.
        phase[i] = (i % 3) ? 10.0f * (rng() / 4e9f - 0.5f) : floatOf(static_cast<uint32_t>(rng()));
    }
    std::vector<float> wantMag(n), wantPhase(n);
    std::vector<ComplexFloat> wantCart(n);
    orvcbCartToPolar(src.data(), wantMag.data(), wantPhase.data(), n);
    orvcbPolarToCart(mag.data(), phase.data(), wantCart.data(), n);
    const float guard = -7.0f;
    for (int a = 1; a < 8; ++a) {
        // Multiplying by 3 and 5 modulo 8 gives the outputs other offsets than the inputs: a = 1
        // gives 4 and 6. Both stay within 2 to 8, so a guard always exists in front, and n + 9
        // elements leave room for one behind.
        const int b = (3 * a) % 8 + 1, c = (5 * a) % 8 + 1;  // the outputs' own offsets
        std::vector<ComplexFloat> srcAt(n + 8), cartAt(n + 9, ComplexFloat{guard, guard});
        std::vector<float> magIn(n + 8), phaseIn(n + 8), magAt(n + 9, guard), phaseAt(n + 9, guard);
        for (int i = 0; i < n; ++i) {
            srcAt[a + i] = src[i];
            magIn[a + i] = mag[i];
            phaseIn[a + i] = phase[i];
        }
        orvcbCartToPolar(srcAt.data() + a, magAt.data() + b, phaseAt.data() + c, n);
        orvcbPolarToCart(magIn.data() + a, phaseIn.data() + a, cartAt.data() + b, n);
        for (int i = 0; i < n; ++i) {
            // Even NaN results must repeat bit for bit, as the same version computes them and only
            // the addresses differ.
            ASSERT_EQ(bitsOf(magAt[b + i]), bitsOf(wantMag[i])) << "offset " << a << " i=" << i;
            ASSERT_EQ(bitsOf(phaseAt[c + i]), bitsOf(wantPhase[i])) << "offset " << a << " i=" << i;
            ASSERT_EQ(bitsOf(cartAt[b + i].re), bitsOf(wantCart[i].re)) << "offset " << a;
            ASSERT_EQ(bitsOf(cartAt[b + i].im), bitsOf(wantCart[i].im)) << "offset " << a;
        }
        EXPECT_EQ(magAt[b - 1], guard);
        EXPECT_EQ(magAt[b + n], guard);
        EXPECT_EQ(phaseAt[c - 1], guard);
        EXPECT_EQ(phaseAt[c + n], guard);
        // The im before the first element and the re after the last are the floats that touch the
        // output, so they are the first a stray store would hit.
        EXPECT_EQ(cartAt[b - 1].im, guard);
        EXPECT_EQ(cartAt[b + n].re, guard);
    }
}

// Phases of every size (the reduction of huge ones is exact), and the floats nearest to
// multiples of pi/2, where the reduced argument is smallest.
TEST_P(CvrtIsa, PolarToCartAgreesWithLibm) {
    std::mt19937 rng(22);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int n = 1 << 20;
    std::vector<float> mag(n), phase(n);
    for (int i = 0; i < n; ++i) {
        // The magnitude goes by i % 5 and the phase by i % 4, so every kind of magnitude meets
        // every kind of phase.
        mag[i] = (i % 5 == 0) ? test::randomFiniteFloat(rng) : 1.0f + unit(rng);
        switch (i % 4) {
            case 0:
                phase[i] = test::randomFiniteFloat(rng);
                break;
            case 1:
                phase[i] = 8.0f * unit(rng);
                break;
            case 2:
                // Scaling by 2^0 to 2^39 spreads the phases over the range between small arguments
                // and huge ones.
                phase[i] = std::ldexp(unit(rng), static_cast<int>(rng() % 40));
                break;
            default: {
                // k runs from -1000000 to 999999. Near such a multiple either the sine or the
                // cosine almost vanishes, and an error in the reduced argument becomes a large
                // relative error in the result.
                const double k = static_cast<double>(rng() % 2000000) - 1000000.0;
                phase[i] = static_cast<float>(k * 1.5707963267948966);
            }
        }
    }
    std::vector<ComplexFloat> dst(n);
    orvcbPolarToCart(mag.data(), phase.data(), dst.data(), n);
    int mismatches = 0;
    for (int i = 0; i < n; ++i) {
        const double x = phase[i], m = mag[i];
        // The product is formed in double and rounded to float once; rounding the cosine first
        // could shift the result by an ulp.
        const float wantRe = static_cast<float>(std::cos(x) * m);
        const float wantIm = static_cast<float>(std::sin(x) * m);
        const int64_t dr = ulpDistance(dst[i].re, wantRe), di = ulpDistance(dst[i].im, wantIm);
        ASSERT_LE(dr, 1) << "phase " << phase[i] << " mag " << mag[i] << " re";
        ASSERT_LE(di, 1) << "phase " << phase[i] << " mag " << mag[i] << " im";
        mismatches += (dr != 0) + (di != 0);
    }
    // Two results per element make about two million comparisons, of which ten may be off by one
    // ulp.
    EXPECT_LE(mismatches, 10);
}

// ---- floating-point exceptions -----------------------------------------------------------

// The platform lets a program unmask the invalid-operation trap (many Arm cores do not).
bool canTrapInvalid() {
    // feenableexcept returns -1 when the trap cannot be enabled. On success the trap is masked
    // again at once, so that asking the question leaves the test process as it was.
    if (feenableexcept(FE_INVALID) == -1) return false;
    fedisableexcept(FE_INVALID);
    return true;
}

// Runs body in a child with the invalid and divide-by-zero traps unmasked: a spurious flag
// kills the child with SIGFPE, and the last case it printed names the culprit.
template <class Body>
void expectNoTrap(Body body) {
    // The flags are cleared before the traps go on, so nothing left by earlier code counts against
    // the body. The traps are masked again before printing and exiting, which keeps library code
    // out of the check. Passing takes both exit code 0 and the final message on stderr.
    EXPECT_EXIT(
        {
            std::feclearexcept(FE_ALL_EXCEPT);
            feenableexcept(FE_INVALID | FE_DIVBYZERO);
            body();
            fedisableexcept(FE_ALL_EXCEPT);
            std::fputs("no trap\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "no trap");
}

// Fourteen values, so each test that pairs them has 196 combinations to go through.
const float kSpecials[] = {kInf,  -kInf, kNan,   -kNan,  0.0f, -0.0f, 1.0f,
                           -1.0f, 3e38f, -3e38f, 1e-45f, 3e5f, 1e30f, -0.5f};

// Each case fills a whole vector of every length up to 40 and sits at every index of a longer
// one among ordinary elements, so it meets every lane of every block and the element tails.
template <class Run, class Ordinary, class Special>
void eachPlacement(Run run, Ordinary ordinary, Special special) {
    // The callbacks write into the caller's arrays and run() converts the first n elements. The
    // arrays must hold at least 67 elements, the longest length used here.
    for (int n = 1; n <= 40; ++n) {
        for (int i = 0; i < n; ++i)
            special(i);
        run(n);
    }
    // 67 is 64 + 3, so blocks of 4, 8 or 16 elements all leave a tail of three, and the special
    // element visits both parts.
    const int n = 67;
    for (int at = 0; at < n; ++at) {
        for (int i = 0; i < n; ++i)
            ordinary(i);
        special(at);
        run(n);
    }
}

// Quiet NaNs and infinities raise nothing in atan2 and hypot, so nothing may trap here.
TEST_P(CvrtIsa, CartToPolarRaisesNothingForQuietNansAndInfinities) {
    if (!canTrapInvalid()) GTEST_SKIP() << "floating-point traps cannot be unmasked here";
    expectNoTrap([] {
        std::vector<ComplexFloat> src(67);
        std::vector<float> mag(67), phase(67);
        for (float re : kSpecials) {
            for (float im : kSpecials) {
                // Printed before the conversions run, so the last line on stderr belongs to the
                // pair that trapped.
                std::fprintf(stderr, "case %g%+gi\n", re, im);
                eachPlacement(
                    [&](int n) { orvcbCartToPolar(src.data(), mag.data(), phase.data(), n); },
                    [&](int i) {
                        // At i = 2 this gives im = 0, so the ordinary elements include one on the
                        // axis.
                        src[i] = {0.5f + i, 2.0f - i};
                    },
                    [&](int i) {
                        src[i] = {re, im};
                    });
            }
        }
    });
}

// The pairs whose cos(phase) * mag and sin(phase) * mag raise nothing in double arithmetic
// with the C library (an infinite phase, or an infinite magnitude times a zero sine, does).
std::vector<std::pair<float, float>> quietPolarPairs() {
    std::vector<std::pair<float, float>> pairs;
    for (float m : kSpecials) {
        for (float p : kSpecials) {
            // Cleared for each pair, because flags are sticky and one raised by an earlier pair
            // would condemn all later ones.
            std::feclearexcept(FE_ALL_EXCEPT);
            // volatile keeps the compiler from folding or dropping the products, which would leave
            // the flags unset at run time.
            volatile double c = std::cos(static_cast<double>(p)) * m;
            volatile double s = std::sin(static_cast<double>(p)) * m;
            (void)c;
            (void)s;
            if (!std::fetestexcept(FE_INVALID | FE_DIVBYZERO)) pairs.emplace_back(m, p);
        }
    }
    // Leaves no flags behind from the pairs that were rejected.
    std::feclearexcept(FE_ALL_EXCEPT);
    return pairs;
}

TEST_P(CvrtIsa, PolarToCartRaisesOnlyWhatTheCLibraryWould) {
    if (!canTrapInvalid()) GTEST_SKIP() << "floating-point traps cannot be unmasked here";
    // Worked out before the traps are unmasked, since the pairs to be excluded would raise the
    // very exceptions that kill the child.
    const auto pairs = quietPolarPairs();
    // Guards against a list so short that the test proves nothing. Of 196 pairs the two infinite
    // phases remove 28 and the infinite magnitudes with zero phases 4, which leaves 164.
    ASSERT_GT(pairs.size(), 100u);  // NaN phases and large ones among them
    expectNoTrap([&] {
        std::vector<float> mag(67), phase(67);
        std::vector<ComplexFloat> dst(67);
        for (const auto& pair : pairs) {
            const float m = pair.first, p = pair.second;
            std::fprintf(stderr, "case mag %g phase %g\n", m, p);
            eachPlacement([&](int n) { orvcbPolarToCart(mag.data(), phase.data(), dst.data(), n); },
                          [&](int i) { mag[i] = 1.5f, phase[i] = 0.1f * i - 3.0f; },
                          [&](int i) { mag[i] = m, phase[i] = p; });
        }
    });
}

// Every kernel version gives the scalar one's bits, specials and huge phases included.
TEST(CvrtVersions, AgreeWithScalarBitForBit) {
    const auto isas = test::availableIsas();
    // With a single version there is nothing to compare the scalar one with.
    if (isas.size() < 2) GTEST_SKIP() << "only the portable kernels run here";
    std::mt19937 rng(23);
    // An odd length, so vector versions also end in a partial block.
    const int n = 100003;
    std::vector<ComplexFloat> src(n);
    std::vector<float> mag(n), phase(n);
    for (int i = 0; i < n; ++i) {
        src[i] = {floatOf(static_cast<uint32_t>(rng())), floatOf(static_cast<uint32_t>(rng()))};
        mag[i] = floatOf(static_cast<uint32_t>(rng()));
        // Odd elements take any bit pattern, huge and non-finite phases included; even ones stay
        // near the first turn, where most phases lie in practice.
        phase[i] = (i % 2) ? floatOf(static_cast<uint32_t>(rng())) : 10.0f * (rng() / 4e9f - 0.5f);
    }
    auto runPolar = [&](Isa isa, std::vector<float>& m, std::vector<float>& p) {
        // The chosen version applies until the lambda returns, so each run selects its own and
        // does not affect the next.
        test::IsaScope s(isa);
        // Results are reset first, so an element a version skips shows as zero and not as the
        // value left by the version before.
        m.assign(n, 0.0f);
        p.assign(n, 0.0f);
        orvcbCartToPolar(src.data(), m.data(), p.data(), n);
    };
    auto runCart = [&](Isa isa, std::vector<ComplexFloat>& d) {
        test::IsaScope s(isa);
        d.assign(n, ComplexFloat{0.0f, 0.0f});
        orvcbPolarToCart(mag.data(), phase.data(), d.data(), n);
    };
    std::vector<float> m0, p0, m1, p1;
    std::vector<ComplexFloat> d0, d1;
    runPolar(Isa::Scalar, m0, p0);
    runCart(Isa::Scalar, d0);
    // NaNs match whatever their sign or payload, while +0 and -0 still count as different.
    auto same = [](float a, float b) {
        return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
    };
    // Starts at 1 because the scalar version has already supplied the reference results.
    for (std::size_t v = 1; v < isas.size(); ++v) {
        SCOPED_TRACE(isaName(isas[v]));
        runPolar(isas[v], m1, p1);
        runCart(isas[v], d1);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(same(m0[i], m1[i]) && same(p0[i], p1[i])) << i;
            ASSERT_TRUE(same(d0[i].re, d1[i].re) && same(d0[i].im, d1[i].im))
                << i << " " << phase[i];
        }
    }
}

// Every length to 140 at every start offset mod 64 bytes, with a guard after each output:
// the body and tail paths of every version against the scalar kernel.
TEST(CvrtVersions, AgreeWithScalarAtEveryLengthAndOffset) {
    const auto isas = test::availableIsas();
    if (isas.size() < 2) GTEST_SKIP() << "only the portable kernels run here";
    std::mt19937 rng(24);
    std::uniform_real_distribution<float> unit(-10.0f, 10.0f);
    // A quarter of the values are arbitrary bit patterns, a quarter come from kSpecials and half
    // are ordinary, so most blocks mix elements that need different treatment.
    auto value = [&] {
        switch (rng() % 4) {
            case 0:
                return floatOf(static_cast<uint32_t>(rng()));
            case 1:
                return kSpecials[rng() % std::size(kSpecials)];
            default:
                return unit(rng);
        }
    };
    auto same = [](float a, float b) {
        return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
    };
    constexpr float kGuard = 4321.0f;
    for (int n = 1; n <= 140; ++n) {
        for (int off = 0; off < 16; ++off) {
            // A 64-byte line holds 8 complex elements or 16 floats. The spare room covers both the
            // step to the boundary and the offset, and the output buffers have one element more
            // for the guard.
            std::vector<ComplexFloat> srcBuf(n + 16), dstBuf(n + 17, {kGuard, kGuard});
            std::vector<float> magBuf(n + 32), phaseBuf(n + 32);
            std::vector<float> magOut(n + 33, kGuard), phaseOut(n + 33, kGuard);
            ComplexFloat* src = test::at64(srcBuf, off % 8);
            float* mag = test::at64(magBuf, off);
            // Shifted by five from the magnitude's offset, so the two inputs of one call never
            // share an alignment.
            float* phase = test::at64(phaseBuf, (off + 5) % 16);
            for (int i = 0; i < n; ++i) {
                src[i] = {value(), value()};
                mag[i] = value();
                phase[i] = value();
            }
            std::vector<float> m0(n), p0(n);
            std::vector<ComplexFloat> d0(n);
            {
                // The block limits the scalar choice to the two reference calls; the loop below
                // then selects each other version in turn.
                test::IsaScope scalar(Isa::Scalar);
                orvcbCartToPolar(src, m0.data(), p0.data(), n);
                orvcbPolarToCart(mag, phase, d0.data(), n);
            }
            for (std::size_t v = 1; v < isas.size(); ++v) {
                SCOPED_TRACE(isaName(isas[v]));
                test::IsaScope scope(isas[v]);
                // 3 and 7 are odd, so over the sixteen values of off each float output takes every
                // offset once, in an order unlike the inputs'. The complex output goes through its
                // eight offsets twice.
                float* m1 = test::at64(magOut, (off * 3) % 16);
                float* p1 = test::at64(phaseOut, (off * 7) % 16);
                ComplexFloat* d1 = test::at64(dstBuf, (off * 5) % 8);
                orvcbCartToPolar(src, m1, p1, n);
                orvcbPolarToCart(mag, phase, d1, n);
                for (int i = 0; i < n; ++i) {
                    ASSERT_TRUE(same(m0[i], m1[i]) && same(p0[i], p1[i]))
                        << "n=" << n << " off=" << off << " i=" << i;
                    ASSERT_TRUE(same(d0[i].re, d1[i].re) && same(d0[i].im, d1[i].im))
                        << "n=" << n << " off=" << off << " i=" << i << " phase " << phase[i];
                }
                // Element n is the first after the output, where a vector store that is too wide
                // for the tail would land.
                ASSERT_TRUE(m1[n] == kGuard && p1[n] == kGuard) << "n=" << n << " off=" << off;
                ASSERT_TRUE(d1[n].re == kGuard && d1[n].im == kGuard) << "n=" << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, CvrtIsa, ::testing::ValuesIn(test::allIsas()), test::IsaTest::name);

}  // namespace
}  // namespace orv
