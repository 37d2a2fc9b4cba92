#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "fft/fft_tables.hpp"
#include "frame/context.hpp"
#include "frame/memory.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

FftCache& ctx() {
    return *getFftCache();
}

// Every test starts and ends with an empty cache, so slot checks see only their own builds.
class FftCache : public ::testing::Test {
  protected:
    void SetUp() override { freeAllTwdTbls(); }
    void TearDown() override {
        setHeapFailHook(nullptr);
        freeAllTwdTbls();
    }
};

int cachedCount() {
    int count = 0;
    for (auto* slots : {ctx().bitRevTbl, ctx().bigTwdTbl, ctx().radix4TwdTbl, ctx().realTwdTbl,
                        ctx().ccsTwdTbl}) {
        for (int k = 0; k < kFftSlots; ++k)
            count += slots[k].load() != nullptr;
    }
    return count;
}

double angle(std::size_t m, int k) {
    return 2 * std::numbers::pi * double(m) / double(1u << k);
}

// Single-precision tables against the double-precision circle: the quarter-wave table is
// sin or cos evaluated in double and rounded once, so every copy is within one float
// rounding (2^-24 near 1) of the true value.
constexpr double kTwdTol = 6.0e-8;

TEST_F(FftCache, SineTableMatchesDoubleSine) {
    for (int k : {0, 1, 2, 3, 4, 7, 12}) {
        float* t = makeSineTbl(k);
        ASSERT_NE(t, nullptr);
        const std::size_t q = (std::size_t{1} << k) / 4;
        for (std::size_t i = 0; i <= q; ++i)
            EXPECT_NEAR(t[i], std::sin(angle(i, k)), kTwdTol);
        EXPECT_EQ(t[q], k >= 2 ? 1.0f : 0.0f);
        freeAligned(t);
    }
}

TEST_F(FftCache, Radix4RecordsAreThreePowersOfW) {
    const auto* r2 = static_cast<const Radix4Rec*>(loadCplxTwdTbl(2));
    ASSERT_NE(r2, nullptr);
    // Order 2: record 0 is three (1, -0); record 1 is (0, -1), (-1, -0), (-0, 1), signs too.
    const float want[2][6] = {{1, -0.0f, 1, -0.0f, 1, -0.0f}, {0, -1, -1, -0.0f, -0.0f, 1}};
    for (int j = 0; j < 2; ++j) {
        const float* got = &r2[j].w1.re;
        for (int e = 0; e < 6; ++e) {
            EXPECT_EQ(got[e], want[j][e]) << j << "," << e;
            EXPECT_EQ(std::signbit(got[e]), std::signbit(want[j][e])) << j << "," << e;
        }
    }
    for (int k : {3, 6, 9, 10}) {
        const auto* r = static_cast<const Radix4Rec*>(loadCplxTwdTbl(k));
        ASSERT_NE(r, nullptr);
        for (std::size_t j = 0; j <= (std::size_t{1} << k) / 4; ++j) {
            const ComplexFloat w[3] = {r[j].w1, r[j].w2, r[j].w3};
            for (std::size_t m = 1; m <= 3; ++m) {
                EXPECT_NEAR(w[m - 1].re, std::cos(angle(m * j, k)), kTwdTol);
                EXPECT_NEAR(w[m - 1].im, -std::sin(angle(m * j, k)), kTwdTol);
            }
        }
    }
}

TEST_F(FftCache, BigTableHoldsQuarterCircleAndSuperBlockPart) {
    const auto* big = static_cast<const ComplexFloat*>(loadCplxTwdTbl(15));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big, ctx().bigTwdTbl[15].load());
    float* t = makeSineTbl(15);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(big[8192 + 1024].re, t[6144]);
    EXPECT_EQ(big[8192 + 1024].im, -t[2048]);
    freeAligned(t);
    EXPECT_NEAR(big[8192 + 1024].re, std::cos(std::numbers::pi / 8), kTwdTol);
    EXPECT_NEAR(big[8192 + 1024].im, -std::sin(std::numbers::pi / 8), kTwdTol);
    for (std::size_t j = 0; j < 8192; ++j) {
        ASSERT_NEAR(big[j].re, std::cos(angle(j, 15)), kTwdTol);
        ASSERT_NEAR(big[j].im, -std::sin(angle(j, 15)), kTwdTol);
    }
    for (std::size_t j = 0; j < 4096; ++j) {
        ASSERT_NEAR(big[8192 + j].re, std::cos(angle(j, 14)), kTwdTol);
        ASSERT_NEAR(big[8192 + j].im, -std::sin(angle(j, 14)), kTwdTol);
    }
}

// The list by its definition: pairs (4i, 4r) for i < r ascending, 0, self-reversed 4i
// descending, 0.
std::vector<int32_t> bitRevByDefinition(int k) {
    const std::size_t m = std::size_t{1} << (k - 2);
    std::vector<int32_t> pairs, selves;
    for (std::size_t i = 1; i < m; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < k - 2; ++b)
            r |= ((i >> b) & 1) << (k - 3 - b);
        if (i < r) {
            pairs.push_back(int32_t(4 * i));
            pairs.push_back(int32_t(4 * r));
        } else if (i == r) {
            selves.insert(selves.begin(), int32_t(4 * i));
        }
    }
    pairs.push_back(0);
    pairs.insert(pairs.end(), selves.begin(), selves.end());
    pairs.push_back(0);
    return pairs;
}

