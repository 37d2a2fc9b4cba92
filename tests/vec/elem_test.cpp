/*
 * Exercises the in-place float vector routines orvsbAbs1, orvsbThresh1, orvsbSqrt1 and orvsbMpy1,
 * and the copy orvsbCopy. A table of bad calls drives the argument checks, first with a recording
 * handler and then without one. Small worked examples then pin down signed zeros, NaNs and
 * infinities. Finally checkAllShapes sweeps lengths and alignments, comparing each routine with a
 * scalar reference lambda. Results are mostly compared as bit patterns, because float equality
 * cannot tell -0 from +0 and fails on NaN.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "death.hpp"
#include "float_bits.hpp"
#include "orv.h"
#include "test_support.hpp"
#include "vec/vec.hpp"

namespace orv {
namespace {

using test::bitsOf;
using test::floatOf;

const float kInf = std::numeric_limits<float>::infinity();

// ---- argument checks -------------------------------------------------------------------

struct CheckCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Held as a callable so that each test decides when the bad call runs and under which error
    // handler.
    std::function<void()> call;
    const char* func;
    const char* context;
};

class ElemChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ElemChecks, ReportsFirstFailedCheckAndWritesNothing) {
    const CheckCase& c = GetParam();
    // Must exist before the call, so that the error is recorded and the test goes on to inspect
    // it.
    test::RecordingHandler rec;
    c.call();
    test::expectOneBadArgument(rec, c.func, c.context, nullptr);
}

TEST_P(ElemChecks, DefaultHandlerEndsProcessWithCodeOne) {
    // No RecordingHandler is created here, so the error takes the default route.
    ORV_EXPECT_ERROR_EXIT(GetParam().call(), -5);
}

// Negative so that the sqrt_negative case has something to reject. The root leaves negative
// elements as they are, so the value is still -1 for later cases sharing this array.
float gOne[1] = {-1.0f};

// Several rows break two rules at once to fix the order of the checks: abs_len passes a null
// vector and length 0 yet expects the length report, and copy_src passes two null pointers yet
// expects the one for src.
const std::vector<CheckCase> kElemCases = {
    CheckCase{"abs_len", [] { orvsbAbs1(nullptr, 0); }, "orvsbAbs1", "len<=0"},
    CheckCase{"abs_vec", [] { orvsbAbs1(nullptr, 3); }, "orvsbAbs1", "vec==0"},
    CheckCase{"thresh_len", [] { orvsbThresh1(gOne, -1, 0, 0); }, "orvsbThresh1", "len<=0"},
    CheckCase{"thresh_vec", [] { orvsbThresh1(nullptr, 1, 0, 0); }, "orvsbThresh1", "vec==0"},
    CheckCase{"sqrt_len", [] { orvsbSqrt1(nullptr, 0); }, "orvsbSqrt1", "len<=0"},
    CheckCase{"sqrt_vec", [] { orvsbSqrt1(nullptr, 2); }, "orvsbSqrt1", "vec==0"},
    CheckCase{"sqrt_negative", [] { orvsbSqrt1(gOne, 1); }, "orvsbSqrt1",
              "Element of input vector is negative"},
    CheckCase{"mpy_n", [] { orvsbMpy1(2.0f, nullptr, 0); }, "orvsbMpy1", "n<=0"},
    CheckCase{"mpy_dst", [] { orvsbMpy1(2.0f, nullptr, 5); }, "orvsbMpy1", "dst==0"},
    CheckCase{"copy_n", [] { orvsbCopy(nullptr, nullptr, 0); }, "orvsbCopy", "n<=0"},
    CheckCase{"copy_src", [] { orvsbCopy(nullptr, nullptr, 1); }, "orvsbCopy", "src==0"},
    CheckCase{"copy_dst", [] { orvsbCopy(gOne, nullptr, 1); }, "orvsbCopy", "dst==0"}};

INSTANTIATE_TEST_SUITE_P(All, ElemChecks, ::testing::ValuesIn(kElemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterised tests register as All/ElemChecks, so this plain TEST can use the same name
// without clashing with them.
TEST(ElemChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const CheckCase& c : kElemCases)
        cases.push_back({c.func, c.context});
    test::expectEveryCheckHasACase(
        {"orvsbAbs1", "orvsbThresh1", "orvsbSqrt1", "orvsbMpy1", "orvsbCopy"}, cases);
}

TEST(ElemChecks, RejectedCallsLeaveVectorAlone) {
    test::RecordingHandler rec;
    // Negative values make unwanted work visible: abs would flip the signs, the threshold at 0
    // would raise them to 0, and multiplying by 0 would give -0.
    float v[2] = {-4.0f, -2.0f};
    orvsbAbs1(v, 0);
    orvsbThresh1(v, -3, 0.0f, 0);
    orvsbSqrt1(v, 0);
    orvsbMpy1(0.0f, v, -1);
    EXPECT_EQ(v[0], -4.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(rec.reports().size(), 4u);
}

// ---- worked examples -------------------------------------------------------------------

class ElemIsa : public test::IsaTest {};

TEST_P(ElemIsa, AbsClearsOnlyTheSignBit) {
    float v[] = {-0.0f, -1.5f, kInf, -kInf, floatOf(0xFFC01234u), floatOf(0x80000001u)};
    orvsbAbs1(v, 6);
    EXPECT_EQ(bitsOf(v[0]), 0u);
    EXPECT_EQ(v[1], 1.5f);
    EXPECT_EQ(v[2], kInf);
    EXPECT_EQ(v[3], kInf);
    EXPECT_EQ(bitsOf(v[4]), 0x7FC01234u);
    EXPECT_EQ(bitsOf(v[5]), 1u);
}

TEST_P(ElemIsa, ThresholdExamples) {
    // With rel 0, elements below t are raised to t; with any other rel, 7 as well as 1, elements
    // above t are lowered to it. The last two rows show that -0 counts as less than +0, which only
    // a bit comparison can confirm.
    const struct {
        float t;
        int32_t rel;
        std::vector<float> in, out;
    } rows[] = {
        {1.0f, 1, {0.5f, 1.0f, 2.0f, -3.0f}, {0.5f, 1.0f, 1.0f, -3.0f}},
        {1.0f, 0, {0.5f, 1.0f, 2.0f, -3.0f}, {1.0f, 1.0f, 2.0f, 1.0f}},
        {-2.0f, 0, {-3.0f, -2.0f, -1.0f, 5.0f}, {-2.0f, -2.0f, -1.0f, 5.0f}},
        {-2.0f, 7, {-3.0f, -2.0f, -1.0f, 5.0f}, {-3.0f, -2.0f, -2.0f, -2.0f}},
        {0.0f, 0, {-0.0f}, {0.0f}},
        {-0.0f, 1, {0.0f}, {-0.0f}},
    };
    for (const auto& r : rows) {
        auto v = r.in;
        orvsbThresh1(v.data(), static_cast<int32_t>(v.size()), r.t, r.rel);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(bitsOf(v[i]), bitsOf(r.out[i])) << r.t << " rel " << r.rel << " i " << i;
    }
}

TEST_P(ElemIsa, SqrtLeavesNegativesAndReportsOnceAfterTheWork) {
    test::RecordingHandler rec;
    // Two negatives yield a single report, and the 16 behind them still becomes 4, so a negative
    // does not stop the loop.
    float v[] = {4.0f, -1.0f, 9.0f, -kInf, 16.0f};
    orvsbSqrt1(v, 5);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], -1.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[3], -kInf);
    EXPECT_EQ(v[4], 4.0f);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].context, "Element of input vector is negative");

    rec.clear();
    // Neither -0 nor NaN counts as negative: no report is made, and the root of -0 stays -0.
    float w[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(), kInf, 0.0f};
    orvsbSqrt1(w, 4);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(bitsOf(w[0]), 0x80000000u);
    EXPECT_TRUE(std::isnan(w[1]));
    EXPECT_EQ(w[2], kInf);
}

TEST_P(ElemIsa, MpyFollowsIeeeRules) {
    float v[] = {kInf, 1.0f, -2.0f};
    orvsbMpy1(0.0f, v, 3);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(bitsOf(v[1]), 0u);
    EXPECT_EQ(bitsOf(v[2]), 0x80000000u);

    const float snan = floatOf(0x7F800001u);
    // A factor of 1 still has to multiply, since that is what quietens the signalling NaN. The
    // smallest subnormal must survive, which would fail if subnormals were flushed to zero.
    float w[] = {snan, -0.0f, 3.25f, floatOf(1u), std::numeric_limits<float>::max()};
    const float before[] = {snan, -0.0f, 3.25f, floatOf(1u), std::numeric_limits<float>::max()};
    orvsbMpy1(1.0f, w, 5);
    EXPECT_EQ(bitsOf(w[0]), 0x7FC00001u);  // quietened, payload kept
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(bitsOf(w[i]), bitsOf(before[i])) << i;
}

// ---- all lengths and alignments against a plain loop -----------------------------------

std::vector<float> specials() {
    return {0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            kInf,
            -kInf,
            floatOf(0x7FC00000u),
            floatOf(0xFFC00001u),
            floatOf(1u),
            floatOf(0x80000005u),
            3.0e38f,
            -2.5e-39f};
}

std::vector<float> randomFloats(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    const auto sp = specials();
    std::vector<float> v(n);
    // About one element in five is a special value, so specials land at varying positions among
    // ordinary numbers. The fixed seed makes a failure repeatable.
    for (size_t i = 0; i < n; ++i)
        v[i] = (rng() % 5 == 0) ? sp[rng() % sp.size()] : d(rng);
    return v;
}

// The arrays sit at every offset mod 64 bytes inside an oversized buffer with guard values
// around them, so head, body and tail paths and out-of-range writes all show.
template <class Op, class Ref>
void checkAllShapes(Op op, Ref ref, unsigned seed) {
    constexpr float kGuard = 12345.0f;
    // The furthest element used is 16 + 15 + 140 = 171 floats in, so at least 21 guards remain
    // behind the data and 16 in front of it.
    constexpr int kSize = 192;
    for (int n = 1; n <= 140; ++n) {
        for (int offset = 0; offset < 16; ++offset) {
            const auto data = randomFloats(n, seed + n * 16 + offset);
            alignas(64) float buf[kSize];
            std::fill(std::begin(buf), std::end(buf), kGuard);
            float* v = buf + 16 + offset;
            std::copy(data.begin(), data.end(), v);
            op(v, n);
            for (int i = 0; i < n; ++i) {
                // The reference reads the untouched copy in data, because op has already
                // overwritten v.
                const uint32_t want = bitsOf(ref(data[i]));
                const uint32_t got = bitsOf(v[i]);
                const bool bothNan = std::isnan(floatOf(want)) && std::isnan(floatOf(got));
                // Any NaN matches any other, as payload and sign may differ between the vector and
                // scalar paths. A failed ASSERT leaves only this helper, so a caller's loop goes
                // on to its next setting.
                ASSERT_TRUE(got == want || bothNan)
                    << "n=" << n << " offset=" << offset << " i=" << i << " in=" << data[i]
                    << " got=" << v[i] << " want=" << floatOf(want);
            }
            for (int i = 0; i < kSize; ++i) {
                if (i < 16 + offset || i >= 16 + offset + n) {
                    ASSERT_EQ(buf[i], kGuard) << i;
                }
            }
        }
    }
}

TEST_P(ElemIsa, AbsMatchesLoop) {
    checkAllShapes([](float* v, int n) { orvsbAbs1(v, n); },
                   [](float x) { return floatOf(bitsOf(x) & 0x7FFFFFFFu); }, 1);
}

TEST_P(ElemIsa, ThreshMatchesKeyOrder) {
    // Maps float bits to integers that sort like the values, with -0 just below +0: +0 gives 0, -0
    // gives -1. NaNs fall outside the infinities, a positive one above +inf and a negative one
    // below -inf, so they too can be replaced by t.
    auto key = [](float x) {
        const int32_t b = static_cast<int32_t>(bitsOf(x));
        return b >= 0 ? int64_t{b} : -1 - int64_t{b & 0x7FFFFFFF};
    };
    for (float t : {0.0f, -0.0f, 7.5f, -7.5f, kInf, -kInf}) {
        for (int32_t rel : {0, 1, -4}) {
            checkAllShapes([&](float* v, int n) { orvsbThresh1(v, n, t, rel); },
                           [&](float x) {
                               const bool replace = rel == 0 ? key(x) < key(t) : key(x) > key(t);
                               return replace ? t : x;
                           },
                           2);
        }
    }
}

TEST_P(ElemIsa, SqrtMatchesLoop) {
    test::RecordingHandler rec;  // random inputs hold negatives
    // std::isless is false for NaN and for -0, so both go through std::sqrt, and it raises no
    // invalid flag on a quiet NaN.
    checkAllShapes([](float* v, int n) { orvsbSqrt1(v, n); },
                   [](float x) { return std::isless(x, 0.0f) ? x : std::sqrt(x); }, 3);
}

TEST_P(ElemIsa, MpyMatchesLoop) {
    // The factors reach the edges: -3 times 3.0e38 overflows to -inf, 0 times infinity gives NaN,
    // and 1e-30 drives subnormals to zero.
    for (float s : {0.7f, -3.0f, 0.0f, kInf, 1e-30f}) {
        checkAllShapes([&](float* v, int n) { orvsbMpy1(s, v, n); }, [&](float x) { return x * s; },
                       4);
    }
}

TEST_P(ElemIsa, CopyMovesExactWordsAtEveryRelativeAlignment) {
    std::vector<float> src(272), dst(272);
    // Every word is a distinct signalling NaN, from 0x7F800001 to 0x7F800110. A copy that did
    // arithmetic on them would set the quiet bit, and a misplaced element would show as the wrong
    // payload.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = floatOf(0x7F800001u + static_cast<uint32_t>(i));
    for (int n : {1, 2, 15, 16, 17, 63, 64, 65, 140, 191, 192, 193, 255}) {
        for (int so = 0; so < 16; ++so) {
            for (int d = 0; d < 16; ++d) {
                std::fill(dst.begin(), dst.end(), 0.0f);
                orvsbCopy(src.data() + so, dst.data() + d, n);
                for (int i = 0; i < 272; ++i) {
                    // Outside the target range dst must keep its zero fill. Inside, with so = 5
                    // and d = 3, dst[3] must equal src[5].
                    const uint32_t want = (i >= d && i < d + n) ? bitsOf(src[so + i - d]) : 0u;
                    ASSERT_EQ(bitsOf(dst[i]), want) << n << " " << so << " " << d << " " << i;
                }
            }
        }
    }
    // The same range copies onto itself.
    auto same = src;
    orvsbCopy(same.data(), same.data(), 200);
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(bitsOf(same[i]), bitsOf(src[i]));
}

// The caller's rounding mode and exception masks stay in force through the call and are
// found unchanged after it; the flags the square roots raise are the caller's.
TEST_P(ElemIsa, SqrtKeepsCallerFloatingPointEnvironment) {
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
#if defined(__GLIBC__) && defined(FE_DIVBYZERO)
    // Unmasked; square roots never divide by zero. Most Arm cores (and the emulator) have no
    // trapping exceptions and refuse, leaving nothing to check of the masks.
    const bool masksSettable = feenableexcept(FE_DIVBYZERO) != -1;
#endif
    // 37 is not a multiple of 4, 8 or 16, so vectors of those widths leave a remainder and the
    // tail is tested too.
    std::vector<float> v(37, 2.0f);
    orvsbSqrt1(v.data(), 37);
    const int round = std::fegetround();
#if defined(__GLIBC__) && defined(FE_DIVBYZERO)
    const int enabled = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
#endif
    // Has to be read before fesetenv, which puts the saved flags back over those raised by the
    // roots.
    const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
    // Restored ahead of the expectations, so that a failure cannot leave the altered mode behind
    // and the std::sqrt below rounds to nearest: 0x3FB504F3, against 0x3FB504F4 upward.
    std::fesetenv(&saved);

    EXPECT_EQ(round, FE_UPWARD);
#if defined(__GLIBC__) && defined(FE_DIVBYZERO)
    if (masksSettable) {
        EXPECT_EQ(enabled, FE_DIVBYZERO);
    }
#endif
    EXPECT_TRUE(inexact);
    // sqrt(2) rounded upward is the float above the nearest one.
    EXPECT_EQ(bitsOf(v[0]), bitsOf(std::sqrt(2.0f)) + 1u);
    // Equal bits throughout show that body and tail rounded alike.
    for (float x : v)
        EXPECT_EQ(bitsOf(x), bitsOf(v[0]));
}

// A quiet NaN is no invalid operation for the square root: among ordinary elements, in the
// vector body and the tails alike, it raises no flag.
TEST_P(ElemIsa, SqrtOfQuietNansRaisesNoInvalidFlag) {
    for (int n = 1; n <= 40; ++n) {
        std::vector<float> v(n);
        // Every third element is a quiet NaN with its own payload, and the rest are 4, whose root
        // is exact.
        for (int i = 0; i < n; ++i)
            v[i] = (i % 3 == 0) ? floatOf(0x7FC00000u + static_cast<uint32_t>(i)) : 4.0f;
        std::feclearexcept(FE_ALL_EXCEPT);
        orvsbSqrt1(v.data(), n);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "n=" << n;
        std::feclearexcept(FE_ALL_EXCEPT);
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, ElemIsa, ::testing::ValuesIn(test::allIsas()), test::IsaTest::name);

}  // namespace
}  // namespace orv
