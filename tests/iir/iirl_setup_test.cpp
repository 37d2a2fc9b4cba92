// Coefficient and delay-line set-up of the low-level IIR records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "death.hpp"
#include "iir/iir.hpp"
#include "iir_test_util.hpp"
#include "orv.h"

namespace orv {
namespace {

using test::Expected;
using test::expectReports;
using test::RecordingHandler;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Compares bit patterns rather than values, so 0.0f and -0.0f count as different and a NaN can
// match itself. The size assertion keeps the loop from indexing past a shorter result, but it
// returns only from this helper, so the calling test carries on after a mismatch.
void expectArray(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(test::bitsOf(got[i]), test::bitsOf(want[i]))
            << "position " << i << ": " << got[i];
}

// ---- normalisation ----------------------------------------------------------------------------

TEST(IirlInit, DirectFormNormalisesInPlace) {
    // host holds the order+1 b coefficients and then the order+1 a coefficients, 2*(order+1)
    // floats in all, which puts a0 at index order+1. want is the whole array after the call,
    // including slots the set-up does not rewrite.
    struct Case {
        int order;
        std::vector<float> host, want;
    };
    // In the first row a0 is 2 at index 3. The b values halve to 0.25, 0.125, 0.0625, while a1 and
    // a2 halve to 0.25 and 0.125 and move down one slot, over a0. The last slot keeps its old
    // 0.25. With order 0 there is no a1 to move, so slot 0 becomes 3/2 = 1.5 and the 2 stays where
    // it was.
    const Case cases[] = {
        {2,
         {0.5f, 0.25f, 0.125f, 2.0f, 0.5f, 0.25f},
         {0.25f, 0.125f, 0.0625f, 0.25f, 0.125f, 0.25f}},
        {0, {3.0f, 2.0f}, {1.5f, 2.0f}},
        // 1/3 rounded once: b1 / 3 in double, then one rounding to float.
        {1,
         {1.0f, 2.0f, 3.0f, 1.0f},
         {static_cast<float>(1.0 / 3.0), static_cast<float>(2.0 * (1.0 / 3.0)),
          static_cast<float>(1.0 * (1.0 / 3.0)), 1.0f}},
    };
    for (const Case& c : cases) {
        for (int type : {IirTypeArray, IirTypeArrayAlt}) {
            // The set-up rewrites the array it is given, so each type needs a new copy of the row.
            std::vector<float> taps = c.host;
            IirlTapState st{};
            orvsIirlInit(type, taps.data(), c.order, &st);
            expectArray(taps, c.want);
            EXPECT_EQ(st.order, c.order);
            // The record points into the caller's own array, so that array has to outlive the
            // record's use.
            EXPECT_EQ(st.taps, taps.data());
            EXPECT_EQ(st.iirType, type);
            EXPECT_EQ(st.iirForm, IirFormDirect);
        }
    }
}

TEST(IirlInit, CascadeCompactsSectionsAndGathersGain) {
    // Each section is six floats, b0 b1 b2 a0 a1 a2. The set-up writes one overall gain and then
    // four ratios a section, which takes 1 + 4*3 = 13 of the 18 slots.
    std::vector<float> taps = {2, 1, 0.5f, 4,    1,     2,      1,     3,    5,
                               8, 2, 4,    0.5f, 0.25f, 0.125f, 0.25f, 0.5f, 1};
    IirlTapState st{};
    orvsIirlInitBq(IirTypeArray, taps.data(), 3, &st);
    // The gain is the product of b0/a0 over the sections: 2/4 * 1/8 * 0.5/0.25 = 0.125. Each
    // section then gives a1/a0, a2/a0, b1/b0, b2/b0; for the first that is 1/4, 2/4, 1/2, 0.5/2,
    // or 0.25, 0.5, 0.5, 0.25.
    const std::vector<float> want = {0.125f, 0.25f, 0.5f, 0.5f, 0.25f, 0.25f, 0.5f,
                                     3.0f,   5.0f,  2.0f, 4.0f, 0.5f,  0.25f};
    expectArray(std::vector<float>(taps.begin(), taps.begin() + 13), want);
    // The tail keeps the host's leftovers.
    expectArray(std::vector<float>(taps.begin() + 13, taps.end()), {0.25f, 0.125f, 0.25f, 0.5f, 1});
    // The order of a cascade is two per section, so three sections give 6. The delay-line set-up
    // reads its length from this field.
    EXPECT_EQ(st.order, 6);
    EXPECT_EQ(st.iirForm, IirFormBiquad);
    EXPECT_EQ(st.taps, taps.data());
}

TEST(IirlInit, ZeroTestFailsSignedZerosAndNaNAfterWritingTheRecord) {
    // NaN does not compare equal to zero, yet it has to be refused with the same report, so the
    // zero test cannot be a plain equality.
    for (float bad : {0.0f, -0.0f, kNaN}) {
        RecordingHandler rec;
        std::vector<float> taps = {0.5f, 0.25f, 0.125f, bad, 0.5f, 0.25f};
        const std::vector<float> before = taps;
        IirlTapState st{};
        orvsIirlInit(IirTypeArray, taps.data(), 2, &st);
        expectReports(rec, {{"orvsIirlInit", "taps[order+1] equals zero"}});
        // The coefficients are scaled only after the zero test passes, so a refused array keeps
        // every bit. The record, by contrast, is already filled in, and its fields do not tell a
        // caller that the set-up failed.
        expectArray(taps, before);
        EXPECT_EQ(st.order, 2);
        EXPECT_EQ(st.taps, taps.data());
        EXPECT_EQ(st.iirForm, IirFormDirect);
    }
}

TEST(IirlInit, TinyLeadingCoefficientOverflowsWithoutReport) {
    RecordingHandler rec;
    // denorm_min is 2^-149, so its reciprocal 2^149 is beyond the float range. Even the smallest
    // numerator, 0.125, gives 2^146 and rounds to infinity.
    std::vector<float> taps = {0.5f, 0.25f, 0.125f, std::numeric_limits<float>::denorm_min(),
                               0.5f, 0.25f};
    IirlTapState st{};
    orvsIirlInit(IirTypeArray, taps.data(), 2, &st);
    EXPECT_TRUE(rec.reports().empty());
    // Only the first five slots are rewritten for order 2; the sixth still holds the host's 0.25f
    // and is left out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(taps[i], kInf) << i;
}

#if defined(__x86_64__)
// Under denormals-are-zero the zero test reads a subnormal leading coefficient as zero and
// refuses it, in both forms; without DAZ the same coefficient is accepted (see above).
TEST(IirlInit, DenormalsAreZeroRefusesASubnormalLeadingCoefficient) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const unsigned csr = _mm_getcsr();
    // 0x0040 is the denormals-are-zero bit of MXCSR. It is OR-ed in so that the rounding mode and
    // exception masks stay as they were.
    _mm_setcsr(csr | 0x0040u);
    std::vector<float> direct = {0.5f, 0.25f, 0.125f, tiny, 0.5f, 0.25f};
    // The subnormals stand at b0 of section 0 and at a0 of section 1. The cascade stops at the
    // first of them, so this array adds one report, not two.
    std::vector<float> sections = {tiny, 1, 0.5f, 4, 1, 2, 1, 3, 5, -tiny, 2, 4};
    RecordingHandler rec;
    IirlTapState st{};
    orvsIirlInit(IirTypeArray, direct.data(), 2, &st);
    orvsIirlInitBq(IirTypeArray, sections.data(), 2, &st);
    // The old mode comes back before any assertion, because a failing ASSERT returns from the test
    // at once and would leave the mode set for the tests that follow.
    _mm_setcsr(csr);
    ASSERT_EQ(rec.reports().size(), 2u);
    EXPECT_EQ(rec.reports()[0].context, "taps[order+1] equals zero");
    EXPECT_EQ(rec.reports()[1].func, "orvsIirlInitBq");
}
#endif

TEST(IirlInit, CascadeZeroTestStopsAtTheFailingSection) {
    for (int pos : {6, 9}) {  // b0, then a0, of section 1
        for (float bad : {0.0f, -0.0f, kNaN}) {
            RecordingHandler rec;
            // Refilled for every bad value, since the call has already compacted section 0 by the
            // time it meets section 1.
            std::vector<float> taps = {2, 1, 0.5f, 4, 1, 2, 1, 3, 5, 8, 2, 4};
            taps[pos] = bad;
            IirlTapState st{};
            orvsIirlInitBq(IirTypeArray, taps.data(), 2, &st);
            expectReports(rec, {{"orvsIirlInitBq", "taps[?] equals zero"}});
            // Section 0 has been compacted into slots 1 to 4 when section 1 fails. Slot 0 still
            // holds the host's b0 of 2 and not a gain, so the gain is stored only once all
            // sections have passed. The array is then neither the host's layout nor a finished
            // one.
            EXPECT_EQ(taps[0], 2.0f);
            expectArray(std::vector<float>(taps.begin() + 1, taps.begin() + 5),
                        {0.25f, 0.5f, 0.5f, 0.25f});
            EXPECT_EQ(st.order, 4);
            EXPECT_EQ(st.iirForm, IirFormBiquad);
        }
    }
}

TEST(IirlInit, HandOverTakesTheHostArray) {
    std::vector<float> direct = {3.0f, 2.0f};
    // For a hand-over the taps argument is the address of a pointer variable, cast to float*. The
    // set-up takes the array from that variable and sets it to null, so the caller no longer holds
    // a pointer to it.
    float* var = direct.data();
    IirlTapState st{};
    orvsIirlInit(IirTypeHandOver, reinterpret_cast<float*>(&var), 0, &st);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(st.taps, direct.data());
    EXPECT_EQ(st.iirType, IirTypeHandOver);
    EXPECT_EQ(direct[0], 1.5f);

    // One section with b0/a0 = 2/1 puts the gain 2 in slot 0, and a1/a0 = -0.5 follows in slot 1.
    std::vector<float> bq = {2, 0, 0, 1, -0.5f, 0};
    var = bq.data();
    orvsIirlInitBq(IirTypeHandOver, reinterpret_cast<float*>(&var), 1, &st);
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(st.taps, bq.data());
    EXPECT_EQ(bq[0], 2.0f);
    EXPECT_EQ(bq[1], -0.5f);

    // A zero a0 after the hand-over: the variable is already nulled, the array unchanged.
    RecordingHandler rec;
    std::vector<float> zero = {3.0f, 0.0f};
    var = zero.data();
    orvsIirlInit(IirTypeHandOver, reinterpret_cast<float*>(&var), 0, &st);
    expectReports(rec, {{"orvsIirlInit", "taps[order+1] equals zero"}});
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(st.taps, zero.data());
    EXPECT_EQ(zero[0], 3.0f);
}

// ---- argument checks of both set-ups ----------------------------------------------------------

struct SetupCheck {
    const char* name;
    // The test passes in the record so that it can look at it afterwards. Rows that check a null
    // record ignore the argument and pass nullptr themselves.
    std::function<void(IirlTapState*)> call;
    Expected report;
};

class IirlInitChecks : public ::testing::TestWithParam<SetupCheck> {};

// Namespace-scope variables let the table's lambdas do without captures. All rows share this
// array, which works because a rejected call must not write to it.
float gTaps[6] = {1, 2, 3, 4, 5, 6};
// Its address is a valid non-null argument that leads to a null array, so the hand-over rows get
// past the taps check and fail at the inner pointer.
float* gNullVar = nullptr;

TEST_P(IirlInitChecks, ReportsFirstFailureAndWritesNothing) {
    RecordingHandler rec;
    // The 7s and the address one past the start of gTaps differ from what the rows pass in, so any
    // field the set-up stored before reporting would show.
    IirlTapState st{7, gTaps + 1, 7, 7};
    const float saved[6] = {gTaps[0], gTaps[1], gTaps[2], gTaps[3], gTaps[4], gTaps[5]};
    GetParam().call(&st);
    expectReports(rec, {GetParam().report});
    EXPECT_EQ(st.order, 7);
    EXPECT_EQ(st.taps, gTaps + 1);
    EXPECT_EQ(st.iirType, 7);
    EXPECT_EQ(st.iirForm, 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gTaps[i], saved[i]);
}

TEST_P(IirlInitChecks, DefaultHandlerEndsTheProcess) {
    // No recording handler is installed here, so the report goes to the default handler, which
    // does not return.
    IirlTapState st{};
    ORV_EXPECT_ERROR_EXIT(GetParam().call(&st), -5);
}

// Most rows break later checks as well, which pins the order: record, taps, order or section
// count, type, and last the hand-over's inner pointer. Row "order", for instance, also passes type
// 9 but must report the negative order. The row with 1 << 30 sections would need an order of 2^31,
// one more than a signed 32-bit integer holds.
const std::vector<SetupCheck> kInitCases = {
    SetupCheck{"all_bad",
               [](IirlTapState*) { orvsIirlInit(9, nullptr, -1, nullptr); },
               {"orvsIirlInit", "tapStPtr==0"}},
    SetupCheck{"taps",
               [](IirlTapState* s) { orvsIirlInit(9, nullptr, -1, s); },
               {"orvsIirlInit", "taps==0"}},
    SetupCheck{"order",
               [](IirlTapState* s) { orvsIirlInit(9, gTaps, -1, s); },
               {"orvsIirlInit", "order < 0"}},
    SetupCheck{"type_high",
               [](IirlTapState* s) { orvsIirlInit(3, gTaps, 2, s); },
               {"orvsIirlInit", "iirType is out of range"}},
    SetupCheck{"type_low",
               [](IirlTapState* s) { orvsIirlInit(-1, gTaps, 2, s); },
               {"orvsIirlInit", "iirType is out of range"}},
    SetupCheck{"handover_null",
               [](IirlTapState* s) { orvsIirlInit(2, reinterpret_cast<float*>(&gNullVar), 0, s); },
               {"orvsIirlInit", "*((float**)taps)==0"}},
    SetupCheck{"bq_state",
               [](IirlTapState*) { orvsIirlInitBq(0, gTaps, 1, nullptr); },
               {"orvsIirlInitBq", "tapStPtr==0"}},
    SetupCheck{"bq_taps",
               [](IirlTapState* s) { orvsIirlInitBq(0, nullptr, 0, s); },
               {"orvsIirlInitBq", "taps==0"}},
    SetupCheck{"bq_count",
               [](IirlTapState* s) { orvsIirlInitBq(9, gTaps, 0, s); },
               {"orvsIirlInitBq", "numQuads <= 0"}},
    SetupCheck{"bq_count_huge",
               [](IirlTapState* s) { orvsIirlInitBq(0, gTaps, 1 << 30, s); },
               {"orvsIirlInitBq", "numQuads is out of range"}},
    SetupCheck{"bq_type",
               [](IirlTapState* s) { orvsIirlInitBq(3, gTaps, 1, s); },
               {"orvsIirlInitBq", "iirType is out of range"}},
    SetupCheck{
        "bq_handover_null",
        [](IirlTapState* s) { orvsIirlInitBq(2, reinterpret_cast<float*>(&gNullVar), 1, s); },
        {"orvsIirlInitBq", "*((float**)taps)==0"}}};

INSTANTIATE_TEST_SUITE_P(All, IirlInitChecks, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IirlInitChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const SetupCheck& c : kInitCases)
        cases.push_back({c.report.func, c.report.context});
    // The zero tests come after the record is written, which the fixture's check forbids:
    // IirlInit.ZeroTestFailsSignedZerosAndNaNAfterWritingTheRecord and
    // IirlInit.CascadeZeroTestStopsAtTheFailingSection check them.
    test::expectEveryCheckHasACase(
        {"orvsIirlInit", "orvsIirlInitBq"}, cases,
        {{"orvsIirlInit", "taps[order+1] equals zero"}, {"orvsIirlInitBq", "taps[?] equals zero"}});
}

