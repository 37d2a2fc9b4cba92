// The managed IIR filter: set-up, filtering, release and their failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "death.hpp"
#include "frame/memory.hpp"
#include "iir/iir.hpp"
#include "iir_reference.hpp"
#include "iir_test_util.hpp"
#include "orv.h"

namespace orv {
namespace {

using test::Expected;
using test::expectReports;
using test::RecordingHandler;

// Frees the state at the end of a test if it still owns its buffers.
struct ManagedState {
    // Zeroed, so that a state whose set-up never succeeded does not carry the marker and the
    // destructor leaves it alone.
    IirState st{};
    ~ManagedState() {
        // Freeing a state that is not set up is reported as an error, so tests that release the
        // state themselves, or whose set-up fails, must not reach orvIirFree here.
        if (st.initMarker == IirInitMarker) orvIirFree(&st);
    }
};

TEST(IirInit, CopiesNormalisesAndClears) {
    const std::vector<float> host = {1.0f, 0.5f, 0.25f, 2.0f, 0.1f, 0.1f};
    std::vector<float> tapVals = host;
    ManagedState m;
    orvsIirInit(IirTypeArrayAlt, tapVals.data(), 2, &m.st);
    EXPECT_EQ(tapVals, host);
    ASSERT_EQ(m.st.initMarker, IirInitMarker);
    EXPECT_EQ(m.st.tapSt.order, 2);
    EXPECT_EQ(m.st.tapSt.iirForm, IirFormDirect);
    EXPECT_EQ(m.st.tapSt.iirType, IirTypeArrayAlt);
    // The leading denominator 2 divides the rest: 1, 0.5, 0.25 become 0.5, 0.25, 0.125, and the
    // two 0.1 values become 0.05. Leaving out a0 moves a1 and a2 down one place, so the layout
    // ends at index 4 and index 5 still holds the copied, undivided 0.1.
    const float want[6] = {
        0.5f, 0.25f, 0.125f, static_cast<float>(0.1f * 0.5), static_cast<float>(0.1f * 0.5), 0.1f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.st.tapSt.taps[i], want[i]) << i;
    EXPECT_EQ(m.st.dlySt.dlyl[0], 0.0f);
    EXPECT_EQ(m.st.dlySt.dlyl[1], 0.0f);
}

TEST(IirInit, OrderZeroFiltersAsAGain) {
    const float tapVals[2] = {3.0f, 2.0f};
    ManagedState m;
    orvsIirInit(IirTypeArray, tapVals, 0, &m.st);
    ASSERT_EQ(m.st.initMarker, IirInitMarker);
    // An order of zero has no delay elements, yet the pointer must still be set. The gain is 3 / 2
    // = 1.5.
    EXPECT_NE(m.st.dlySt.dlyl, nullptr);
    const float in[3] = {1, 2, -4};
    float out[3];
    orvsbIir(&m.st, in, out, 3);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], -6.0f);
}