TEST_F(FftCache, BitReversalListsFollowTheirDefinition) {
    const int32_t* t5 = loadBitRevTbl(5);
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(std::vector<int32_t>(t5, t5 + 9),
              (std::vector<int32_t>{4, 16, 12, 24, 0, 28, 20, 8, 0}));
    const int32_t* t2 = loadBitRevTbl(2);
    EXPECT_EQ(std::vector<int32_t>(t2, t2 + 2), (std::vector<int32_t>{0, 0}));
    const int32_t* t3 = loadBitRevTbl(3);
    EXPECT_EQ(std::vector<int32_t>(t3, t3 + 3), (std::vector<int32_t>{0, 4, 0}));
    EXPECT_NE(loadBitRevTbl(0), nullptr);
    for (int k = 4; k <= 16; ++k) {
        const int32_t* t = loadBitRevTbl(k);
        ASSERT_NE(t, nullptr);
        const std::vector<int32_t> want = bitRevByDefinition(k);
        ASSERT_EQ(std::vector<int32_t>(t, t + want.size()), want) << "k=" << k;
    }
}

TEST_F(FftCache, SplitTablesHoldHalvedAndPlainTwiddles) {
    const ComplexFloat* r3 = loadRealTwdTbl(3);
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(r3[0].re, 0.5f);
    EXPECT_EQ(r3[0].im, 0.5f);
    EXPECT_EQ(r3[1].re,
              static_cast<float>(0.5 * static_cast<float>(std::cos(std::numbers::pi / 4))));
    EXPECT_NEAR(r3[1].im, 0.5 - 0.5 * std::sin(std::numbers::pi / 4), kTwdTol);
    for (int k : {2, 5, 11}) {
        const ComplexFloat* re = loadRealTwdTbl(k);
        const ComplexFloat* cc = loadCcsTwdTbl(k);
        ASSERT_NE(re, nullptr);
        ASSERT_NE(cc, nullptr);
        for (std::size_t j = 0; j < (std::size_t{1} << k) / 4; ++j) {
            EXPECT_NEAR(re[j].re, 0.5 * std::cos(angle(j, k)), kTwdTol);
            EXPECT_NEAR(re[j].im, 0.5 - 0.5 * std::sin(angle(j, k)), kTwdTol);
            EXPECT_NEAR(cc[j].re, std::cos(angle(j, k)), kTwdTol);
            EXPECT_NEAR(cc[j].im, -std::sin(angle(j, k)), kTwdTol);
        }
    }
}

TEST_F(FftCache, OutOfRangeOrdersAreIgnored) {
    for (int k : {-1, 32}) {
        EXPECT_EQ(loadBitRevTbl(k), nullptr);
        EXPECT_EQ(loadCplxTwdTbl(k), nullptr);
        EXPECT_EQ(loadBigTwdTbl(k), nullptr);
        EXPECT_EQ(loadRealTwdTbl(k), nullptr);
        EXPECT_EQ(loadCcsTwdTbl(k), nullptr);
        EXPECT_EQ(makeSineTbl(k), nullptr);
        freeBitRevTbl(k);
        freeCplxTwdTbl(k);
        freeBigTwdTbl(k);
        freeRealTwdTbl(k);
        freeCcsTwdTbl(k);
    }
    EXPECT_EQ(cachedCount(), 0);
}

// Bits of both transforms of one order, tables built under the caller's rounding mode and the
// transform run in round-to-nearest.
std::vector<float> transformBits(int order, int mode) {
    const std::size_t n = std::size_t{1} << order;
    const std::vector<float> x = test::randomSignal(n, 77u + static_cast<uint32_t>(order));
    std::vector<float> fwd(n + 2), inv(n + 2);
    std::copy(x.begin(), x.end(), fwd.begin());
    freeAllTwdTbls();
    std::fesetround(mode);
    orvsRealFft(nullptr, order, FftTablesOnly);
    orvsCcsFft(nullptr, order, FftTablesOnly);
    const int kept = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(kept, mode) << "the caller's rounding mode was not restored";
    orvsRealFft(fwd.data(), order, FftForward);
    inv = fwd;
    orvsCcsFft(inv.data(), order, FftInverse);
    fwd.insert(fwd.end(), inv.begin(), inv.end());
    return fwd;
}

// Whichever thread first uses an order builds its tables for every later caller, so the
// tables must not depend on that thread's rounding mode.
TEST_F(FftCache, TablesIgnoreTheCallersRoundingMode) {
    for (int order : {6, 12, 18}) {
        const std::vector<float> want = transformBits(order, FE_TONEAREST);
        for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            const std::vector<float> got = transformBits(order, mode);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), 4 * want.size()), 0)
                << "order " << order << ", rounding mode " << mode;
        }
    }
}

