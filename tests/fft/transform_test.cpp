#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "death.hpp"
#include "fft/fft_tables.hpp"
#include "fft_ref.hpp"
#include "frame/context.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using Export = void (*)(float*, int32_t, int32_t);

// ---- worked examples ------------------------------------------------------------------

struct Example {
    const char* name;
    Export fn;
    int32_t order, flags;
    std::vector<float> in, out;
};

class FftExamples : public ::testing::TestWithParam<Example> {};

TEST_P(FftExamples, GiveTheirResults) {
    const Example& e = GetParam();
    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        std::vector<float> buf = e.in;
        buf.push_back(123.0f);  // canary past the CCS layout
        e.fn(buf.data(), e.order, e.flags);
        for (std::size_t i = 0; i < e.out.size(); ++i) {
            EXPECT_NEAR(buf[i], e.out[i], 2e-6f * std::fabs(e.out[i]) + 1e-6f)
                << isaName(isa) << " i=" << i;
        }
        EXPECT_EQ(buf[e.in.size()], 123.0f);
    }
}

const float kNaN = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    All, FftExamples,
    ::testing::Values(
        Example{"real0_fwd", orvsRealFft, 0, FftForward, {5, 9, 77}, {5, 0, 77}},
        Example{"real0_inv", orvsRealFft, 0, FftInverse, {5, kNaN, 77}, {5, 0, 77}},
        Example{"real1_fwd", orvsRealFft, 1, FftForward, {1, 2, 0, 0}, {3, 0, -1, 0}},
        Example{"real1_inv", orvsRealFft, 1, FftInverse, {1, 2, 0, 0}, {1.5f, 0, -0.5f, 0}},
        Example{"real2_fwd", orvsRealFft, 2, FftForward, {1, 2, 3, 4, 0, 0}, {10, 0, -2, 2, -2, 0}},
        Example{"real2_fwd_noscale",
                orvsRealFft,
                2,
                FftForward | FftNoScaling,
                {1, 2, 3, 4, 0, 0},
                {10, 0, -2, 2, -2, 0}},
        Example{"real2_inv",
                orvsRealFft,
                2,
                FftInverse,
                {1, 2, 3, 4, 0, 0},
                {2.5f, 0, -0.5f, -0.5f, -0.5f, 0}},
        Example{"real2_inv_noscale",
                orvsRealFft,
                2,
                FftInverse | FftNoScaling,
                {1, 2, 3, 4, 0, 0},
                {10, 0, -2, -2, -2, 0}},
        Example{"real3_fwd",
                orvsRealFft,
                3,
                FftForward,
                {1, 2, 3, 4, 5, 6, 7, 8, 0, 0},
                {36, 0, -4, 9.656855f, -4, 4, -4, 1.656854f, -4, 0}},
        Example{"ccs0_inv", orvsCcsFft, 0, FftInverse, {5, 9}, {5, 9}},
        Example{"ccs1_inv", orvsCcsFft, 1, FftInverse, {3, 7, -1, 9}, {1, 2, -1, 9}},
        Example{"ccs1_fwd", orvsCcsFft, 1, FftForward, {3, 7, -1, 9}, {2, 4, -1, 9}},
        Example{"ccs2_inv", orvsCcsFft, 2, FftInverse, {10, 0, -2, 2, -2, 0}, {1, 2, 3, 4, -2, 0}},
        Example{"ccs2_inv_imag_ignored",
                orvsCcsFft,
                2,
                FftInverse,
                {10, 7, -2, 2, -2, 9},
                {1, 2, 3, 4, -2, 9}},
        Example{
            "ccs2_fwd", orvsCcsFft, 2, FftForward, {10, 0, -2, 2, -2, 0}, {4, 16, 12, 8, -2, 0}},
        Example{"ccs2_inv_noscale",
                orvsCcsFft,
                2,
                FftInverse | FftNoScaling,
                {10, 0, -2, 2, -2, 0},
                {4, 8, 12, 16, -2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- accuracy against the double reference ----------------------------------------------

// Every order, both exports, both directions and the round trip, on each kernel version.
// The reference runs once per order; the largest orders only here.
class FftAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(FftAccuracy, WithinBoundOfDoubleReference) {
    const int order = GetParam();
    const std::size_t n = std::size_t{1} << order;
    const std::vector<float> x = test::randomSignal(n, 7u + order);
    const std::vector<test::Cd> fwd = test::refRealSpectrum(x, -1);
    const double bound = test::rmsBound(order);

    // CCS input for the spectrum-side exports: the reference spectrum rounded to floats.
    std::vector<float> ccs(n + 2);
    std::vector<test::Cd> ccsIn(n / 2 + 1);
    for (std::size_t j = 0; j <= n / 2; ++j) {
        ccs[2 * j] = float(fwd[j].real());
        ccs[2 * j + 1] = (j == 0 || j == n / 2) ? 0.0f : float(fwd[j].imag());
        ccsIn[j] = {ccs[2 * j], ccs[2 * j + 1]};
    }
    const std::vector<double> ccsInv = test::refFromSpectrum(ccsIn, n, 1);
    std::vector<double> wantFwd(n + 2), wantInv(n + 2), wantCcsInv(n), wantCcsFwd(n);
    for (std::size_t j = 0; j <= n / 2; ++j) {
        // The inverse of a real signal is the conjugate spectrum scaled by 1/n.
        wantFwd[2 * j] = fwd[j].real();
        wantFwd[2 * j + 1] = fwd[j].imag();
        wantInv[2 * j] = fwd[j].real() / double(n);
        wantInv[2 * j + 1] = -fwd[j].imag() / double(n);
    }
    for (std::size_t k = 0; k < n; ++k) {
        wantCcsInv[k] = ccsInv[k] / double(n);
        wantCcsFwd[k] = ccsInv[(n - k) % n];  // the forward sum is the inverse at -k
    }
    std::vector<double> signal(x.begin(), x.end());

    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        SCOPED_TRACE(std::string(isaName(isa)) + " order " + std::to_string(order));
        std::vector<float> buf(n + 2);
        std::copy(x.begin(), x.end(), buf.begin());
        orvsRealFft(buf.data(), order, FftForward);
        EXPECT_LT(test::relRms(buf.data(), wantFwd.data(), n + 2), bound) << "real forward";
        EXPECT_EQ(buf[1], 0.0f);
        EXPECT_EQ(buf[n + 1], 0.0f);

        orvsCcsFft(buf.data(), order, FftInverse);
        EXPECT_LT(test::relRms(buf.data(), signal.data(), n), bound) << "round trip";

        std::copy(x.begin(), x.end(), buf.begin());
        orvsRealFft(buf.data(), order, FftInverse);
        EXPECT_LT(test::relRms(buf.data(), wantInv.data(), n + 2), bound) << "real inverse";

        buf = ccs;
        orvsCcsFft(buf.data(), order, FftInverse);
        EXPECT_LT(test::relRms(buf.data(), wantCcsInv.data(), n), bound) << "ccs inverse";
        EXPECT_EQ(buf[n], ccs[n]);

        buf = ccs;
        orvsCcsFft(buf.data(), order, FftForward);
        EXPECT_LT(test::relRms(buf.data(), wantCcsFwd.data(), n), bound) << "ccs forward";
    }
    // Large orders leave big tables behind; keep the process lean for the tests after.
    if (order > 16) {
        orvsRealFft(nullptr, order, FftFreeTables);
        orvsCcsFft(nullptr, order, FftFreeTables);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FftAccuracy, ::testing::Range(1, 23));

// The butterflies of the kernel versions may round differently (FMA, order of operations),
// so whole transforms agree to the accuracy bound, not bit for bit; the split and merge passes
// are compared bit for bit in the engine tests.
TEST(FftTransforms, VersionsAgreeWithScalarWithinRounding) {
    const auto isas = test::availableIsas();
    if (isas.size() < 2) GTEST_SKIP() << "only the portable kernels run here";
    for (int order : {4, 11, 15}) {
        const std::size_t n = std::size_t{1} << order;
        std::vector<float> a = test::randomSignal(n + 2, 99);
        {
            test::IsaScope s(Isa::Scalar);
            orvsRealFft(a.data(), order, FftForward);
        }
        const std::vector<double> ad(a.begin(), a.end());
        for (std::size_t v = 1; v < isas.size(); ++v) {
            std::vector<float> b = test::randomSignal(n + 2, 99);
            test::IsaScope s(isas[v]);
            orvsRealFft(b.data(), order, FftForward);
            EXPECT_LT(test::relRms(b.data(), ad.data(), n + 2), test::rmsBound(order))
                << isaName(isas[v]) << " order " << order;
        }
    }
}

// Misaligned buffers: the host may pass any float address. Every 4-byte start within a
// 64-byte line, both exports and both directions, against the same tier's result from offset 0.
// Order 11 is one whole kernel block, 12 the smallest with several; order 22 is the smallest
// whose passes go three at a time.
TEST(FftTransforms, AnyAlignmentGivesSameResult) {
    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        for (int order : {3, 6, 11, 12, 15, 16, 17, 22}) {
            const std::size_t n = std::size_t{1} << order;
            const std::vector<float> x = test::randomSignal(n + 2, 5);
            for (Export fn : {orvsRealFft, orvsCcsFft}) {
                for (int32_t flags : {FftForward, FftInverse}) {
                    std::vector<float> ref = x;
                    fn(ref.data(), order, flags);
                    std::vector<float> store(n + 2 + 16);
                    for (std::size_t off = 1; off < 16; ++off) {
                        float* p = store.data() + off;
                        std::copy(x.begin(), x.end(), p);
                        fn(p, order, flags);
                        ASSERT_EQ(0, std::memcmp(p, ref.data(), (n + 2) * sizeof(float)))
                            << isaName(isa) << " order " << order << " flags " << flags
                            << " offset " << off;
                    }
                }
            }
        }
    }
}

// Special values: a NaN anywhere reaches every output (no lane or pass may drop it), and
// scaling the input by a power of two scales every output exactly, huge and tiny values
// alike, on every tier.
TEST(FftTransforms, NaNSpreadsAndPowerOfTwoScalingIsExact) {
    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        for (int order : {5, 10, 13, 17}) {
            const std::size_t n = std::size_t{1} << order;
            for (Export fn : {orvsRealFft, orvsCcsFft}) {
                std::vector<float> buf = test::randomSignal(n + 2, 21);
                buf[n / 3] = std::nanf("");
                fn(buf.data(), order, FftForward);
                const std::size_t outs = fn == orvsRealFft ? n + 2 : n;
                for (std::size_t i = 0; i < outs; ++i) {
                    // the imaginary places of X[0] and X[n/2] are set to zero
                    if (fn == orvsRealFft && (i == 1 || i == n + 1)) continue;
                    ASSERT_TRUE(std::isnan(buf[i])) << isaName(isa) << " " << order << " " << i;
                }
                const std::vector<float> x = test::randomSignal(n + 2, 22);
                std::vector<float> plain = x;
                fn(plain.data(), order, FftForward);
                for (float scale : {0x1p100f, 0x1p-60f}) {
                    std::vector<float> scaled(x);
                    for (float& v : scaled)
                        v *= scale;
                    fn(scaled.data(), order, FftForward);
                    for (std::size_t i = 0; i < outs; ++i) {
                        ASSERT_EQ(scaled[i], plain[i] * scale)
                            << isaName(isa) << " order " << order << " i=" << i;
                    }
                }
            }
        }
    }
}

// ---- checks ------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* context;
};

