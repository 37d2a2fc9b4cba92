#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "death.hpp"
#include "math_test_util.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using test::bitsOf;
using test::floatOf;

const float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kNegNan = 0xFFC00000u;

// ---- argument checks -------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* context;
};

class LnChecks : public ::testing::TestWithParam<CheckCase> {};

float gSrc[2] = {1.0f, 2.0f};
float gDst[2] = {-9.0f, -9.0f};

TEST_P(LnChecks, ReportsFirstFailedCheckAndWritesNothing) {
    test::RecordingHandler rec;
    GetParam().call();
    test::expectOneBadArgument(rec, "orvsbLn2", GetParam().context, "orvlnexp");
    EXPECT_EQ(gDst[0], -9.0f);
    EXPECT_EQ(gDst[1], -9.0f);
}

TEST_P(LnChecks, DefaultHandlerEndsProcessWithCodeOne) {
    ORV_EXPECT_ERROR_EXIT(GetParam().call(), -5);
}

const std::vector<CheckCase> kLnCases = {
    CheckCase{"len_zero_null", [] { orvsbLn2(nullptr, nullptr, 0); }, "len<=0"},
    CheckCase{"len_negative", [] { orvsbLn2(gSrc, gDst, -2); }, "len<=0"},
    CheckCase{"src_null", [] { orvsbLn2(nullptr, nullptr, 1); }, "src==0"},
    CheckCase{"dst_null", [] { orvsbLn2(gSrc, nullptr, 2); }, "dst==0"}};

INSTANTIATE_TEST_SUITE_P(All, LnChecks, ::testing::ValuesIn(kLnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LnChecks, EveryRowOfTheCheckTableHasACase) {
    std::vector<test::CheckCaseRef> cases;
    for (const CheckCase& c : kLnCases)
        cases.push_back({"orvsbLn2", c.context});
    test::expectEveryCheckHasACase({"orvsbLn2"}, cases);
}

// ---- an independent evaluation of the two paths ----------------------------------------

bool ordinary(float x) {
    return x > 0.0f && x < kInf;
}

float specialOf(float x) {
    if (std::isnan(x)) return floatOf(bitsOf(x) | 0x00400000u);
    if (x == 0.0f) return -kInf;  // both zeros
    if (x < 0.0f) return floatOf(kNegNan);
    return kInf;
}

// The block path's steps written from their definition: frexp gives x = f 2^e with f in
// [1/2, 1); the mantissa 2f is kept when its top 20 fraction bits are below 0x6A09E.
float refBlockLane(double m, double k, double recip) {
    const double s = (m - 1.0) * recip;
    const double z = s * s;
    const double p =
        (((0.2376245609 * z + 0.28525381498) * z + 0.4000059794795) * z + 0.666666635059382) * z +
        2.000000000046727;
    const double sp = static_cast<double>(static_cast<float>(s));
    const double a = sp * p;
    const double b = k * 0.6931471805599453;
    return static_cast<float>(a + b);
}

std::vector<float> refLn(const std::vector<float>& x) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> y(n);
    const std::ptrdiff_t r = n <= 3 ? n : n % 4;
    for (std::ptrdiff_t i = n - 1; i >= r; i -= 4) {
        double m[4], k[4], w[4];
        for (int l = 0; l < 4; ++l) {
            const float v = x[i - l];
            if (ordinary(v)) {
                int e;
                const double f = std::frexp(static_cast<double>(v), &e);
                if (2.0 * f < 1.0 + 0x6A09E / 1048576.0) {
                    m[l] = 2.0 * f;
                    k[l] = e - 1;
                } else {
                    m[l] = f;
                    k[l] = e;
                }
            } else {
                m[l] = 0x1.fffffffffffffp-1;  // the placeholder the library fixes
                k[l] = 0;
            }
            w[l] = m[l] + 1.0;
        }
        const double p = w[1] * w[0], q = w[2] * w[3];
        const double rr = 1.0 / (p * q);
        const double rec[4] = {w[1] * (q * rr), w[0] * (q * rr), w[3] * (p * rr), w[2] * (p * rr)};
        for (int l = 0; l < 4; ++l)
            y[i - l] = ordinary(x[i - l]) ? refBlockLane(m[l], k[l], rec[l]) : specialOf(x[i - l]);
    }
    for (std::ptrdiff_t i = r - 1; i >= 0; --i)
        y[i] = ordinary(x[i]) ? static_cast<float>(0.6931471805599453 * std::log2(double{x[i]}))
                              : specialOf(x[i]);
    return y;
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                    const std::vector<float>& in) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(bitsOf(got[i]), bitsOf(want[i]))
            << "n=" << got.size() << " i=" << i << " x=" << in[i] << " (" << std::hex
            << bitsOf(in[i]) << ")" << std::dec << " got=" << got[i] << " want=" << want[i];
}