// Each managed set-up equals the low-level operations on a copy of the coefficients, for both
// signal kinds and both forms, over several calls.
TEST(IirFilter, EqualsTheLowLevelOperations) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> val(-1, 1);
    for (int variant = 0; variant < 4; ++variant) {
        // Bit 0 picks the form and bit 1 the signal kind, so the inits table below has to keep
        // this order: real direct, real cascade, complex direct, complex cascade.
        const bool biquad = variant & 1, complex = variant & 2;
        const int count = biquad ? 3 : 4;
        const std::vector<float> host =
            biquad ? test::randomBiquads(rng, count) : test::randomDirect(rng, count);
        ManagedState m;
        using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
        const InitFn inits[4] = {orvsIirInit, orvsIirInitBq, orvcsIirInit, orvcsIirInitBq};
        inits[variant](IirTypeArray, host.data(), count, &m.st);
        ASSERT_EQ(m.st.initMarker, IirInitMarker);

        // The low-level set-up normalises the coefficients in place, so it gets a copy and host
        // stays as the managed set-up saw it.
        std::vector<float> taps = host;
        IirlTapState tap{};
        biquad ? orvsIirlInitBq(0, taps.data(), count, &tap)
               : orvsIirlInit(0, taps.data(), count, &tap);
        // Room for two floats a state, enough for either signal kind, and one more so that data()
        // is not null.
        std::vector<float> dly(2 * tap.order + 1);
        IirlDlyState ds{};
        complex ? orvcIirlInitDlyl(&tap, reinterpret_cast<ComplexFloat*>(dly.data()), &ds)
                : orvsIirlInitDlyl(&tap, dly.data(), &ds);
        const int ch = complex ? 2 : 1;
        // Odd, even, single, empty and longer blocks in turn. Both filters carry their delay line
        // from one to the next, so a state that went wrong in one block can show up in the outputs
        // of a later one.
        for (int n : {7, 10, 1, 0, 33}) {
            std::vector<float> in(ch * n + 1), a(ch * n + 1),
                b(ch * n + 1);  // never empty: data() != null
            for (float& v : in)
                v = val(rng);
            if (complex) {
                const auto* ci = reinterpret_cast<const ComplexFloat*>(in.data());
                orvcsbIir(&m.st, ci, reinterpret_cast<ComplexFloat*>(a.data()), n);
                orvcsbIirl(&tap, &ds, ci, reinterpret_cast<ComplexFloat*>(b.data()), n);
            } else {
                orvsbIir(&m.st, in.data(), a.data(), n);
                orvsbIirl(&tap, &ds, in.data(), b.data(), n);
            }
            ASSERT_EQ(a, b) << "variant " << variant << " block " << n;
        }
        // Equal outputs do not prove equal states, so the delay lines are compared as well: one
        // float a state for real signals, two for complex ones.
        for (int k = 0; k < ch * tap.order; ++k)
            EXPECT_EQ(m.st.dlySt.dlyl[k], dly[k]);
    }
}

TEST(IirLifecycle, SetUpTwiceAndFreeTwiceAreRefused) {
    RecordingHandler rec;
    // Usable in both forms: as direct order 2 and as one section it has b = 2, 0, 0 and a = 1,
    // -0.5, 0.
    const float tapVals[6] = {2, 0, 0, 1, -0.5f, 0};
    IirState st{};
    orvsIirInitBq(IirTypeArray, tapVals, 1, &st);
    // A snapshot of the record with its buffer addresses. The byte comparisons further down would
    // show a refused set-up that had put new buffers in place of the old ones.
    const IirState first = st;
    orvcsIirInit(IirTypeArray, tapVals, 2, &st);
    expectReports(
        rec, {{"orvcsIirInit",
               "IIR filter state structure is already initialized! Use orvIirFree to free it"}});
    EXPECT_EQ(std::memcmp(&st, &first, sizeof st), 0);
    rec.clear();
    // Every set-up refuses a state that is set up already, and leaves it as it was.
    using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
    const std::pair<const char*, InitFn> others[] = {{"orvsIirInit", orvsIirInit},
                                                     {"orvsIirInitBq", orvsIirInitBq},
                                                     {"orvcsIirInitBq", orvcsIirInitBq}};
    for (const auto& [name, fn] : others) {
        fn(IirTypeArray, tapVals, 1, &st);
        expectReports(rec, {{name,
                             "IIR filter state structure is already initialized! Use "
                             "orvIirFree to free it"}});
        EXPECT_EQ(std::memcmp(&st, &first, sizeof st), 0);
        rec.clear();
    }
    orvIirFree(&st);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(st.initMarker, 0);
    EXPECT_EQ(st.tapSt.taps, nullptr);  // the released addresses are not left behind
    EXPECT_EQ(st.dlySt.dlyl, nullptr);
    // The second free and the filter call after it are both refused on the cleared marker. They
    // are checked together, so the reports must come in call order, and out keeps its 7.
    orvIirFree(&st);
    float in[1] = {1}, out[1] = {7};
    orvsbIir(&st, in, out, 1);
    expectReports(rec, {{"orvIirFree", "IIR filter wasn't initialized"},
                        {"orvsbIir", "IIR filter wasn't initialized"}});
    EXPECT_EQ(out[0], 7.0f);
}

