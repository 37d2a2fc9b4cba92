/*
 * Checks the up- and down-sampling routines, first for their argument checks and then for their
 * samples. Both share one signature, so tables and loops can run either through a function
 * pointer. The phase is passed by address: the down-sampler leaves in it the position of the next
 * wanted sample relative to the following block, while the up-sampler leaves it unchanged. Results
 * are compared with small worked rows, with plain index arithmetic on random shapes, and with one
 * call against many short blocks. The numeric tests repeat for each instruction set the test
 * support lists.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "death.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using Resampler = void (*)(const float*, int32_t, float*, int32_t*, int32_t, int32_t*);

// ---- argument checks -------------------------------------------------------------------

struct CheckCase {
    std::string name;
    Resampler op;
    const char* func;
    // A true flag makes run() pass nullptr for that argument. The numeric fields are passed as
    // they stand, valid or not.
    bool srcNull, dstNull, dstLenNull, phaseNull;
    int32_t srcLen, factor, phase;
    const char* context;
};

class SamplChecks : public ::testing::TestWithParam<CheckCase> {
  protected:
    // Runs the case with sentinels in every output so a write after the report shows.
    void run(const CheckCase& c) {
        float* src = c.srcNull ? nullptr : src_;
        float* dst = c.dstNull ? nullptr : dst_;
        int32_t* dstLen = c.dstLenNull ? nullptr : &dstLen_;
        int32_t* phase = c.phaseNull ? nullptr : &phase_;
        // The member is set even when the call gets a null phase pointer, so the later comparison
        // with c.phase holds for every row.
        phase_ = c.phase;
        c.op(src, c.srcLen, dst, dstLen, c.factor, phase);
    }
    float src_[4] = {1, 2, 3, 4};
    float dst_[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    int32_t dstLen_ = -99;
    int32_t phase_ = 0;
};

TEST_P(SamplChecks, ReportsFirstFailedCheckAndWritesNothing) {
    const CheckCase& c = GetParam();
    test::RecordingHandler rec;
    run(c);
    test::expectOneBadArgument(rec, c.func, c.context, "orvsampl");
    for (float v : dst_)
        EXPECT_EQ(v, -7.0f);
    EXPECT_EQ(dstLen_, -99);
    EXPECT_EQ(phase_, c.phase);
}

TEST_P(SamplChecks, DefaultHandlerEndsProcessWithCodeOne) {
    // The outputs are not examined here; the row only has to reach the default handler, which ends
    // the process.
    ORV_EXPECT_ERROR_EXIT(run(GetParam()), -5);
}

constexpr Resampler kUp = orvsUpSample;
constexpr Resampler kDown = orvsDownSample;

std::vector<CheckCase> checkCases() {
    std::vector<CheckCase> v;
    // Every shared row is made twice, once for each routine, with a prefix that keeps the test
    // names unique.
    for (int d = 0; d < 2; ++d) {
        const Resampler op = d ? kDown : kUp;
        const char* f = d ? "orvsDownSample" : "orvsUpSample";
        const std::string p = d ? "down_" : "up_";
        // The four flags stand for null src, dst, dstLen and phase pointers, in that order,
        // followed by the length, the factor and the starting phase.
        auto add = [&](const char* n, bool s, bool ds, bool dl, bool ph, int32_t len, int32_t fac,
                       int32_t phase, const char* text) {
            v.push_back({p + n, op, f, s, ds, dl, ph, len, fac, phase, text});
        };
        // The rows fix the order of the checks: length, data pointers, dstLen pointer, phase
        // pointer, factor, phase. With everything null and length 0, the length is what gets
        // reported.
        add("len_zero_all_null", true, true, true, true, 0, 2, 0, "Invalid src array length");
        add("len_negative", false, false, false, false, -3, 2, 0, "Invalid src array length");
        add("src_null", true, false, false, false, 2, 2, 0, "Null buffer pointer");
        add("src_and_dst_null", true, true, false, false, 2, 2, 0, "Null buffer pointer");
        add("dst_null", false, true, false, false, 2, 2, 0, "Null buffer pointer");
        add("dstlen_and_phase_null", false, false, true, true, 2, 2, 0, "Null dstLen pointer");
        add("phase_null", false, false, false, true, 2, 2, 0, "Null phase pointer");
        // Factor and phase are both bad here, and the factor must win.
        add("factor_zero_bad_phase", false, false, false, false, 2, 0, -1, "Invalid factor value");
        add("factor_negative", false, false, false, false, 2, -2, 0, "Invalid factor value");
        add("phase_negative", false, false, false, false, 2, 2, -1, "Invalid phase value");
        // A phase has to lie in 0 to factor-1. One that is too large is reported with the factor's
        // text, unlike a negative one, which has its own.
        add("phase_equal_factor", false, false, false, false, 2, 2, 2, "Invalid factor value");
        add("phase_above_factor", false, false, false, false, 2, 3, 7, "Invalid factor value");
    }
    // The output count srcLen * factor must fit the 32-bit count; the buffers are never
    // touched, so small arrays stand in for the huge ones.
    v.push_back({"up_count_overflow", kUp, "orvsUpSample", false, false, false, false, 1 << 16,
                 1 << 15, 0, "srcLen*factor>INT32_MAX"});
    // The row above asks for 2^16 * 2^15 = 2^31 outputs, just one more than INT32_MAX; this one
    // takes the longest source at the smallest factor that overflows. The down-sampler has no such
    // rows, as it never gives more samples than it reads.
    v.push_back({"up_count_overflow_max", kUp, "orvsUpSample", false, false, false, false,
                 INT32_MAX, 2, 1, "srcLen*factor>INT32_MAX"});
    return v;
}

INSTANTIATE_TEST_SUITE_P(All, SamplChecks, ::testing::ValuesIn(checkCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SamplChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const CheckCase& c : checkCases())
        cases.push_back({c.func, c.context});
    // Fails when a check of either routine has no row above, so a new check needs a new case.
    test::expectEveryCheckHasACase({"orvsUpSample", "orvsDownSample"}, cases);
}

// ---- worked examples -------------------------------------------------------------------

class SamplIsa : public test::IsaTest {};

TEST_P(SamplIsa, UpSampleExamples) {
    // Output j holds src[j / factor] where j % factor equals the phase, and zero elsewhere. With
    // factor 3 and phase 1 the three inputs land at 1, 4 and 7.
    const float src[] = {1, 2, 3};
    const struct {
        int32_t factor, phase;
        std::vector<float> want;
    } rows[] = {
        {3, 1, {0, 1, 0, 0, 2, 0, 0, 3, 0}},
        {3, 2, {0, 0, 1, 0, 0, 2, 0, 0, 3}},
        {3, 0, {1, 0, 0, 2, 0, 0, 3, 0, 0}},
        {1, 0, {1, 2, 3}},
    };
    for (const auto& r : rows) {
        // The longest row fills nine floats, so at least three keep -5 and show a write past the
        // end.
        std::vector<float> dst(12, -5.0f);
        int32_t len = -1, phase = r.phase;
        orvsUpSample(src, 3, dst.data(), &len, r.factor, &phase);
        EXPECT_EQ(len, static_cast<int32_t>(r.want.size()));
        EXPECT_EQ(phase, r.phase);
        for (size_t i = 0; i < dst.size(); ++i)
            EXPECT_EQ(dst[i], i < r.want.size() ? r.want[i] : -5.0f) << r.factor << " " << i;
    }
}

TEST_P(SamplIsa, DownSampleCarriesPhaseAcrossBlocks) {
    // Each sample equals its own index, so an output value directly names the input it was taken
    // from.
    std::vector<float> sig(15);
    for (int i = 0; i < 15; ++i)
        sig[i] = static_cast<float>(i);
    float dst[8];
    int32_t len = -1, phase = 2;
    // From phase 2 in steps of 3 the first ten samples give 2, 5 and 8. The next would be 11,
    // which is index 1 of the following block, hence the phase of 1.
    orvsDownSample(sig.data(), 10, dst, &len, 3, &phase);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(phase, 1);
    EXPECT_EQ(dst[0], 2.0f);
    EXPECT_EQ(dst[1], 5.0f);
    EXPECT_EQ(dst[2], 8.0f);
    // Starting at phase 1, the block at 10 gives 11 and 14. The next index would be 7 in a block
    // of 5, so the phase becomes 2.
    orvsDownSample(sig.data() + 10, 5, dst, &len, 3, &phase);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(dst[0], 11.0f);
    EXPECT_EQ(dst[1], 14.0f);

    // A block shorter than the phase: nothing written, the phase moves on.
    dst[0] = -1.0f;
    phase = 4;
    orvsDownSample(sig.data(), 2, dst, &len, 5, &phase);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(dst[0], -1.0f);
}

TEST_P(SamplIsa, FactorOneCopiesOrLeavesInPlace) {
    for (Resampler op : {kUp, kDown}) {
        float src[5] = {1, -2, 3, -4, 5};
        float dst[6] = {0, 0, 0, 0, 0, 9};
        int32_t len = -1, phase = 0;
        op(src, 5, dst, &len, 1, &phase);
        EXPECT_EQ(len, 5);
        EXPECT_EQ(phase, 0);
        EXPECT_EQ(0, std::memcmp(src, dst, sizeof src));
        EXPECT_EQ(dst[5], 9.0f);
        // With source and destination the same, factor 1 has nothing to move and the samples must
        // come through unchanged.
        op(src, 5, src, &len, 1, &phase);
        EXPECT_EQ(len, 5);
        EXPECT_EQ(src[4], 5.0f);
    }
}

// ---- random shapes against index arithmetic --------------------------------------------

std::vector<float> randomSignal(std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng) + 0.5f;  // never 0, so a missing zero fill shows
    return v;
}

// Lies outside the range randomSignal draws from, so a stray sample cannot pass for an untouched
// guard.
constexpr float kGuard = 31337.0f;

// `offset` floats past the first 64-byte boundary in buf (which needs 16 floats to spare).
float* alignedPlus(std::vector<float>& buf, int offset) {
    // Adding 63 and clearing the low six bits rounds the address up to a multiple of 64: 0x1010
    // becomes 0x1040. That skips at most 15 floats, so with an offset of up to 15 the 32 spare
    // floats of the callers are enough.
    const auto a = reinterpret_cast<std::uintptr_t>(buf.data());
    return reinterpret_cast<float*>((a + 63) & ~std::uintptr_t{63}) + offset;
}

TEST_P(SamplIsa, UpSampleMatchesIndexArithmetic) {
    // The fixed seed makes a failing trial come back on every run.
    std::mt19937 rng(11);
    // Lengths to 140 and destinations at every start offset mod 64 bytes: the vector blocks,
    // the partial block and each factor's shape.
    for (int trial = 0; trial < 1500; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 140);
        const int factors[] = {2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33};
        const int f = factors[rng() % std::size(factors)];
        const int p = static_cast<int>(rng() % f);
        // Every third trial expands the signal over itself. The n inputs sit at the front of the n
        // * f outputs, so the routine must not overwrite inputs it has yet to read. The expected
        // values come from src, which stays intact.
        const bool inPlace = trial % 3 == 0;
        const int offset = static_cast<int>(rng() % 16);
        const auto src = randomSignal(rng, n);
        std::vector<float> buf(n * f + 32, kGuard), srcBuf(n + 16, kGuard);
        float* dst = alignedPlus(buf, offset);
        // One float past the start of the allocation, so the source is not aligned for vector
        // loads.
        const float* in = srcBuf.data() + 1;
        if (inPlace) {
            std::copy(src.begin(), src.end(), dst);
            in = dst;
        } else {
            std::copy(src.begin(), src.end(), srcBuf.data() + 1);
        }
        int32_t len = -1, phase = p;
        orvsUpSample(in, n, dst, &len, f, &phase);
        ASSERT_EQ(len, n * f);
        ASSERT_EQ(phase, p);
        for (int i = 0; i < static_cast<int>(buf.size()); ++i) {
            // The whole buffer is scanned, so j is negative in front of the output and at least n
            // * f behind it, and both stretches must still hold the guard.
            const int j = static_cast<int>(&buf[i] - dst);
            float want = kGuard;
            if (j >= 0 && j < n * f) want = (j % f == p) ? src[j / f] : 0.0f;
            ASSERT_EQ(buf[i], want)
                << "n=" << n << " f=" << f << " p=" << p << " inPlace=" << inPlace << " i=" << j;
        }
    }
}

TEST_P(SamplIsa, DownSampleMatchesIndexArithmetic) {
    std::mt19937 rng(12);
    // Lengths past the 128 inputs of one block at factor 8, source and destination at every
    // start offset mod 64 bytes.
    for (int trial = 0; trial < 1500; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 600);
        // A factor of 200 is often larger than the signal, which covers calls that give a single
        // sample or none.
        const int factors[] = {2, 3, 4, 5, 8, 13, 200};
        const int f = factors[rng() % std::size(factors)];
        const int p = static_cast<int>(rng() % f);
        const bool inPlace = trial % 3 == 0;
        const auto src = randomSignal(rng, n);
        std::vector<float> srcBuf(n + 32, kGuard), dstBuf(n + 32, kGuard);
        float* in = alignedPlus(srcBuf, static_cast<int>(rng() % 16));
        std::copy(src.begin(), src.end(), in);
        float* dst = inPlace ? in : alignedPlus(dstBuf, static_cast<int>(rng() % 16));
        int32_t len = -1, phase = p;
        orvsDownSample(in, n, dst, &len, f, &phase);
        std::vector<float> want;
        // The reference walk ends at the first index outside the block, and its distance past the
        // end is the new phase. With n = 5, f = 200 and p = 150 nothing is taken and the phase
        // becomes 145.
        int j = p;
        for (; j < n; j += f)
            want.push_back(src[j]);
        ASSERT_EQ(len, static_cast<int32_t>(want.size())) << n << " " << f << " " << p;
        ASSERT_EQ(phase, j - n);
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(dst[i], want[i]) << i;
        // In place, the floats behind the output are the old inputs, so guards and an untouched
        // source can be checked only with separate buffers.
        if (!inPlace) {
            for (size_t i = 0; i < dstBuf.size(); ++i) {
                if (&dstBuf[i] < dst || &dstBuf[i] >= dst + want.size()) {
                    ASSERT_EQ(dstBuf[i], kGuard);
                }
            }
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(in[i], src[i]);  // input untouched
        }
    }
}

// A signal cut into random blocks and resampled block by block with one phase variable
// gives exactly the samples of one call on the whole signal.
TEST_P(SamplIsa, BlocksJoinLikeOneCall) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 300);
        const int f = 1 + static_cast<int>(rng() % 9);
        const int p0 = static_cast<int>(rng() % f);
        const auto sig = randomSignal(rng, n);
        for (Resampler op : {kUp, kDown}) {
            // Sized for the up-sampler's n * f outputs; the down-sampler uses only the front.
            std::vector<float> whole(n * f + 1), parts(n * f + 1);
            int32_t wholeLen = 0, phase = p0;
            op(sig.data(), n, whole.data(), &wholeLen, f, &phase);
            const int32_t wholePhase = phase;
            int32_t total = 0;
            // Both runs must start from the same phase. Within the block run it is then left
            // alone, as it carries the position from call to call.
            phase = p0;
            for (int at = 0; at < n;) {
                const int len = std::min(n - at, 1 + static_cast<int>(rng() % 40));
                int32_t got = -1;
                // Each block's output is appended after what the earlier ones gave. got may be 0
                // when a short block contains no wanted sample.
                op(sig.data() + at, len, parts.data() + total, &got, f, &phase);
                total += got;
                at += len;
            }
            ASSERT_EQ(total, wholeLen);
            ASSERT_EQ(phase, wholePhase);
            ASSERT_EQ(0, std::memcmp(whole.data(), parts.data(), sizeof(float) * wholeLen));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isa, SamplIsa, ::testing::ValuesIn(test::allIsas()), test::IsaTest::name);

}  // namespace
}  // namespace orv