// ---- delay line -------------------------------------------------------------------------------

TEST(IirlInitDlyl, ClearsOrderElementsAndKeepsTheAddress) {
    std::vector<float> taps = {1, 0, 0, 1, 0, 0};
    IirlTapState st{};
    orvsIirlInit(IirTypeArray, taps.data(), 2, &st);
    // The array is longer than the order of 2, so the two trailing 9s show where the clearing
    // stops.
    std::vector<float> dly(4, 9.0f);
    IirlDlyState ds{};
    orvsIirlInitDlyl(&st, dly.data(), &ds);
    EXPECT_EQ(ds.dlyl, dly.data());
    expectArray(dly, {0.0f, 0.0f, 9.0f, 9.0f});

    std::vector<float> bq(18, 1.0f);
    orvsIirlInitBq(IirTypeArray, bq.data(), 3, &st);
    // Negative zeros make the bitwise comparison tell a slot that was cleared to +0.0f from one
    // that was never written.
    std::vector<float> real(8, -0.0f);
    orvsIirlInitDlyl(&st, real.data(), &ds);
    expectArray(real, {0, 0, 0, 0, 0, 0, -0.0f, -0.0f});
    // For complex data the order counts complex elements, so order 6 clears twelve floats, and the
    // seventh element must survive.
    std::vector<ComplexFloat> cplx(7, ComplexFloat{-1.0f, -0.0f});
    orvcIirlInitDlyl(&st, cplx.data(), &ds);
    EXPECT_EQ(ds.dlyl, reinterpret_cast<float*>(cplx.data()));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(test::bitsOf(cplx[i].re), 0u);
        EXPECT_EQ(test::bitsOf(cplx[i].im), 0u);
    }
    EXPECT_EQ(cplx[6].re, -1.0f);
}