// The complex kernel walks twice the delay floats a real state owns; the kinds are kept apart.
TEST(IirLifecycle, SignalKindMismatchIsRefused) {
    RecordingHandler rec;
    const float tapVals[6] = {2, 0, 0, 1, -0.5f, 0};
    ManagedState real, cplx;
    orvsIirInitBq(IirTypeArray, tapVals, 1, &real.st);
    orvcsIirInitBq(IirTypeArray, tapVals, 1, &cplx.st);
    // The filter would turn the first 1 into 2, so a 9 that is still there shows the refused call
    // wrote no output.
    ComplexFloat cin[2] = {{1, 1}, {1, 1}}, cout[2] = {{9, 9}, {9, 9}};
    float in[2] = {1, 1}, out[2] = {9, 9};
    orvcsbIir(&real.st, cin, cout, 2);
    orvsbIir(&cplx.st, in, out, 2);
    expectReports(rec, {{"orvcsbIir", "IIR filter state is for real signals"},
                        {"orvsbIir", "IIR filter state is for complex signals"}});
    EXPECT_EQ(cout[0].re, 9.0f);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(real.st.dlySt.dlyl[0], 0.0f);
}

// spareWord is the host's to keep a tag in: no operation reads or writes it, and the signal
// kind is still told apart whatever the host stored there.
TEST(IirLifecycle, SpareWordIsTheHosts) {
    RecordingHandler rec;
    const float tapVals[6] = {2, 0, 0, 1, -0.5f, 0};
    using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
    const InitFn inits[4] = {orvsIirInit, orvcsIirInit, orvsIirInitBq, orvcsIirInitBq};
    for (int op = 0; op < 4; ++op) {
        // Here bit 0 is the signal kind and ops 2 and 3 are the cascade, which differs from the
        // order used in EqualsTheLowLevelOperations. The count follows the form: order 2, or one
        // section, both with two states a channel.
        const bool complex = op & 1;
        IirState st{};
        st.spareWord = 0x5eed + op;
        inits[op](IirTypeArray, tapVals, op < 2 ? 2 : 1, &st);
        ASSERT_EQ(st.initMarker, IirInitMarker);
        EXPECT_EQ(st.spareWord, 0x5eed + op);
        for (int32_t tag : {0, 1, 2, -1}) {
            st.spareWord = tag;
            // Four floats for a complex state of order 2, two for a real one. Without this the
            // second pass would not start with 2: the outputs for 1, 1 are 2 and 3, and the next 1
            // would give 2 + 0.5 * 3 = 3.5.
            std::fill_n(st.dlySt.dlyl, complex ? 4 : 2, 0.0f);  // each pass starts at rest
            float in[2] = {1, 1}, out[2] = {9, 9};
            ComplexFloat cin[2] = {{1, 1}, {1, 1}}, cout[2] = {{9, 9}, {9, 9}};
            if (complex) {
                orvcsbIir(&st, cin, cout, 2);
                // The call of the wrong kind comes second, on a state that has just filtered, and
                // must leave its output at 9 whatever the tag says.
                orvsbIir(&st, in, out, 2);
                EXPECT_EQ(cout[0].re, 2.0f);
                EXPECT_EQ(out[0], 9.0f);
            } else {
                orvsbIir(&st, in, out, 2);
                orvcsbIir(&st, cin, cout, 2);
                EXPECT_EQ(out[0], 2.0f);
                EXPECT_EQ(cout[0].re, 9.0f);
            }
            const char* wrong = complex ? "orvsbIir" : "orvcsbIir";
            expectReports(rec, {{wrong, complex ? "IIR filter state is for complex signals"
                                                : "IIR filter state is for real signals"}});
            rec.clear();
            // The refused call is an error, so the stored status goes back to zero along with the
            // recorded reports before the next tag is tried.
            setErrorStatus(0);
            EXPECT_EQ(st.spareWord, tag);
        }
        st.spareWord = 42;
        orvIirFree(&st);
        EXPECT_TRUE(rec.reports().empty());
        EXPECT_EQ(st.spareWord, 42);
        EXPECT_EQ(st.initMarker, 0);
    }
}