std::vector<float> lnOf(const std::vector<float>& x) {
    std::vector<float> y(x.size() + 1, 777.0f);
    orvsbLn2(x.data(), y.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(y.back(), 777.0f) << "wrote past the end";
    y.pop_back();
    return y;
}

class LnIsa : public test::IsaTest {};

// ---- worked values on both paths -------------------------------------------------------

TEST_P(LnIsa, KnownValuesOnEitherPath) {
    const struct {
        float x, want;
    } rows[] = {
        {1.0f, 0.0f},
        {2.0f, 0.6931472f},
        {0.5f, -0.6931472f},
        {std::numeric_limits<float>::max(), 88.72284f},
        {std::numeric_limits<float>::denorm_min(), -103.27893f},
    };
    for (const auto& r : rows) {
        for (int n : {1, 4, 5}) {  // short path, one block, a block and a short element
            for (int at = 0; at < n; ++at) {
                std::vector<float> x(n, 3.0f);
                x[at] = r.x;
                const auto y = lnOf(x);
                EXPECT_EQ(bitsOf(y[at]), bitsOf(r.want)) << r.x << " n=" << n << " at=" << at;
            }
        }
    }
}

TEST_P(LnIsa, SpecialValuesAtEveryIndex) {
    const float nan = floatOf(0x7FA00001u);  // signalling, made quiet
    const struct {
        float x;
        uint32_t want;
    } rows[] = {
        {0.0f, 0xFF800000u}, {-0.0f, 0xFF800000u},
        {-1.0f, kNegNan},    {-kInf, kNegNan},
        {kInf, 0x7F800000u}, {-floatOf(1u), kNegNan},
        {nan, 0x7FE00001u},  {floatOf(0xFFC01234u), 0xFFC01234u},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.01f, 100.0f);
    // Up to 9 covers the short path and the first groups; 70 and 140 every lane of the wide
    // batches and of a partial one.
    std::vector<int> lengths = {70, 140};
    for (int n = 1; n <= 9; ++n)
        lengths.push_back(n);
    for (int n : lengths) {
        for (const auto& r : rows) {
            for (int at = 0; at < n; ++at) {
                std::vector<float> x(n);
                for (auto& v : x)
                    v = d(rng);
                x[at] = r.x;
                const auto y = lnOf(x);
                EXPECT_EQ(bitsOf(y[at]), r.want) << "n=" << n << " at=" << at << " x=" << r.x;
                // The other lanes of the block keep their ordinary logarithms.
                expectSameBits(y, refLn(x), x);
            }
        }
    }
}

TEST_P(LnIsa, BlockPathBitForBitOverTheWholeRange) {
    std::mt19937 rng(6);
    const float specials[] = {0.0f, -0.0f, -2.0f, kInf, -kInf, floatOf(0x7FC00000u)};
    std::vector<int> lengths;
    for (int n = 1; n <= 140; ++n)
        lengths.push_back(n);
    lengths.push_back(4099);
    constexpr float kGuard = 777.0f;
    for (int n : lengths) {
        // Source and destination at every start offset mod 64 bytes (trial by trial, apart),
        // and in place.
        for (int trial = 0; trial < 16; ++trial) {
            std::vector<float> x(n);
            for (auto& v : x) {
                // Every positive binade, subnormals included, with some specials mixed in.
                v = floatOf(static_cast<uint32_t>(rng()) % 0x7F800000u);
                if (trial % 4 == 3 && rng() % 7 == 0) v = specials[rng() % 6];
            }
            const auto want = refLn(x);
            std::vector<float> srcBuf(n + 32), dstBuf(n + 33, kGuard);
            float* src = test::at64(srcBuf, trial);
            float* dst = test::at64(dstBuf, (trial * 7) % 16);
            std::copy(x.begin(), x.end(), src);
            orvsbLn2(src, dst, n);
            expectSameBits(std::vector<float>(dst, dst + n), want, x);
            ASSERT_EQ(dst[n], kGuard) << "wrote past the end, n=" << n;
            orvsbLn2(src, src, n);
            expectSameBits(std::vector<float>(src, src + n), want, x);
        }
    }
}

// Source and destination at any element offset, not only where vector loads and stores would
// like them; the words either side of the output stay untouched.
TEST_P(LnIsa, AnyStartOffset) {
    std::mt19937 rng(9);
    const int n = 45;
    std::vector<float> x(n);
    for (auto& v : x)
        v = floatOf(static_cast<uint32_t>(rng()) % 0x7F800000u);
    x[5] = -1.0f;
    x[22] = 0.0f;
    const auto want = refLn(x);
    const float guard = -7.0f;
    for (int a = 0; a < 8; ++a) {
        const int b = (3 * a) % 8 + 1;
        std::vector<float> src(n + 8), dst(n + 9, guard);
        std::copy(x.begin(), x.end(), src.begin() + a);
        orvsbLn2(src.data() + a, dst.data() + b, n);
        expectSameBits(std::vector<float>(dst.begin() + b, dst.begin() + b + n), want, x);
        EXPECT_EQ(dst[b - 1], guard);
        EXPECT_EQ(dst[b + n], guard);
    }
}

// The direct path against the libm logarithm rounded once: ln 2 * log2 x and log x are both
// within a few double ulps, so the float results differ only where the exact value lies
// within about 2^-50 relative of a rounding boundary.
TEST_P(LnIsa, ShortPathAgreesWithLibmLog) {
    std::mt19937 rng(7);
    int mismatches = 0;
    const int kCount = 300000;
    for (int i = 0; i < kCount; ++i) {
        const float x = floatOf(1u + static_cast<uint32_t>(rng()) % 0x7F7FFFFFu);
        float y;
        orvsbLn2(&x, &y, 1);
        const float want = static_cast<float>(std::log(static_cast<double>(x)));
        const int64_t d = test::ulpDistance(y, want);
        ASSERT_LE(d, 1) << x;
        mismatches += d != 0;
    }
    EXPECT_LE(mismatches, 3);
}

// The block path's polynomial is short, yet its results stay within a float ulp of ln x.
TEST_P(LnIsa, BlockPathIsAccurate) {
    std::mt19937 rng(8);
    std::vector<float> x(1 << 16);
    for (auto& v : x)
        v = floatOf(1u + static_cast<uint32_t>(rng()) % 0x7F7FFFFFu);
    const auto y = lnOf(x);
    int64_t worst = 0;
    for (size_t i = 0; i < x.size(); ++i)
        worst =
            std::max(worst, test::ulpDistance(y[i], static_cast<float>(std::log(double{x[i]}))));
    EXPECT_LE(worst, 1);
}

// What the header promises about position and call length, exactly: of a call of n elements the
// first r (r = n for n <= 3, else n mod 4) are ln 2 * log2 x in double, rounded once; the others,
// in groups of four from r on, give the bits of a call on their group alone, and those can be an
// ulp away from the same value's result at another place: about 9% of the values in [0, 4)
// differ between a lone call and their place in a 16-element call.
TEST_P(LnIsa, ResultDependsOnItsGroupAsDocumented) {
    std::mt19937 rng(10);
    std::uniform_real_distribution<float> u(0.0f, 4.0f);
    int differ = 0, total = 0;
    for (int n : {1, 2, 3, 4, 5, 7, 16, 19, 67}) {
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<float> x(n), y(n);
            for (auto& v : x)
                v = u(rng);
            orvsbLn2(x.data(), y.data(), n);
            const int r = n <= 3 ? n : n % 4;
            for (int i = 0; i < r; ++i) {
                const float want = static_cast<float>(0.6931471805599453 * std::log2(double{x[i]}));
                ASSERT_EQ(bitsOf(y[i]), bitsOf(want)) << "n=" << n << " i=" << i;
            }
            for (int g = r; g < n; g += 4) {
                float alone[4];
                orvsbLn2(x.data() + g, alone, 4);
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(bitsOf(y[g + l]), bitsOf(alone[l])) << "n=" << n << " i=" << g + l;
            }
            if (n == 16) {
                for (int i = 0; i < n; ++i) {
                    float one;
                    orvsbLn2(&x[i], &one, 1);
                    differ += bitsOf(one) != bitsOf(y[i]);
                    ++total;
                }
            }
        }
    }
    EXPECT_GT(differ, total / 20) << differ << " of " << total;
    EXPECT_LT(differ, total / 5) << differ << " of " << total;
}

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__))
// The floating-point control register, read and written whole, and its bits that make
// subnormal inputs or results read as zero.
#if defined(__aarch64__)
uint64_t readFpControl() {
    uint64_t v;
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
void writeFpControl(uint64_t v) {
    __asm__ volatile("msr fpcr, %0" : : "r"(v) : "memory");
}
constexpr uint64_t kFlushBits = uint64_t{1} << 24;  // FZ
#else
unsigned readFpControl() {
    return _mm_getcsr();
}
void writeFpControl(unsigned v) {
    _mm_setcsr(v);
}
constexpr unsigned kFlushBits = 0x8040u;  // FTZ and DAZ
#endif

// The caller's rounding mode, unmasked exceptions, flush-to-zero (and on x86 denormals-are-
// zero) settings and exception flags are the same after the call; inside, the kernel works
// under its own settings, so a subnormal input is not read as zero and no trap fires.
TEST_P(LnIsa, CallerFloatingPointEnvironmentIsUntouched) {
    std::vector<float> x = {floatOf(1u), 0.0f,         -1.0f, floatOf(0x7F800001u),
                            2.0f,        floatOf(77u), 3.0f,  kInf,
                            -0.0f,       1e-40f};
    const auto want = refLn(x);
    std::vector<float> y(x.size());
    constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

    std::fenv_t saved;
    std::fegetenv(&saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_UPWARD);
    // Most Arm cores (and the emulator) have no trapping exceptions and refuse to unmask them.
    const bool trapsSettable = feenableexcept(kTraps) != -1;
    const auto controlBefore = readFpControl() | kFlushBits;
    writeFpControl(controlBefore);
    orvsbLn2(x.data(), y.data(), static_cast<int32_t>(x.size()));
    const auto controlAfter = readFpControl();
    const int round = std::fegetround();
    const int enabled = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);

    EXPECT_EQ(controlAfter, controlBefore);
    EXPECT_EQ(round, FE_UPWARD);
    if (trapsSettable) {
        EXPECT_EQ(enabled, kTraps);
    }
    EXPECT_EQ(flags, 0);
    expectSameBits(y, want, x);
}
#endif

INSTANTIATE_TEST_SUITE_P(Isa, LnIsa, ::testing::ValuesIn(test::allIsas()), test::IsaTest::name);

}  // namespace
}  // namespace orv
