#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "death.hpp"
#include "orv.h"
#include "float_bits.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

using Vec = std::vector<float>;

using test::bitsOf;
using test::ulpDistance;

Vec randomVec(std::mt19937& rng, size_t n) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Vec v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

// Cuts total into random block lengths of 1 to maxLen.
std::vector<int32_t> randomCuts(std::mt19937& rng, int32_t total, int32_t maxLen) {
    std::vector<int32_t> cuts;
    std::uniform_int_distribution<int32_t> len(1, maxLen);
    while (total > 0) {
        const int32_t l = std::min(total, len(rng));
        cuts.push_back(l);
        total -= l;
    }
    return cuts;
}

// ---- independent model: the definitions evaluated in double ------------------------------
//
// The model keeps the whole signal in time order (the loaded history first) and evaluates
// each output from it; it knows nothing of delay arrays or kernel phases.

struct SingleRateModel {
    Vec h;
    std::vector<double> sig;  // history then every input so far

    SingleRateModel(const Vec& taps, const Vec& history) : h(taps) {
        // Zero history, overwritten by what was loaded (oldest first, newest last).
        sig.assign(h.size() - 1, 0.0);
        for (size_t i = 0; i < history.size(); ++i)
            sig[sig.size() - history.size() + i] = history[i];
    }

    // One call of n outputs. Outputs that reach into the history, and the lone first direct
    // output when n - T is odd, add products one at a time; the others add taps (k, k + 1)
    // to each other first, tap 0 alone first for odd T.
    Vec filter(const Vec& x) {
        const size_t T = h.size(), n = x.size(), base = sig.size();
        for (float v : x)
            sig.push_back(v);
        Vec y(n);
        for (size_t i = 0; i < n; ++i) {
            auto xs = [&](size_t k) { return sig[base + i - k]; };
            const bool paired = i >= T && !(i == T && (n - T) % 2 == 1);
            double acc = 0.0;
            if (!paired) {
                for (size_t k = 0; k < T; ++k)
                    acc += double(h[k]) * xs(k);
            } else {
                size_t k = 0;
                if (T % 2 == 1) acc += double(h[0]) * xs(0), k = 1;
                for (; k < T; k += 2)
                    acc += double(h[k]) * xs(k) + double(h[k + 1]) * xs(k + 1);
            }
            y[i] = float(acc);
        }
        return y;
    }

    // The delay array in filtering order: newest first, T elements (the last one is the
    // sample T steps old, which no output reads again).
    Vec delay() const {
        Vec d(h.size());
        for (size_t k = 0; k < d.size() && k < sig.size(); ++k)
            d[k] = float(sig[sig.size() - 1 - k]);
        return d;
    }
};

// Multirate: the inputs spread over a grid (input g at position Pu + g*U), filtered with the
// taps over the grid, every D-th value kept from Pd. Zero grid positions are added like any
// other: adding a zero product never changes a sum that starts at +0.0.
struct MultiRateModel {
    Vec h;
    int U, Pu, D, Pd;
    std::vector<double> inputs;  // history then every input so far
    size_t histLen;
    int64_t produced = 0;

    MultiRateModel(const Vec& taps, int u, int pu, int d, int pd, const Vec& history)
        : h(taps), U(u), Pu(pu), D(d), Pd(pd) {
        histLen = (h.size() + U - 1) / U;
        inputs.assign(histLen, 0.0);
        for (size_t i = 0; i < history.size(); ++i)
            inputs[histLen - history.size() + i] = history[i];
    }

    double grid(int64_t j) const {
        const int64_t g = j - Pu;
        if (g < 0 || g % U != 0) return 0.0;
        return inputs[g / U];
    }

    Vec filter(const Vec& x) {
        for (float v : x)
            inputs.push_back(v);
        const int64_t nOut = int64_t(x.size()) / D * U;
        Vec y(nOut);
        const int64_t origin = int64_t(histLen) * U;  // grid position of the stream's first input
        for (int64_t i = 0; i < nOut; ++i) {
            const int64_t j = origin + Pd + (produced + i) * D;
            double acc = 0.0;
            for (size_t t = 0; t < h.size(); ++t)
                acc += double(h[t]) * grid(j - int64_t(t));
            y[i] = float(acc);
        }
        produced += nOut;
        return y;
    }

    Vec delay() const {
        Vec d(histLen);
        for (size_t k = 0; k < histLen; ++k)
            d[k] = float(inputs[inputs.size() - 1 - k]);
        return d;
    }
};

// ---- a filter under test -----------------------------------------------------------------

struct Filter {
    Vec taps, dly;
    FirlTapState ts{};
    FirlDlyState ds{};

    // history: oldest first, as the host supplies it; empty for a zeroed delay line.
    Filter(const Vec& h, const Vec& history, int U = 0, int Pu = 0, int D = 1, int Pd = 0)
        : taps(h) {
        orvsFirlInit(taps.data(), int32_t(taps.size()), &ts);
        if (U > 0) {
            ts.multiRate = 1;
            ts.interpFactor = U;
            ts.interpPhase = Pu;
            ts.decimFactor = D;
            ts.decimPhase = Pd;
        }
        const size_t len = U > 0 ? (h.size() + U - 1) / U : h.size();
        dly.assign(len, 12345.0f);  // the set-up must overwrite whatever was there
        orvsFirlInitDlyl(&ts, dly.data(), &ds);
        if (history.empty()) {
            orvsFirlSetDlyl(&ts, nullptr, &ds);
        } else {
            orvsFirlSetDlyl(&ts, history.data(), &ds);
        }
    }