TEST(IirlInitDlyl, OrderZeroAcceptsANullArray) {
    RecordingHandler rec;
    float taps[2] = {3, 2};
    IirlTapState st{};
    orvsIirlInit(IirTypeArray, taps, 0, &st);
    // The field starts as some non-null address, so finding null afterwards proves that the call
    // stored the null array.
    IirlDlyState ds{reinterpret_cast<float*>(&st)};
    orvsIirlInitDlyl(&st, nullptr, &ds);
    orvcIirlInitDlyl(&st, nullptr, &ds);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(ds.dlyl, nullptr);
}

TEST(IirlInitDlyl, ReportsEveryFailureUpToTheCheckpoint) {
    float taps[6] = {1, 0, 0, 1, 0, 0};
    float dly[4] = {5, 5, 5, 5};  // room for two complex elements
    struct Case {
        const char* name;
        // The records are filled in by hand, in the order length, taps, type, form, because a
        // set-up call would refuse to produce most of the broken ones.
        IirlTapState tap;
        bool nullTap, nullDlyState, nullArray;
        std::vector<const char*> texts;
    };
    // Failures are gathered in two groups. Null records end the call first, which is why
    // "both_records" does not report its null array. After that, bad taps, order or form and a
    // null array are reported together: null taps and form 9 give the same text twice, followed by
    // the one for the array. Forms 1 and 3 are accepted, and their empty lists expect no report.
    const Case cases[] = {
        {"both_records", {}, true, true, true, {"tapStPtr==0", "dlyStPtr==0"}},
        {"dly_record", {2, taps, 0, 0}, false, true, false, {"dlyStPtr==0"}},
        {"taps_and_form",
         {2, nullptr, 0, 9},
         false,
         false,
         true,
         {"structure *tapStPtr wasn't initialized", "structure *tapStPtr wasn't initialized",
          "dlyl==0"}},
        {"array", {2, taps, 0, 0}, false, false, true, {"dlyl==0"}},
        {"negative_order",
         {-1, taps, 0, 0},
         false,
         false,
         false,
         {"structure *tapStPtr wasn't initialized"}},
        {"form_one", {2, taps, 0, 1}, false, false, false, {}},
        {"form_three", {2, taps, 0, 3}, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* func : {"orvsIirlInitDlyl", "orvcIirlInitDlyl"}) {
            RecordingHandler rec;
            // A passing case clears these elements, so they are set again before each call; dly[0]
            // is the one looked at below.
            dly[0] = dly[1] = 5;
            IirlDlyState ds{nullptr};
            const IirlTapState* tp = c.nullTap ? nullptr : &c.tap;
            IirlDlyState* dp = c.nullDlyState ? nullptr : &ds;
            float* arr = c.nullArray ? nullptr : dly;
            // The fourth letter of the name tells the real function from the complex one, so one
            // string both selects the call and names it in the expected reports.
            if (func[3] == 's')
                orvsIirlInitDlyl(tp, arr, dp);
            else
                orvcIirlInitDlyl(tp, reinterpret_cast<ComplexFloat*>(arr), dp);
            std::vector<Expected> want;
            for (const char* t : c.texts)
                want.push_back({func, t});
            expectReports(rec, want);
            if (!c.texts.empty()) {
                EXPECT_EQ(ds.dlyl, nullptr);
                EXPECT_EQ(dly[0], 5.0f);
            } else {
                EXPECT_EQ(ds.dlyl, dly);
                EXPECT_EQ(dly[0], 0.0f);
            }
        }
    }
    std::vector<test::CheckCaseRef> seen;
    for (const Case& c : cases)
        for (const char* func : {"orvsIirlInitDlyl", "orvcIirlInitDlyl"})
            for (const char* t : c.texts)
                seen.push_back({func, t});
    test::expectEveryCheckHasACase({"orvsIirlInitDlyl", "orvcIirlInitDlyl"}, seen);
}

TEST(IirlInitDlyl, EarlierFailureStopsAtTheFirstCheckpoint) {
    RecordingHandler rec;
    // The error status is already set when the call begins. All arguments are valid, so the
    // unchanged null in ds.dlyl can only come from the function stopping at its first checkpoint,
    // without a report of its own.
    setErrorStatus(StatusBadArgument);
    float taps[2] = {3, 2};
    IirlTapState st{0, taps, 0, 0};
    IirlDlyState ds{nullptr};
    float dly[1] = {4};
    orvsIirlInitDlyl(&st, dly, &ds);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(ds.dlyl, nullptr);
}

TEST(IirlInitDlyl, DefaultHandlerEndsTheProcess) {
    IirlTapState st{2, nullptr, 0, 0};
    IirlDlyState ds{};
    ORV_EXPECT_ERROR_EXIT(orvsIirlInitDlyl(&st, nullptr, &ds), -5);
    ORV_EXPECT_ERROR_EXIT(orvcIirlInitDlyl(nullptr, nullptr, &ds), -5);
}

}  // namespace
}  // namespace orv