float gBuf[64 + 2];

class FftChecks : public ::testing::TestWithParam<std::tuple<Export, CheckCase>> {};

const char* nameOf(Export fn) {
    return fn == orvsRealFft ? "orvsRealFft" : "orvsCcsFft";
}

Export gFn;  // the export under test, set by the fixture parameter

std::vector<CheckCase> checkCases() {
    return {
        {"order_neg", [] { gFn(gBuf, -1, FftForward); }, "order<0"},
        {"order_big", [] { gFn(gBuf, 32, FftForward); }, "order>31"},
        {"order_big_null_bad_flags", [] { gFn(nullptr, 40, 0); }, "order>31"},
        {"null_buf", [] { gFn(nullptr, 5, FftForward); }, "samps==0"},
        {"null_buf_flags0", [] { gFn(nullptr, 5, 0); }, "samps==0"},
        {"null_buf_order0", [] { gFn(nullptr, 0, FftInverse); }, "samps==0"},
        {"both_dirs", [] { gFn(gBuf, 5, FftForward | FftInverse); }, "(flags & 1) && (flags & 2)"},
        {"both_dirs_order0", [] { gFn(gBuf, 0, 3); }, "(flags & 1) && (flags & 2)"},
        {"no_dir", [] { gFn(gBuf, 5, FftNoScaling); }, "(flags & 1)==0 && (flags & 2)==0"},
        {"no_dir_order1", [] { gFn(gBuf, 1, 0); }, "(flags & 1)==0 && (flags & 2)==0"},
    };
}