    // One call; checks the canaries past the output and that the input is left alone.
    Vec filter(const Vec& x) {
        const int D = ts.multiRate ? ts.decimFactor : 1;
        const int U = ts.multiRate ? ts.interpFactor : 1;
        const int32_t n = int32_t(x.size()) / D;
        Vec in = x;
        Vec out(size_t(n) * U + 3, -777.0f);
        orvsbFirl(&ts, &ds, in.data(), out.data(), n);
        EXPECT_EQ(std::memcmp(in.data(), x.data(), x.size() * sizeof(float)), 0) << "input changed";
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[size_t(n) * U + c], -777.0f);
        out.resize(size_t(n) * U);
        return out;
    }

    // The state that carries across calls: all but the last element in single rate.
    Vec liveDelay() const {
        Vec d = dly;
        if (!ts.multiRate) d.pop_back();
        return d;
    }
};

void expectSameBits(const Vec& got, const Vec& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(bitsOf(got[i]), bitsOf(want[i]))
            << what << " at " << i << ": " << got[i] << " vs " << want[i];
}

// ---- argument checks -----------------------------------------------------------------------

float gTaps[4] = {1, 2, 3, 4};
float gDly[4];
float gIn[64];
float gOut[64];

FirlTapState readyTaps() {
    FirlTapState t{};
    orvsFirlInit(gTaps, 4, &t);
    return t;
}
FirlDlyState readyDly(const FirlTapState& t) {
    FirlDlyState d{};
    orvsFirlInitDlyl(&t, gDly, &d);
    orvsFirlSetDlyl(&t, nullptr, &d);
    return d;
}
FirlTapState multiTaps(int U, int Pu, int D, int Pd) {
    FirlTapState t = readyTaps();
    t.multiRate = 1;
    t.interpFactor = U;
    t.interpPhase = Pu;
    t.decimFactor = D;
    t.decimPhase = Pd;
    return t;
}

struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* func;
    const char* context;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class FirlChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FirlChecks, ReportsFirstFailedCheck) {
    const CheckCase& c = GetParam();
    test::RecordingHandler rec;
    c.call();
    test::expectOneBadArgument(rec, c.func, c.context, "orvfirl");
}

void firl(FirlTapState t, FirlDlyState d, int32_t n) {
    orvsbFirl(&t, &d, gIn, gOut, n);
}

