#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "fft/fft_kernels.hpp"
#include "fft/fft_tables.hpp"
#include "fft_ref.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

// Every test of the engine runs once per tier, through the kernels the dispatch picks under
// it, and is skipped where the CPU lacks the tier.
class FftEngine : public test::IsaTest {
  protected:
    const FftKernels& k = fftKernels();
};

INSTANTIATE_TEST_SUITE_P(Tiers, FftEngine, ::testing::ValuesIn(test::allIsas()),
                         test::IsaTest::name);

int log2Of(std::size_t n) {
    return __builtin_ctzll(n);
}

// Transforms data in natural order, with the cache tables of the size.
void transform(const FftKernels& k, std::vector<ComplexFloat>& x, int32_t dir) {
    const int m = log2Of(x.size());
    const int32_t* bits = loadBitRevTbl(m);
    const void* twd = loadCplxTwdTbl(m);
    ASSERT_TRUE(bits && twd);
    naturalFft(k, x.data(), x.size(), dir, bits, twd);
}

// The list and tile paths of the tier (4x4 and 8x8 tiles for AVX2, full-vector 8x8 tiles for
// AVX-512) and their switch points.
TEST_P(FftEngine, BitRevPermuteReordersIndices) {
    for (std::size_t n : {2u, 4u, 8u, 16u, 32u, 64u, 2048u, 4096u, 8192u, 16384u, 32768u, 65536u}) {
        std::vector<ComplexFloat> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = {float(i), -float(i)};
        bitRevPermute(x.data(), n, loadBitRevTbl(log2Of(n)));
        const int bitsN = log2Of(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            for (int b = 0; b < bitsN; ++b)
                r |= ((i >> b) & 1) << (bitsN - 1 - b);
            ASSERT_EQ(x[i].re, float(r)) << "n=" << n << " i=" << i;
            ASSERT_EQ(x[i].im, -float(r));
        }
    }
}

TEST_P(FftEngine, TinySizes) {
    for (int32_t dir : {1, -1, 0}) {
        ComplexFloat one{5, 7};
        cplxFftWith(k, &one, 1, dir, nullptr);
        EXPECT_EQ(one.re, 5);
        EXPECT_EQ(one.im, 7);
        ComplexFloat two[2] = {{3, 0}, {1, 0}};
        cplxFftWith(k, two, 2, dir, nullptr);
        EXPECT_EQ(two[0].re, 4);
        EXPECT_EQ(two[1].re, 2);
    }
}

// Impulse: all ones. Tone exp(2*pi*i*j/N): N at bin 1, zero elsewhere.
TEST_P(FftEngine, ImpulseAndTone) {
    for (std::size_t n : {4u, 8u, 32u, 1024u, 4096u, 32768u}) {
        std::vector<ComplexFloat> x(n, ComplexFloat{0, 0});
        x[0] = {1, 0};
        transform(k, x, 1);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(x[i].re, 1.0f);
            ASSERT_EQ(x[i].im, 0.0f);
        }
        for (std::size_t j = 0; j < n; ++j) {
            const double a = 2 * std::numbers::pi * double(j) / double(n);
            x[j] = {float(std::cos(a)), float(std::sin(a))};
        }
        transform(k, x, 1);
        const double tol = 1e-6 * double(n) * log2Of(n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(x[i].re, i == 1 ? double(n) : 0.0, tol) << n << " " << i;
            ASSERT_NEAR(x[i].im, 0.0, tol) << n << " " << i;
        }
    }
}

// Forward then inverse gives N times the input; the sizes cover the kernel alone, with its
// radix-2 stage, one super-block, and several with the final passes.
TEST_P(FftEngine, RoundTripScalesByCount) {
    for (std::size_t n : {2u, 4u, 8u, 512u, 1024u, 2048u, 16384u, 32768u, 65536u}) {
        std::vector<ComplexFloat> x(n);
        std::mt19937 gen{unsigned(n)};
        std::uniform_real_distribution<float> d(-1, 1);
        for (auto& v : x)
            v = {d(gen), d(gen)};
        std::vector<ComplexFloat> y = x;
        transform(k, y, 1);
        transform(k, y, -1);
        double err = 0, ref = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double er = y[i].re / double(n) - x[i].re, ei = y[i].im / double(n) - x[i].im;
            err += er * er + ei * ei;
            ref += double(x[i].re) * x[i].re + double(x[i].im) * x[i].im;
        }
        EXPECT_LT(std::sqrt(err / ref), 2 * test::rmsBound(log2Of(n))) << "n=" << n;
    }
}