// ---- argument checks --------------------------------------------------------------------------

struct ManagedCheck {
    // Becomes part of the test's name, so it has to be made of letters, digits and underscores and
    // be unique within its table.
    std::string name;
    std::function<void(IirState*)> call;
    // The one report the call must give. The rows leave out the status, which then takes the
    // default of -5 from Expected.
    Expected report;
};

// Valid as direct order 2 and as one section, with b0 and a0 both 1. As direct order 1 the leading
// denominator would be the third value, 0, so the cases that pass a count of 1 to a direct set-up
// have to stop before the coefficients are normalised.
const float gTapVals[6] = {1, 0, 0, 1, 0, 0};

class IirChecks : public ::testing::TestWithParam<ManagedCheck> {};

TEST_P(IirChecks, ReportAndChangeNothing) {
    RecordingHandler rec;
    IirState st{};
    // A value that does not count as set up, so the set-up check lets it through and the filter
    // and free calls refuse it. Finding it unchanged afterwards shows that the refused call did
    // not write the marker.
    st.initMarker = 5;
    GetParam().call(&st);
    expectReports(rec, {GetParam().report});
    EXPECT_EQ(st.initMarker, 5);
    EXPECT_EQ(st.tapSt.taps, nullptr);
}

// The same cases without a RecordingHandler: the report itself now ends the process, with the
// argument status -5 as the exit status.
TEST_P(IirChecks, DefaultHandlerEndsTheProcess) {
    IirState st{};
    ORV_EXPECT_ERROR_EXIT(GetParam().call(&st), -5);
}

// Several rows pass more than one bad argument to pin down the order of the checks. A null state
// wins over null coefficients and order -1, null coefficients win over order -1, and a bad count
// wins over type 5. The filter rows pass null samples, and the state is still what gets reported.
// A reordering of checks in the library will fail here.
const std::vector<ManagedCheck> kManagedCases = {
    ManagedCheck{"state",
                 [](IirState*) { orvsIirInit(0, nullptr, -1, nullptr); },
                 {"orvsIirInit", "statePtr==0"}},
    ManagedCheck{"taps",
                 [](IirState* s) { orvcsIirInit(0, nullptr, -1, s); },
                 {"orvcsIirInit", "tapVals==0"}},
    ManagedCheck{"order",
                 [](IirState* s) { orvsIirInit(5, gTapVals, -1, s); },
                 {"orvsIirInit", "order < 0"}},
    ManagedCheck{"quads",
                 [](IirState* s) { orvsIirInitBq(5, gTapVals, 0, s); },
                 {"orvsIirInitBq", "numQuads <= 0"}},
    ManagedCheck{"handover",
                 [](IirState* s) { orvcsIirInitBq(2, gTapVals, 1, s); },
                 {"orvcsIirInitBq", "iirType is out of range"}},
    ManagedCheck{"type",
                 [](IirState* s) { orvsIirInit(-1, gTapVals, 1, s); },
                 {"orvsIirInit", "iirType is out of range"}},
    ManagedCheck{
        "free_null", [](IirState*) { orvIirFree(nullptr); }, {"orvIirFree", "statePtr==0"}},
    ManagedCheck{"free_unset",
                 [](IirState* s) { orvIirFree(s); },
                 {"orvIirFree", "IIR filter wasn't initialized"}},
    ManagedCheck{"filter_null",
                 [](IirState*) { orvsbIir(nullptr, nullptr, nullptr, 0); },
                 {"orvsbIir", "statePtr==0"}},
    ManagedCheck{"cfilter_null",
                 [](IirState*) { orvcsbIir(nullptr, nullptr, nullptr, 0); },
                 {"orvcsbIir", "statePtr==0"}},
    ManagedCheck{"cfilter_unset",
                 [](IirState* s) { orvcsbIir(s, nullptr, nullptr, 0); },
                 {"orvcsbIir", "IIR filter wasn't initialized"}}};