const std::vector<CheckCase> kFirlCases = {
    CheckCase{"init_taps",
              [] {
                  FirlTapState t{};
                  orvsFirlInit(nullptr, 0, &t);
              },
              "orvsFirlInit", "Null buffer pointer"},
    CheckCase{"init_state", [] { orvsFirlInit(gTaps, 4, nullptr); }, "orvsFirlInit",
              "Null buffer pointer"},
    CheckCase{"init_len",
              [] {
                  FirlTapState t{};
                  orvsFirlInit(gTaps, 0, &t);
              },
              "orvsFirlInit", "Invalid array length"},
    CheckCase{"initdly_all_null", [] { orvsFirlInitDlyl(nullptr, nullptr, nullptr); },
              "orvsFirlInitDlyl", "Null buffer pointer"},
    CheckCase{"initdly_state",
              [] {
                  FirlTapState t = readyTaps();
                  orvsFirlInitDlyl(&t, gDly, nullptr);
              },
              "orvsFirlInitDlyl", "Null buffer pointer"},
    CheckCase{"initdly_taps",
              [] {
                  FirlDlyState d{};
                  orvsFirlInitDlyl(nullptr, gDly, &d);
              },
              "orvsFirlInitDlyl", "Null buffer pointer"},
    CheckCase{"initdly_interp0",
              [] {
                  FirlTapState t = multiTaps(0, 0, 1, 0);
                  FirlDlyState d{};
                  orvsFirlInitDlyl(&t, gDly, &d);
              },
              "orvsFirlInitDlyl", "interpFactor<1"},
    CheckCase{"initdly_decim0",
              [] {
                  FirlTapState t = multiTaps(2, 0, -3, 0);
                  FirlDlyState d{};
                  orvsFirlInitDlyl(&t, gDly, &d);
              },
              "orvsFirlInitDlyl", "decimFactor<1"},
    CheckCase{"settaps_state", [] { orvsFirlSetTaps(gTaps, nullptr); }, "orvsFirlSetTaps",
              "Null buffer pointer"},
    CheckCase{"setdly_state",
              [] {
                  FirlTapState t{};
                  orvsFirlSetDlyl(&t, gDly, nullptr);
              },
              "orvsFirlSetDlyl", "Null buffer pointer"},
    CheckCase{"setdly_taps",
              [] {
                  FirlDlyState d{};
                  orvsFirlSetDlyl(nullptr, gDly, &d);
              },
              "orvsFirlSetDlyl", "Null buffer pointer"},
    CheckCase{"firl_all_null", [] { orvsbFirl(nullptr, nullptr, nullptr, nullptr, 0); },
              "orvsbFirl", "Null buffer pointer"},
    CheckCase{"firl_taps",
              [] {
                  FirlDlyState d{};
                  orvsbFirl(nullptr, &d, nullptr, nullptr, 0);
              },
              "orvsbFirl", "Null buffer pointer"},
    CheckCase{"firl_in",
              [] {
                  FirlTapState t{};
                  FirlDlyState d{};
                  orvsbFirl(&t, &d, nullptr, gOut, 0);
              },
              "orvsbFirl", "Null buffer pointer"},
    CheckCase{"firl_out",
              [] {
                  FirlTapState t{};
                  FirlDlyState d{};
                  orvsbFirl(&t, &d, gIn, nullptr, 0);
              },
              "orvsbFirl", "Null buffer pointer"},
    CheckCase{"firl_len_zero",
              [] {
                  FirlTapState t{};
                  FirlDlyState d{};
                  orvsbFirl(&t, &d, gIn, gOut, 0);
              },
              "orvsbFirl", "Invalid array length"},
    CheckCase{"firl_len_negative",
              [] {
                  FirlTapState t = readyTaps();
                  firl(t, readyDly(t), -4);
              },
              "orvsbFirl", "Invalid array length"},
    CheckCase{"firl_dly_attached_only",
              [] {
                  FirlTapState t = readyTaps();
                  FirlDlyState d{};
                  orvsFirlInitDlyl(&t, gDly, &d);
                  firl(t, d, 4);
              },
              "orvsbFirl", "Not filter mode"},
    CheckCase{"firl_dly_mode_two",
              [] {
                  FirlTapState t = readyTaps();
                  FirlDlyState d = readyDly(t);
                  d.filterMode = 2;
                  firl(t, d, 4);
              },
              "orvsbFirl", "Not filter mode"},
    CheckCase{"firl_tap_mode",
              [] {
                  FirlTapState t = readyTaps();
                  FirlDlyState d = readyDly(t);
                  t.filterMode = 0;
                  firl(t, d, 4);
              },
              "orvsbFirl", "Not filter mode"},
    CheckCase{"firl_dly_of_a_longer_filter",
              [] {
                  // A delay record set up from a 50-tap filter used with a
                  // 3-tap one: its length would take the kernel past the taps.
                  static float taps50[50], dly50[50];
                  FirlTapState t50{};
                  orvsFirlInit(taps50, 50, &t50);
                  FirlDlyState d{};
                  orvsFirlInitDlyl(&t50, dly50, &d);
                  orvsFirlSetDlyl(&t50, nullptr, &d);
                  FirlTapState t3{};
                  orvsFirlInit(gTaps, 3, &t3);
                  firl(t3, d, 4);
              },
              "orvsbFirl", "dlylLen!=tapsLen"},
    CheckCase{"firl_dly_of_a_shorter_filter",
              [] {
                  FirlTapState t = readyTaps();
                  FirlDlyState d = readyDly(t);
                  d.dlylLen = 3;
                  firl(t, d, 4);
              },
              "orvsbFirl", "dlylLen!=tapsLen"},
    CheckCase{"firl_multirate_dly_too_short",
              [] {
                  // Four taps over a grid of two phases need two delay
                  // elements.
                  FirlTapState t = multiTaps(2, 0, 1, 0);
                  FirlDlyState d = readyDly(t);
                  d.dlylLen = 1;
                  firl(t, d, 4);
              },
              "orvsbFirl", "dlylLen<ceil(tapsLen/interpFactor)"},
    CheckCase{"firl_interp0",
              [] {
                  FirlTapState t = multiTaps(2, 0, 1, 0);
                  FirlDlyState d = readyDly(t);
                  t.interpFactor = 0;
                  firl(t, d, 4);
              },
              "orvsbFirl", "interpFactor<1"},
    CheckCase{"firl_decim0",
              [] {
                  FirlTapState t = multiTaps(1, 0, 1, 0);
                  FirlDlyState d = readyDly(t);
                  t.decimFactor = 0;
                  firl(t, d, 4);
              },
              "orvsbFirl", "decimFactor<1"},
    CheckCase{"firl_interp_phase",
              [] {
                  FirlTapState t = multiTaps(2, 2, 1, 0);
                  firl(t, readyDly(t), 4);
              },
              "orvsbFirl", "interpPhase out of range"},
    CheckCase{"firl_interp_phase_negative",
              [] {
                  FirlTapState t = multiTaps(2, -1, 1, 0);
                  firl(t, readyDly(t), 4);
              },
              "orvsbFirl", "interpPhase out of range"},
    CheckCase{"firl_decim_phase",
              [] {
                  FirlTapState t = multiTaps(1, 0, 3, 3);
                  firl(t, readyDly(t), 4);
              },
              "orvsbFirl", "decimPhase out of range"},
    CheckCase{"firl_too_many_inputs",
              [] {
                  FirlTapState t = multiTaps(1, 0, 3, 0);
                  firl(t, readyDly(t), INT32_MAX / 2);
              },
              "orvsbFirl", "Invalid array length"},
    CheckCase{"firl_too_many_outputs",
              [] {
                  FirlTapState t = multiTaps(4, 0, 1, 0);
                  firl(t, readyDly(t), INT32_MAX / 4 + 1);
              },
              "orvsbFirl", "Invalid array length"}};