std::atomic<int> gHeapRequests{0};
bool countRequests(std::size_t) {
    ++gHeapRequests;
    return false;
}

TEST_F(FftCache, OrdersAboveTenShareTheOrderTenRecords) {
    void* big = loadCplxTwdTbl(11);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big, ctx().bigTwdTbl[11].load());
    EXPECT_NE(ctx().radix4TwdTbl[10].load(), nullptr);
    EXPECT_EQ(ctx().radix4TwdTbl[11].load(), nullptr);
    gHeapRequests = 0;
    setHeapFailHook(countRequests);
    EXPECT_EQ(loadCplxTwdTbl(11), big);
    EXPECT_EQ(gHeapRequests.load(), 0);
    setHeapFailHook(nullptr);

    // Releasing real order 12 drops the order-10 records that every large order shares; the
    // next transform of real order 11 builds them again.
    float buf[2048 + 2] = {};
    orvsRealFft(buf, 12, FftTablesOnly);
    orvsRealFft(buf, 12, FftFreeTables);
    EXPECT_EQ(ctx().bigTwdTbl[11].load(), nullptr);
    EXPECT_EQ(ctx().radix4TwdTbl[10].load(), nullptr);
    EXPECT_EQ(ctx().realTwdTbl[12].load(), nullptr);
    EXPECT_EQ(ctx().bitRevTbl[11].load(), nullptr);
    EXPECT_EQ(cachedCount(), 0);
    orvsRealFft(buf, 11, FftForward);
    EXPECT_NE(ctx().radix4TwdTbl[10].load(), nullptr);
}

TEST_F(FftCache, FreeAllEmptiesEverySlot) {
    for (int k = 2; k <= 16; ++k) {
        orvsRealFft(nullptr, k, FftTablesOnly);
        orvsCcsFft(nullptr, k, FftTablesOnly);
    }
    EXPECT_GT(cachedCount(), 0);
    freeAllTwdTbls();
    EXPECT_EQ(cachedCount(), 0);
}

// Fails the heap requests whose running numbers are in [gFailFrom, gFailTo).
std::atomic<int> gFailFrom{0}, gFailTo{0};
bool failChosen(std::size_t) {
    const int n = gHeapRequests++;
    return n >= gFailFrom && n < gFailTo;
}

void failRequests(int from, int to) {
    gHeapRequests = 0;
    gFailFrom = from;
    gFailTo = to;
    setHeapFailHook(failChosen);
}

TEST_F(FftCache, FirstFailureFlushesAndRetries) {
    orvsRealFft(nullptr, 9, FftTablesOnly);  // a table of another order, dropped by the flush
    std::vector<float> x(64 + 2, 1.0f);
    test::RecordingHandler rec;
    // Order 6 builds twiddles (table, sine table), split (table, sine table), bit list: the
    // first request fails, the retry after the flush succeeds.
    failRequests(0, 1);
    orvsRealFft(x.data(), 6, FftForward);
    setHeapFailHook(nullptr);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(x[0], 64.0f);
    EXPECT_EQ(x[2], 0.0f);
    EXPECT_EQ(ctx().realTwdTbl[9].load(), nullptr);
    EXPECT_EQ(cachedCount(), 3);

    // A failed transient sine table counts the same way.
    freeAllTwdTbls();
    failRequests(1, 2);
    orvsCcsFft(x.data(), 6, FftInverse);
    setHeapFailHook(nullptr);
    EXPECT_TRUE(rec.reports().empty());
    EXPECT_EQ(cachedCount(), 3);
}

TEST_F(FftCache, SecondFailureReportsAndLeavesBufferAlone) {
    std::vector<float> x(32 + 2, 3.0f);
    const std::vector<float> before = x;
    test::RecordingHandler rec;
    // The first attempt makes 5 requests and fails on the bit list; the second fails again on
    // its first request. What the second attempt did build stays cached.
    failRequests(4, 6);
    orvsRealFft(x.data(), 5, FftForward);
    setHeapFailHook(nullptr);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].status, StatusOutOfMemory);
    EXPECT_EQ(rec.reports()[0].func, "orvsRealFft");
    EXPECT_EQ(rec.reports()[0].context, "No working Twd memory");
    EXPECT_EQ(rec.reports()[0].file, "orvffts");
    EXPECT_EQ(x, before);
    EXPECT_EQ(ctx().radix4TwdTbl[4].load(), nullptr);
    EXPECT_NE(ctx().realTwdTbl[5].load(), nullptr);
    EXPECT_NE(ctx().bitRevTbl[4].load(), nullptr);

    rec.clear();
    failRequests(0, 1000);
    orvsCcsFft(x.data(), 5, FftInverse | FftTablesOnly);
    setHeapFailHook(nullptr);
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].func, "orvsCcsFft");
    EXPECT_EQ(rec.reports()[0].context, "No working Twd memory");
    EXPECT_EQ(cachedCount(), 0);
}

}  // namespace
}  // namespace orv