class FftCheckFixture : public FftChecks {
  protected:
    void SetUp() override { gFn = std::get<0>(GetParam()); }
};

TEST_P(FftCheckFixture, ReportFirstFailure) {
    const auto& [fn, c] = GetParam();
    freeAllTwdTbls();
    test::RecordingHandler rec;
    std::fill(std::begin(gBuf), std::end(gBuf), 4.0f);
    c.call();
    test::expectOneBadArgument(rec, nameOf(fn), c.context, "orvffts");
    for (float v : gBuf)
        EXPECT_EQ(v, 4.0f);
}

TEST_P(FftCheckFixture, DefaultHandlerEndsProcessWithCodeOne) {
    ORV_EXPECT_ERROR_EXIT(std::get<1>(GetParam()).call(), -5);
}

// Every case runs for both exports.
TEST(FftChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const char* fn : {"orvsRealFft", "orvsCcsFft"})
        for (const CheckCase& c : checkCases())
            cases.push_back({fn, c.context});
    test::expectEveryCheckHasACase({"orvsRealFft", "orvsCcsFft"}, cases);
}

INSTANTIATE_TEST_SUITE_P(All, FftCheckFixture,
                         ::testing::Combine(::testing::Values(orvsRealFft, orvsCcsFft),
                                            ::testing::ValuesIn(checkCases())),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(FftFlags, TablesAreBuiltBeforeBufferAndFlagChecks) {
    FftCache& c = *getFftCache();
    for (Export fn : {orvsRealFft, orvsCcsFft}) {
        auto& split = fn == orvsRealFft ? c.realTwdTbl : c.ccsTwdTbl;
        freeAllTwdTbls();
        test::RecordingHandler rec;
        fn(gBuf, 5, FftForward | FftInverse);
        ASSERT_EQ(rec.reports().size(), 1u);
        EXPECT_NE(c.radix4TwdTbl[4].load(), nullptr);
        EXPECT_NE(split[5].load(), nullptr);
        EXPECT_NE(c.bitRevTbl[4].load(), nullptr);

        freeAllTwdTbls();
        rec.clear();
        fn(nullptr, 13, FftTablesOnly);  // a null buffer is fine for a table-only request
        EXPECT_TRUE(rec.reports().empty());
        EXPECT_NE(c.bigTwdTbl[12].load(), nullptr);
        EXPECT_NE(c.radix4TwdTbl[10].load(), nullptr);
        EXPECT_NE(split[13].load(), nullptr);
        EXPECT_NE(c.bitRevTbl[12].load(), nullptr);

        // Release ignores every other check and never touches the buffer.
        fn(nullptr, 13, FftFreeTables | FftForward | FftInverse);
        EXPECT_EQ(c.bigTwdTbl[12].load(), nullptr);
        EXPECT_EQ(split[13].load(), nullptr);
        EXPECT_EQ(c.bitRevTbl[12].load(), nullptr);
        for (int32_t order : {99, -7, 32, INT32_MIN})
            fn(nullptr, order, FftFreeTables);
        EXPECT_TRUE(rec.reports().empty());
    }
    freeAllTwdTbls();
}

TEST(FftFlags, ForwardIgnoresNoScalingAndInverseScalesEveryFloat) {
    const std::vector<float> x = test::randomSignal(256, 3);
    std::vector<float> a(258), b(258), c(258);
    std::copy(x.begin(), x.end(), a.begin());
    b = a;
    c = a;
    orvsRealFft(a.data(), 8, FftForward);
    orvsRealFft(b.data(), 8, FftForward | FftNoScaling | 32 | 64);
    EXPECT_EQ(a, b);
    b = c;
    orvsRealFft(b.data(), 8, FftInverse | FftNoScaling);
    orvsRealFft(c.data(), 8, FftInverse);
    for (std::size_t i = 0; i < 258; ++i)
        EXPECT_EQ(c[i], b[i] * (1.0f / 256));
}

// The inverse's 1/n scaling is folded into the transform's last radix-2 sweep above the kernel's
// size, and is a sweep of its own up to it; every float must be the unscaled result times 1/n,
// rounded once, either way: on every tier, both exports, on a 64-byte line, 16 bytes past one
// (shifted sweeps) and 12 bytes past one (values off 8-byte boundaries, unshifted), for every
// kernel size (orders 2 to 11), one last radix-2 pass (12), a pair of passes last (13, 15),
// passes across super-blocks (17) and three at a time (22).
TEST(FftFlags, InverseScalingIsTheUnscaledResultTimesOneOverN) {
    for (Isa isa : test::availableIsas()) {
        test::IsaScope scope(isa);
        for (int order : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 22}) {
            const std::size_t n = std::size_t{1} << order;
            const float s = static_cast<float>(1.0 / static_cast<double>(n));
            const std::vector<float> x = test::randomSignal(n + 2, 17);
            for (Export fn : {orvsRealFft, orvsCcsFft}) {
                const std::size_t floats = fn == orvsRealFft ? n + 2 : n;
                for (std::size_t off : {0, 3, 4}) {
                    std::vector<float> store(2 * (n + 2 + 16) + 16);
                    float* line = store.data();
                    while (reinterpret_cast<std::uintptr_t>(line) % 64 != 0)
                        ++line;
                    float* scaled = line + off;
                    float* plain = scaled + n + 2 + 16;
                    std::copy(x.begin(), x.end(), scaled);
                    std::copy(x.begin(), x.end(), plain);
                    fn(scaled, order, FftInverse);
                    fn(plain, order, FftInverse | FftNoScaling);
                    for (std::size_t i = 0; i < floats; ++i) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(scaled[i]),
                                  std::bit_cast<uint32_t>(plain[i] * s))
                            << isaName(isa) << " order " << order << " offset " << off << " float "
                            << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace orv