INSTANTIATE_TEST_SUITE_P(All, FirlChecks, ::testing::ValuesIn(kFirlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirlChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const CheckCase& c : kFirlCases)
        cases.push_back({c.func, c.context});
    test::expectEveryCheckHasACase(
        {"orvsFirlInit", "orvsFirlInitDlyl", "orvsFirlSetTaps", "orvsFirlSetDlyl", "orvsbFirl"},
        cases);
}

TEST(FirlChecks, RejectedCallsWriteNothing) {
    test::RecordingHandler rec;
    float taps[3] = {1, 2, 3}, dly[3] = {7, 8, 9}, in[8] = {1, 1, 1, 1, 1, 1, 1, 1}, out[8] = {};
    FirlTapState t{};
    orvsFirlInit(taps, 3, &t);
    FirlDlyState d{};
    orvsFirlInitDlyl(&t, dly, &d);
    d.filterMode = 1;
    const FirlTapState t0 = t;
    t.multiRate = 1;
    t.decimPhase = 5;
    orvsbFirl(&t, &d, in, out, 8);
    t = t0;
    orvsbFirl(&t, &d, in, out, 0);
    t.filterMode = 3;
    orvsbFirl(&t, &d, in, out, 8);
    ASSERT_EQ(rec.reports().size(), 3u);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(dly[0], 7.0f);
    EXPECT_EQ(dly[1], 8.0f);
    EXPECT_EQ(dly[2], 9.0f);
    EXPECT_EQ(d.filterMode, 1);

    // A failed set-up leaves the record as it was.
    FirlTapState bad = multiTaps(0, 0, 1, 0);
    FirlDlyState before{gDly, 42, 1};
    FirlDlyState dd = before;
    orvsFirlInitDlyl(&bad, dly, &dd);
    EXPECT_EQ(dd.dlylLen, 42);
    EXPECT_EQ(dd.dlyl, gDly);
}

TEST(FirlChecksDeath, DefaultHandlerEndsProcess) {
    ORV_EXPECT_ERROR_EXIT(orvsbFirl(nullptr, nullptr, nullptr, nullptr, 1), -5);
    FirlTapState t = multiTaps(2, 0, 0, 0);
    FirlDlyState d{};
    ORV_EXPECT_ERROR_EXIT(orvsFirlInitDlyl(&t, gDly, &d), -5);
}

// ---- record set-up -------------------------------------------------------------------------

TEST(FirlSetup, InitAttachesTheArrayAndLeavesValues) {
    float taps[3] = {0.5f, -2.0f, 3.25f};
    FirlTapState t;
    std::memset(&t, 0x5A, sizeof t);
    orvsFirlInit(taps, 3, &t);
    EXPECT_EQ(t.taps, taps);
    EXPECT_EQ(t.tapsLen, 3);
    EXPECT_EQ(t.interpFactor, 1);
    EXPECT_EQ(t.interpPhase, 0);
    EXPECT_EQ(t.decimFactor, 1);
    EXPECT_EQ(t.decimPhase, 0);
    EXPECT_EQ(t.multiRate, 0);
    EXPECT_EQ(t.filterMode, 1);
    EXPECT_EQ(t.reserved, 0);
    EXPECT_EQ(taps[0], 0.5f);
    EXPECT_EQ(taps[1], -2.0f);
    EXPECT_EQ(taps[2], 3.25f);
}

TEST(FirlSetup, SetTapsCopiesOrZeroes) {
    float taps[3] = {1, 2, 3};
    const float fresh[3] = {4, 5, 6};
    FirlTapState t;
    orvsFirlInit(taps, 3, &t);
    t.filterMode = 0;
    orvsFirlSetTaps(fresh, &t);
    EXPECT_EQ(t.taps, taps);
    EXPECT_EQ(taps[0], 4.0f);
    EXPECT_EQ(taps[2], 6.0f);
    EXPECT_EQ(t.filterMode, 1);
    t.filterMode = 0;
    orvsFirlSetTaps(nullptr, &t);
    for (float v : taps)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(t.filterMode, 1);
}