// From complex order kWideSuperFrom the super-blocks grow (2^15 points at order 21, 2^16 at
// 22) and the big table's second part with them. A tone at a bin with many bits set reaches
// every twiddle of both parts: forward it is n times a unit impulse, and the inverse of a unit
// impulse is the tone again.
TEST_P(FftEngine, WideSuperBlocksTransformATone) {
    for (int m : {kWideSuperFrom, kWideSuperFrom + 1}) {
        ASSERT_GT(superBlockOrderOf(m), kSuperBlockOrder) << m;
        const std::size_t n = std::size_t{1} << m;
        const std::size_t bin = (n / 3) | 1;
        std::vector<double> tone(2 * n), impulse(2 * n, 0.0);
        impulse[2 * bin] = double(n);
        std::vector<ComplexFloat> x(n);
        for (std::size_t j = 0; j < n; ++j) {
            // bin * j mod n keeps the angle exact in double
            const double a = 2 * std::numbers::pi * double((bin * j) % n) / double(n);
            tone[2 * j] = std::cos(a);
            tone[2 * j + 1] = std::sin(a);
            x[j] = {float(std::cos(a)), float(std::sin(a))};
        }
        transform(k, x, 1);
        EXPECT_LT(test::relRms(&x[0].re, impulse.data(), 2 * n), test::rmsBound(m)) << m;
        std::fill(x.begin(), x.end(), ComplexFloat{0, 0});
        x[bin] = {1, 0};
        transform(k, x, -1);
        EXPECT_LT(test::relRms(&x[0].re, tone.data(), 2 * n), test::rmsBound(m)) << m;
        freeCplxTwdTbl(m);
        freeBitRevTbl(m);
    }
}

// Against the double reference, both directions, every complex order up to 16.
TEST_P(FftEngine, MatchesReferenceDft) {
    for (int m = 1; m <= 16; ++m) {
        const std::size_t n = std::size_t{1} << m;
        for (int32_t dir : {1, -1}) {
            std::mt19937 gen{unsigned(100 * m + dir)};
            std::uniform_real_distribution<float> d(-1, 1);
            std::vector<ComplexFloat> x(n);
            std::vector<test::Cd> ref(n);
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = {d(gen), d(gen)};
                ref[i] = {x[i].re, x[i].im};
            }
            test::refDft(ref, dir > 0 ? -1 : 1);
            transform(k, x, dir);
            std::vector<double> want(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                want[2 * i] = ref[i].real();
                want[2 * i + 1] = ref[i].imag();
            }
            EXPECT_LT(test::relRms(&x[0].re, want.data(), 2 * n), test::rmsBound(m))
                << "m=" << m << " dir=" << dir;
        }
    }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The split and merge passes run in double with a fixed order of operations, so every tier
// gives the scalar bits, its last step (h/2 - 1 not a multiple of the vector) included, from
// every start offset within a 64-byte line.
TEST_P(FftEngine, SplitAndMergeGiveTheScalarBits) {
    for (int order : {2, 3, 4, 5, 6, 7, 10, 13}) {
        const std::size_t n = std::size_t{1} << order;
        const ComplexFloat* rt = loadRealTwdTbl(order);
        const ComplexFloat* ct = loadCcsTwdTbl(order);
        ASSERT_TRUE(rt && ct);
        const std::vector<float> x = test::randomSignal(n + 2, 11u * order);
        for (int32_t dir : {1, -1}) {
            std::vector<float> want = x;
            scalar::kFft.realSplit(want.data(), n / 2, dir, rt);
            std::vector<float> wantM(n + 2, 0.0f);
            scalar::kFft.ccsMerge(x.data(), wantM.data(), n / 2, dir, ct);
            // The merge writes floats 2 to n - 1: Z[0] and the X[n/2] place are the export's.
            auto sameMerge = [&](const float* got) {
                return std::memcmp(got + 2, wantM.data() + 2, (n - 2) * 4) == 0;
            };
            std::vector<float> store(n + 2 + 16), storeM(n + 2 + 16);
            for (std::size_t off = 0; off < 16; ++off) {
                float* got = store.data() + off;
                std::copy(x.begin(), x.end(), got);
                k.realSplit(got, n / 2, dir, rt);
                EXPECT_EQ(0, std::memcmp(got, want.data(), (n + 2) * 4)) << order << " " << off;
                float* gotM = storeM.data() + off;
                k.ccsMerge(x.data(), gotM, n / 2, dir, ct);
                EXPECT_TRUE(sameMerge(gotM)) << order << " " << off;
                // in place, as the export runs it
                std::copy(x.begin(), x.end(), gotM);
                k.ccsMerge(gotM, gotM, n / 2, dir, ct);
                EXPECT_TRUE(sameMerge(gotM)) << order << " " << off;
            }
        }
    }
}

}  // namespace
}  // namespace orv