// The names come from the rows, so a failure reads as All/ and the name of the check instead of an
// index.
INSTANTIATE_TEST_SUITE_P(All, IirChecks, ::testing::ValuesIn(kManagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The set-up checks once for each of the four set-ups (their order is one and the same).
std::vector<ManagedCheck> setUpCases() {
    using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
    struct Init {
        const char* name;
        InitFn fn;
        bool biquad;
    };
    // The biquad flag selects both the count that is refused and the text expected for it, so it
    // has to match the function beside it.
    const Init inits[] = {{"orvsIirInit", orvsIirInit, false},
                          {"orvcsIirInit", orvcsIirInit, false},
                          {"orvsIirInitBq", orvsIirInitBq, true},
                          {"orvcsIirInitBq", orvcsIirInitBq, true}};
    std::vector<ManagedCheck> v;
    for (const Init& in : inits) {
        // The lambdas outlive this function and its table, so they capture copies of the pointer
        // and of badCount, not references.
        const InitFn fn = in.fn;
        // Zero is a valid order, a plain gain, so the direct form needs -1 to be refused. A
        // cascade needs at least one section, so zero is already too few.
        const int32_t badCount = in.biquad ? 0 : -1;
        const std::string n = in.name;
        v.push_back({n + "_state",
                     [fn](IirState*) { fn(0, gTapVals, 1, nullptr); },
                     {in.name, "statePtr==0"}});
        v.push_back(
            {n + "_taps", [fn](IirState* s) { fn(0, nullptr, 1, s); }, {in.name, "tapVals==0"}});
        v.push_back({n + "_count",
                     [fn, badCount](IirState* s) { fn(0, gTapVals, badCount, s); },
                     {in.name, in.biquad ? "numQuads <= 0" : "order < 0"}});
        // Everything but the type is acceptable to the checks here, so the type check is the one
        // that must answer.
        v.push_back({n + "_type",
                     [fn](IirState* s) { fn(2, gTapVals, 1, s); },
                     {in.name, "iirType is out of range"}});
    }
    return v;
}
const std::vector<ManagedCheck> kSetUpCases = setUpCases();

// A second instantiation of the same fixture: both tests above run for these rows too, and the
// prefix keeps their names apart from those under All.
INSTANTIATE_TEST_SUITE_P(EverySetUp, IirChecks, ::testing::ValuesIn(kSetUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IirChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const auto* table : {&kManagedCases, &kSetUpCases})
        for (const ManagedCheck& c : *table)
            cases.push_back({c.report.func, c.report.context});
    // IirLifecycle.SetUpTwiceAndFreeTwiceAreRefused and .SignalKindMismatchIsRefused check these
    // from a set-up state, which the fixture's cannot be.
    const char* again =
        "IIR filter state structure is already initialized! Use orvIirFree to free it";
    // Function and text must match the reports word for word. An entry belongs here when a test
    // outside the two tables provokes that report, and should go if that test does.
    const std::vector<test::CheckCaseRef> elsewhere = {
        {"orvsIirInit", again},
        {"orvcsIirInit", again},
        {"orvsIirInitBq", again},
        {"orvcsIirInitBq", again},
        {"orvsbIir", "IIR filter wasn't initialized"},
        {"orvsbIir", "IIR filter state is for complex signals"},
        {"orvcsbIir", "IIR filter state is for real signals"}};
    test::expectEveryCheckHasACase({"orvsIirInit", "orvcsIirInit", "orvsIirInitBq",
                                    "orvcsIirInitBq", "orvIirFree", "orvsbIir", "orvcsbIir"},
                                   cases, elsewhere);
}

// ---- failures inside: heap and low-level operations -------------------------------------------

int gRequests = 0;
int gFailMask = 0;  // bit i: fail request i of the set-up (0: coefficients, 1: delay line)
bool failSelected(std::size_t) {
    // Tests the bit for this request and then counts on, whatever the size asked for. With mask 2
    // the first request gives (2 >> 0) & 1 = 0 and succeeds, the second gives (2 >> 1) & 1 = 1 and
    // fails.
    return (gFailMask >> gRequests++) & 1;
}

TEST(IirFailures, OutOfMemoryReleasesWhatWasObtained) {
    // In turn: the coefficients fail, the delay line fails, both fail.
    for (int mask : {1, 2, 3}) {
        for (int op = 0; op < 4; ++op) {
            RecordingHandler rec;
            IirState st{};
            st.initMarker = 77;
            // The counter runs on across calls, so it has to be zero before each set-up or the
            // mask would be applied to the wrong requests.
            gRequests = 0;
            gFailMask = mask;
            setHeapFailHook(&failSelected);
            using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
            const InitFn inits[4] = {orvsIirInit, orvcsIirInit, orvsIirInitBq, orvcsIirInitBq};
            const char* names[4] = {"orvsIirInit", "orvcsIirInit", "orvsIirInitBq",
                                    "orvcsIirInitBq"};
            inits[op](IirTypeArray, gTapVals, 1, &st);
            // The hook stays in force until it is replaced, so it comes off before anything else
            // can ask the heap for memory.
            setHeapFailHook(nullptr);
            EXPECT_EQ(gRequests, 2) << "both requests are made";
            // One report even when both requests failed, with a status of its own instead of the
            // -5 of the argument checks.
            expectReports(rec, {{names[op], "insufficiency of memory for IIR filter state",
                                 StatusOutOfMemory}});
            // The marker and the null address survive, so a set-up that runs out of memory has not
            // begun to fill the state. LowLevelSetUpFailureIsPassedOnAndUndone shows the other
            // case, where the marker is cleared.
            EXPECT_EQ(st.initMarker, 77);
            EXPECT_EQ(st.tapSt.taps, nullptr);
        }
    }
    // Under the default handler the report ends the process with the stored status.
    gRequests = 0;
    // The delay line fails here after the coefficients were obtained.
    gFailMask = 2;
    IirState st{};
    ORV_EXPECT_ERROR_EXIT(
        {
            setHeapFailHook(&failSelected);
            orvsIirInit(0, gTapVals, 2, &st);
        },
        -4);
}

std::vector<std::size_t> gSizes;
bool recordSize(std::size_t rawSize) {
    gSizes.push_back(rawSize);
    // False lets the request go ahead, so the set-ups under test succeed while their sizes are
    // noted.
    return false;
}

// The two requests of each set-up, in order: coefficients with one float more for the signal
// kind, then the delay line (floats for real signals, float pairs for complex ones). The hook
// sees the aligned block's raw size, which adds the same overhead to every request.
TEST(IirBuffers, SizesFollowFormAndSignalKind) {
    // Long enough for the largest case, two sections of six. Being all ones, it has no zero where
    // a set-up divides.
    const float taps[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    using InitFn = void (*)(int32_t, const float*, int32_t, IirState*);
    struct Case {
        InitFn init;
        int count;
        // The coefficient count is that of the host layout plus one: order 3 gives 2 * 4 + 1 = 9,
        // order 0 gives 3, and two sections give 2 * 6 + 1 = 13. The delay line has one float per
        // order or two per section, doubled for complex signals.
        std::size_t tapFloats, dlyFloats;
    };
    const Case cases[] = {{orvsIirInit, 3, 9, 3},
                          {orvcsIirInit, 3, 9, 6},
                          {orvsIirInit, 0, 3, 0},
                          {orvsIirInitBq, 2, 13, 4},
                          {orvcsIirInitBq, 2, 13, 8}};
    // The overhead itself: an order-0 delay line is a block of no elements.
    gSizes.clear();
    setHeapFailHook(&recordSize);
    void* empty = allocAlignedFloats(0);
    setHeapFailHook(nullptr);
    freeAligned(empty);
    // at() throws if the allocation never reached the hook, so the sizes below cannot be compared
    // with a missing overhead.
    const std::size_t overhead = gSizes.at(0);
    for (const Case& c : cases) {
        // Declared inside the loop, so each case starts from a state that is not set up and its
        // buffers are freed before the next one.
        ManagedState m;
        gSizes.clear();
        setHeapFailHook(&recordSize);
        c.init(IirTypeArray, taps, c.count, &m.st);
        setHeapFailHook(nullptr);
        // Checked before indexing, and fatal, because the two lines below would otherwise read
        // past the end of a shorter list.
        ASSERT_EQ(gSizes.size(), 2u);
        EXPECT_EQ(gSizes[0], overhead + c.tapFloats * sizeof(float));
        EXPECT_EQ(gSizes[1], overhead + c.dlyFloats * sizeof(float));
    }
}

TEST(IirFailures, LowLevelSetUpFailureIsPassedOnAndUndone) {
    RecordingHandler rec;
    // At order 2 the leading denominator is at index 3, which is the taps[order+1] named in the
    // report.
    const float zeroA0[6] = {1, 2, 3, 0, 1, 1};
    IirState st{};
    st.initMarker = 3;
    orvsIirInit(IirTypeArray, zeroA0, 2, &st);
    // The low-level operation reports first and the managed one adds a backtrace entry with an
    // empty text. The marker then reads 0 instead of 3, so this failure leaves the state marked as
    // not set up.
    expectReports(
        rec, {{"orvsIirlInit", "taps[order+1] equals zero"}, {"orvsIirInit", "", StatusBacktrace}});
    EXPECT_EQ(st.initMarker, 0);

    rec.clear();
    setErrorStatus(0);
    // The leading numerator of a section is zero here, which the cascade set-up refuses. The
    // report names orvsIirlInitBq although the signal is complex, because the coefficients are
    // real for both kinds.
    const float zeroB0[6] = {0, 2, 3, 1, 1, 1};
    orvcsIirInitBq(IirTypeArray, zeroB0, 1, &st);
    expectReports(
        rec, {{"orvsIirlInitBq", "taps[?] equals zero"}, {"orvcsIirInitBq", "", StatusBacktrace}});
    EXPECT_EQ(st.initMarker, 0);
}

TEST(IirFailures, FilteringFailureIsPassedOnAndTheStateKept) {
    RecordingHandler rec;
    ManagedState m;
    orvsIirInit(IirTypeArray, gTapVals, 2, &m.st);
    float out[2];
    // The state passes the managed checks, so the null input is found by the low-level filter and
    // the report comes in two parts, as with a failed set-up.
    orvsbIir(&m.st, nullptr, out, 2);
    expectReports(rec, {{"orvsbIirl", "inSamps==0"}, {"orvsbIir", "", StatusBacktrace}});
    EXPECT_EQ(m.st.initMarker, IirInitMarker);

    rec.clear();
    setErrorStatus(0);
    // A state of its own, because the real one above would be refused for its signal kind before
    // the samples were looked at.
    ManagedState c;
    orvcsIirInit(IirTypeArray, gTapVals, 2, &c.st);
    ComplexFloat in[1] = {{1, 1}};
    // Both the output and the count are bad, and the report must name the output. The state stays
    // set up, so ManagedState still frees it at the end.
    orvcsbIir(&c.st, in, nullptr, -1);
    expectReports(rec, {{"orvcsbIirl", "outSamps==0"}, {"orvcsbIir", "", StatusBacktrace}});
    EXPECT_EQ(c.st.initMarker, IirInitMarker);
}

}  // namespace
}  // namespace orv