TEST(FirlSetup, DelayLengthFollowsTheTapRecord) {
    const struct {
        int32_t tapsLen, multiRate, interp, want;
    } rows[] = {{5, 0, 1, 5}, {5, 0, 3, 5}, {5, 1, 2, 3}, {4, 1, 2, 2},
                {4, 1, 1, 4}, {1, 0, 1, 1}, {3, 1, 7, 1}, {7, 1, 7, 1}};
    for (const auto& r : rows) {
        float taps[8] = {};
        FirlTapState t;
        orvsFirlInit(taps, r.tapsLen, &t);
        t.multiRate = r.multiRate;
        t.interpFactor = r.interp;
        t.filterMode = 0;  // not looked at
        float dly[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        FirlDlyState d{nullptr, 0, 1};
        orvsFirlInitDlyl(&t, dly, &d);
        EXPECT_EQ(d.dlyl, dly);
        EXPECT_EQ(d.dlylLen, r.want) << r.tapsLen << " " << r.multiRate << " " << r.interp;
        EXPECT_EQ(d.filterMode, 0);
        EXPECT_EQ(dly[0], 9.0f);  // contents untouched
    }
}

TEST(FirlSetup, SetDlylCases) {
    float taps[5] = {};
    FirlTapState t;
    orvsFirlInit(taps, 5, &t);
    float dly[5] = {9, 9, 9, 9, 9};
    FirlDlyState d{};
    orvsFirlInitDlyl(&t, dly, &d);

    // Host order (oldest first) becomes filtering order; element 4 carries no state.
    const float hist[4] = {1, 2, 3, 4};
    orvsFirlSetDlyl(&t, hist, &d);
    EXPECT_EQ(Vec(dly, dly + 5), (Vec{4, 3, 2, 1, 9}));
    EXPECT_EQ(d.filterMode, 1);

    orvsFirlSetDlyl(&t, nullptr, &d);
    EXPECT_EQ(Vec(dly, dly + 5), (Vec{0, 0, 0, 0, 0}));

    // The attached array itself: reversed in place once, then left alone as live state.
    float own[5] = {1, 2, 3, 4, 5};
    orvsFirlInitDlyl(&t, own, &d);
    orvsFirlSetDlyl(&t, own, &d);
    EXPECT_EQ(Vec(own, own + 5), (Vec{4, 3, 2, 1, 5}));
    orvsFirlSetDlyl(&t, own, &d);
    EXPECT_EQ(Vec(own, own + 5), (Vec{4, 3, 2, 1, 5}));

    // Multirate: all dlylLen elements are state.
    t.multiRate = 1;
    t.interpFactor = 2;
    float mr[3] = {1, 2, 3};
    orvsFirlInitDlyl(&t, mr, &d);
    ASSERT_EQ(d.dlylLen, 3);
    orvsFirlSetDlyl(&t, mr, &d);
    EXPECT_EQ(Vec(mr, mr + 3), (Vec{3, 2, 1}));
    const float mh[3] = {7, 8, 9};
    orvsFirlSetDlyl(&t, mh, &d);
    EXPECT_EQ(Vec(mr, mr + 3), (Vec{9, 8, 7}));
}

TEST(FirlSetup, OneTapDelayLine) {
    float taps[1] = {2};
    FirlTapState t;
    orvsFirlInit(taps, 1, &t);
    float dly[1] = {5};
    FirlDlyState d{};
    orvsFirlInitDlyl(&t, dly, &d);
    EXPECT_EQ(d.dlylLen, 1);
    const float hist[1] = {8};
    orvsFirlSetDlyl(&t, hist, &d);  // nothing to load
    EXPECT_EQ(dly[0], 5.0f);
    EXPECT_EQ(d.filterMode, 1);
    orvsFirlSetDlyl(&t, nullptr, &d);
    EXPECT_EQ(dly[0], 0.0f);
}

// ---- filtering, per instruction set ------------------------------------------------------

class FirlIsa : public test::IsaTest {};

TEST_P(FirlIsa, WorkedExamples) {
    {
        Filter f({1, 2, 3}, {});
        EXPECT_EQ(f.filter({1, 0, 0, 0, 0}), (Vec{1, 2, 3, 0, 0}));
        Filter g({1, 2, 3}, {});
        EXPECT_EQ(g.filter({1, 0}), (Vec{1, 2}));
        EXPECT_EQ(g.filter({0, 0, 0}), (Vec{3, 0, 0}));
    }
    {
        Filter f({-1.5f}, {});
        EXPECT_EQ(f.filter({2, -0.0f, 4}), (Vec{-3, 0, -6}));
        EXPECT_EQ(bitsOf(f.filter({2, 0.0f, 4})[1]), 0x80000000u);  // the plain product
        EXPECT_EQ(f.dly[0], 4.0f);
    }
    {
        // Shorter than the filter: history moves up by the block's length.
        Filter f({1, 1, 1, 1, 1}, {1, 2, 3, 4});
        EXPECT_EQ(f.filter({10, 20}), (Vec{20, 39}));
        EXPECT_EQ(f.liveDelay(), (Vec{20, 10, 4, 3}));
        EXPECT_EQ(f.filter({100, 200, 300, 400, 500}), (Vec{137, 334, 630, 1020, 1500}));
        EXPECT_EQ(f.liveDelay(), (Vec{500, 400, 300, 200}));
    }
    {
        Filter f({1, 1, 1}, {}, 2, 0, 1, 0);
        EXPECT_EQ(f.filter({1, 2}), (Vec{1, 1, 3, 2}));
        EXPECT_EQ(f.dly, (Vec{2, 1}));
    }
    {
        Filter f({1, 1}, {}, 1, 0, 2, 1);
        EXPECT_EQ(f.filter({1, 2, 3, 4}), (Vec{3, 7}));
        EXPECT_EQ(f.dly, (Vec{4, 3}));
        EXPECT_EQ(f.filter({5, 6}), (Vec{11}));
    }
    {
        // A grid phase without taps yields 0.0: 2 taps, interpolation by 3.
        Filter f({1, 2}, {}, 3, 0, 1, 0);
        EXPECT_EQ(f.filter({1, 1}), (Vec{1, 2, 0, 1, 2, 0}));
    }
}

// One filter, one model, the same cuts: outputs and delay line identical to the bit.
void runSingleRate(std::mt19937& rng, size_t T, int32_t total, int32_t maxBlock, bool history) {
    const Vec h = randomVec(rng, T);
    const Vec hist = history ? randomVec(rng, T - 1) : Vec{};
    Filter f(h, hist);
    SingleRateModel model(h, hist);
    const Vec x = randomVec(rng, total);
    int32_t at = 0;
    for (int32_t len : randomCuts(rng, total, maxBlock)) {
        const Vec blk(x.begin() + at, x.begin() + at + len);
        at += len;
        const std::string what = "T=" + std::to_string(T) + " block at " +
                                 std::to_string(at - len) + " len " + std::to_string(len);
        expectSameBits(f.filter(blk), model.filter(blk), what);
        Vec want = model.delay();
        want.pop_back();
        expectSameBits(f.liveDelay(), want, what + " delay");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_P(FirlIsa, SingleRateMatchesDefinition) {
    std::mt19937 rng(1234);
    for (size_t T = 1; T <= 40; ++T) {
        runSingleRate(rng, T, int32_t(7 * T + 13), int32_t(3 * T + 2), T % 3 != 0);
        if (HasFatalFailure()) return;
    }
    // Each block length around the tap count, where the phases change hands.
    for (int32_t n = 1; n <= 12; ++n) {
        runSingleRate(rng, 5, n, n, true);
        runSingleRate(rng, 6, n, n, true);
    }
    runSingleRate(rng, 300, 5000, 2500, true);
    // Longer than the stack window: the tap run is cut into chunks.
    runSingleRate(rng, 3001, 9000, 7000, true);
}

TEST_P(FirlIsa, SingleRateSplitStaysWithinOneRounding) {
    std::mt19937 rng(99);
    for (size_t T : {2, 3, 7, 8, 33}) {
        const Vec h = randomVec(rng, T), x = randomVec(rng, 400);
        Filter whole(h, {}), cut(h, {});
        const Vec one = whole.filter(x);
        Vec pieces;
        int32_t at = 0;
        for (int32_t len : randomCuts(rng, 400, 50)) {
            const Vec part = cut.filter(Vec(x.begin() + at, x.begin() + at + len));
            pieces.insert(pieces.end(), part.begin(), part.end());
            at += len;
        }
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_LE(ulpDistance(one[i], pieces[i]), 1) << i;
        expectSameBits(cut.liveDelay(), whole.liveDelay(), "delay");
    }
}

void runMultiRate(std::mt19937& rng, size_t T, int U, int Pu, int D, int Pd, int32_t iters,
                  int32_t maxIters) {
    const Vec h = randomVec(rng, T);
    const size_t L = (T + U - 1) / U;
    const Vec hist = randomVec(rng, L);
    Filter f(h, hist, U, Pu, D, Pd);
    MultiRateModel model(h, U, Pu, D, Pd, hist);
    const Vec x = randomVec(rng, size_t(iters) * D);
    size_t at = 0;
    for (int32_t n : randomCuts(rng, iters, maxIters)) {
        const Vec blk(x.begin() + at, x.begin() + at + size_t(n) * D);
        at += blk.size();
        const std::string what = "T=" + std::to_string(T) + " U=" + std::to_string(U) +
                                 " Pu=" + std::to_string(Pu) + " D=" + std::to_string(D) +
                                 " Pd=" + std::to_string(Pd) + " n=" + std::to_string(n);
        expectSameBits(f.filter(blk), model.filter(blk), what);
        expectSameBits(f.dly, model.delay(), what + " delay");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_P(FirlIsa, MultiRateMatchesDefinition) {
    std::mt19937 rng(4321);
    const int factors[] = {1, 2, 3, 4, 5, 8};
    for (int U : factors) {
        for (int D : factors) {
            for (size_t T : {1, 2, 5, 16, 23, 40}) {
                std::uniform_int_distribution<int> pu(0, U - 1), pd(0, D - 1);
                runMultiRate(rng, T, U, pu(rng), D, pd(rng), 60, 25);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Phases at their extremes.
    runMultiRate(rng, 17, 4, 3, 3, 2, 50, 9);
    runMultiRate(rng, 17, 4, 0, 3, 0, 50, 9);
    // Wide decimation: each output gets a window of its own.
    runMultiRate(rng, 150, 3, 1, 100, 77, 30, 7);
    // Many taps: the tap runs are cut into chunks, the classes into batches.
    runMultiRate(rng, 5000, 2, 1, 3, 2, 900, 400);
    runMultiRate(rng, 1500, 1, 0, 40, 13, 300, 120);
}

// Long blocks with few taps: one chunk of outputs spans hundreds of outputs per class, far
// more than the driver keeps running sums for, and none are needed.
TEST_P(FirlIsa, MultiRateLongBlocks) {
    std::mt19937 rng(77);
    const struct {
        int T, U, Pu, D, Pd;
    } rows[] = {{9, 2, 1, 1, 0}, {31, 3, 2, 2, 1}, {64, 4, 0, 1, 0}, {40, 1, 0, 3, 2}};
    for (const auto& r : rows) {
        runMultiRate(rng, size_t(r.T), r.U, r.Pu, r.D, r.Pd, 3000, 1500);
        if (HasFatalFailure()) return;
    }
}

// Blocks at any float offset, not only where the vector loads and stores would like them.
TEST_P(FirlIsa, AnyAlignment) {
    std::mt19937 rng(5);
    const Vec h = randomVec(rng, 37), x = randomVec(rng, 300);
    for (const auto& rates :
         {std::array<int, 2>{0, 1}, std::array<int, 2>{4, 1}, std::array<int, 2>{1, 3}}) {
        const int U = rates[0], D = rates[1];
        Filter ref(h, {}, U, 0, D, 0);
        const Vec want = ref.filter(x);
        for (int inOff = 0; inOff < 8; inOff += 3) {
            for (int outOff = 1; outOff < 8; outOff += 3) {
                Filter f(h, {}, U, 0, D, 0);
                Vec in(x.size() + 8, 0.0f), out(want.size() + 8, -1.0f);
                std::copy(x.begin(), x.end(), in.begin() + inOff);
                orvsbFirl(&f.ts, &f.ds, in.data() + inOff, out.data() + outOff,
                          int32_t(x.size()) / D);
                expectSameBits(Vec(out.begin() + outOff, out.begin() + outOff + want.size()), want,
                               "offsets " + std::to_string(inOff) + "/" + std::to_string(outOff));
                EXPECT_EQ(out[outOff - 1], -1.0f);
            }
        }
    }
}

// Every tier gives the scalar kernels' bits at every start offset mod 64 bytes of input and
// output, for every block length up to past the widest vector paths, with a history loaded and
// special values among the samples and taps (NaNs compared as NaNs: which payload a sum of
// several carries is not specified). Guards around the output catch writes out of range.
float specialSample(std::mt19937& rng) {
    const float sp[] = {0.0f, -0.0f,  1.0f,    -1.0f,   INFINITY, -INFINITY,
                        NAN,  1e-45f, -3e-43f, 3.0e38f, -2.5e-39f};
    return sp[rng() % (sizeof sp / sizeof sp[0])];
}

Vec sprinkled(std::mt19937& rng, size_t n) {
    Vec v = randomVec(rng, n);
    for (float& x : v)
        if (rng() % 11 == 0) x = specialSample(rng);
    return v;
}

// Run for the tiers above the portable one, which is the reference.
class FirlVsScalar : public FirlIsa {};

std::vector<Isa> tiersAboveScalar() {
    std::vector<Isa> isas = test::allIsas();
    isas.erase(isas.begin());  // Scalar comes first
    return isas;
}

TEST_P(FirlVsScalar, MatchesScalarAtEveryOffsetAndLength) {
    const Isa isa = GetParam();
    constexpr float kGuard = -777.0f;
    std::mt19937 rng(2024);
    const struct {
        int T, U, Pu, D, Pd;  // U = 0: single rate
    } modes[] = {
        {37, 0, 0, 1, 0}, {36, 0, 0, 1, 0}, {37, 4, 0, 1, 0}, {29, 1, 0, 3, 2}, {23, 3, 2, 2, 1}};
    for (const auto& md : modes) {
        const Vec h = sprinkled(rng, size_t(md.T));
        const size_t L = md.U ? (size_t(md.T) + md.U - 1) / md.U : size_t(md.T) - 1;
        const Vec hist = sprinkled(rng, L);
        const int U = md.U ? md.U : 1;
        for (int32_t n = 1; n <= 140; ++n) {
            const Vec x = sprinkled(rng, size_t(n) * md.D);
            forceIsa(Isa::Scalar);
            Filter ref(h, hist, md.U, md.Pu, md.D, md.Pd);
            const Vec want = ref.filter(x);
            forceIsa(isa);
            const int off = n % 16, outOff = (5 * n + 3) % 16;
            Filter f(h, hist, md.U, md.Pu, md.D, md.Pd);
            Vec in(x.size() + 16), out(want.size() + 32, kGuard);
            std::copy(x.begin(), x.end(), in.begin() + off);
            orvsbFirl(&f.ts, &f.ds, in.data() + off, out.data() + outOff, n);
            const std::string what = "T=" + std::to_string(md.T) + " U=" + std::to_string(U) +
                                     " D=" + std::to_string(md.D) + " n=" + std::to_string(n);
            for (size_t i = 0; i < out.size(); ++i) {
                const bool inside = i >= size_t(outOff) && i < outOff + want.size();
                if (!inside) {
                    ASSERT_EQ(out[i], kGuard) << what << " guard " << i;
                    continue;
                }
                const float got = out[i], w = want[i - outOff];
                ASSERT_TRUE(bitsOf(got) == bitsOf(w) || (std::isnan(got) && std::isnan(w)))
                    << what << " at " << i - outOff << ": " << got << " vs " << w;
            }
            expectSameBits(f.dly, ref.dly, what + " delay");
        }
    }
}

// ---- stack use -----------------------------------------------------------------------------
//
// The header promises how much of the calling thread's stack a call may take. The filter runs
// on a thread whose stack is a painted region with an inaccessible page below it, so running
// past the end faults instead of going unnoticed; the deepest byte that lost its paint, less
// what the same thread takes to run an empty body (its control block, TLS and start frames),
// is the filter's use. It must stay a stated margin under the promise, so that a compiler's
// larger frames do not break a host that sized its threads by the header.

constexpr size_t kPromisedStack = 48 * 1024;  // the figure orv.h gives for orvsbFirl
constexpr size_t kStackMargin = 4 * 1024;
constexpr size_t kThreadStack = 64 * 1024;
constexpr unsigned char kPaint = 0xA5;

struct StackRun {
    std::function<void()> body;
    static void* start(void* self) {
        static_cast<StackRun*>(self)->body();
        return nullptr;
    }
};

// Bytes of the thread's stack that were touched while body ran; 0 when no thread started. The
// region is at least the platform's smallest thread stack (128 KiB on aarch64).
size_t stackUse(const std::function<void()>& body) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const long minStack = sysconf(_SC_THREAD_STACK_MIN);
    const size_t size = std::max(kThreadStack, minStack > 0 ? size_t(minStack) : 0);
    void* map =
        mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return 0;
    unsigned char* base = static_cast<unsigned char*>(map) + page;
    mprotect(map, page, PROT_NONE);
    std::memset(base, kPaint, size);
    StackRun run{body};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, base, size);
    pthread_t t;
    size_t used = 0;
    if (pthread_create(&t, &attr, StackRun::start, &run) == 0) {
        pthread_join(t, nullptr);
        size_t untouched = 0;
        while (untouched < size && base[untouched] == kPaint)
            ++untouched;
        used = size - untouched;
    }
    pthread_attr_destroy(&attr);
    munmap(map, page + size);
    return used;
}

#if defined(__SANITIZE_ADDRESS__)
#define ORV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_TEST_ASAN 1
#endif
#endif

// Every driver plan at the largest tap counts: one sliding window, tap runs cut into chunks
// with running sums, a window per output for wide decimation, and the four-class
// interpolation path; blocks long enough for the widest kernel paths.
TEST_P(FirlIsa, StaysWithinThePromisedStack) {
#ifdef ORV_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer enlarges every frame";
#endif
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the promise is for optimised builds; unoptimised frames are larger";
#endif
    const size_t idle = stackUse([] {});
    ASSERT_GT(idle, 0u) << "no thread";
    std::mt19937 rng(31);
    const struct {
        int T, U, D, n;
    } rows[] = {{512, 0, 1, 4096},  {3001, 0, 1, 4096}, {20000, 0, 1, 3000}, {64, 4, 1, 1024},
                {5000, 2, 3, 1500}, {1500, 1, 40, 300}, {150, 3, 100, 30},   {64, 1, 4, 1024}};
    for (const auto& r : rows) {
        const Vec h = randomVec(rng, size_t(r.T));
        const Vec x = randomVec(rng, size_t(r.n) * r.D);
        Filter want(h, {}, r.U, 0, r.D, 0);
        const Vec expected = want.filter(x);
        Filter f(h, {}, r.U, 0, r.D, 0);
        Vec out(expected.size());
        const Isa isa = GetParam();
        const size_t used = stackUse([&] {
            forceIsa(isa);  // the choice is process-wide; set again where the filter runs
            orvsbFirl(&f.ts, &f.ds, x.data(), out.data(), r.n);
        });
        EXPECT_LE(used - idle, kPromisedStack - kStackMargin)
            << "T=" << r.T << " U=" << r.U << " D=" << r.D << ": " << used - idle << " bytes";
        expectSameBits(out, expected, "on the measured stack");
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, FirlIsa, ::testing::ValuesIn(test::allIsas()), test::IsaTest::name);
// A portable-only build has no tier to compare with the reference.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FirlVsScalar);
INSTANTIATE_TEST_SUITE_P(Isas, FirlVsScalar, ::testing::ValuesIn(tiersAboveScalar()),
                         test::IsaTest::name);

// Every kernel version agrees with the portable one on the same records and signals, including a
// non-zero history loaded in place.
TEST(FirlKernels, VersionsAgreeBitForBit) {
    const auto isas = test::availableIsas();
    if (isas.size() < 2) GTEST_SKIP() << "one instruction set only";
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        std::uniform_int_distribution<int> f(1, 6), tl(1, 200);
        const int U = f(rng), D = f(rng);
        const size_t T = size_t(tl(rng));
        const bool multi = trial % 2 == 1;
        const Vec h = randomVec(rng, T);
        const size_t L = multi ? (T + U - 1) / U : T - 1;
        const Vec hist = L ? randomVec(rng, L) : Vec{};
        const Vec x = randomVec(rng, size_t(D) * 777);
        std::vector<Vec> outs;
        for (Isa isa : isas) {
            test::IsaScope scope(isa);
            Filter flt(h, hist, multi ? U : 0, multi ? U - 1 : 0, multi ? D : 1, multi ? D / 2 : 0);
            Vec y = flt.filter(multi ? x : Vec(x.begin(), x.begin() + 777));
            y.insert(y.end(), flt.dly.begin(), flt.dly.end());
            outs.push_back(y);
        }
        for (std::size_t v = 1; v < outs.size(); ++v)
            expectSameBits(outs[v], outs[0],
                           std::string(isaName(isas[v])) + " trial " + std::to_string(trial));
    }
}

}  // namespace
}  // namespace orv
