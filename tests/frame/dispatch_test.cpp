#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

TEST(Dispatch, NamesTheTiers) {
    EXPECT_STREQ(isaName(Isa::Scalar), "scalar");
    EXPECT_STREQ(isaName(Isa::Avx2), "avx2");
    EXPECT_STREQ(isaName(Isa::Avx512), "avx512");
    EXPECT_STREQ(isaName(Isa::Neon), "neon");
}

// The probe against the compiler runtime's own reading of the CPU (which also checks that
// the OS saves the register state).
TEST(Dispatch, ProbeAgreesWithTheCompilerRuntime) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    [[maybe_unused]] const bool avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    [[maybe_unused]] const bool avx512 =
        avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#if defined(ORV_HAVE_AVX2)
    EXPECT_EQ(isaRunnable(Isa::Avx2), avx2);
#endif
#if defined(ORV_HAVE_AVX512)
    EXPECT_EQ(isaRunnable(Isa::Avx512), avx512);
#endif
    EXPECT_FALSE(isaRunnable(Isa::Neon));
#elif defined(__aarch64__)
    EXPECT_FALSE(isaRunnable(Isa::Avx2));
    EXPECT_FALSE(isaRunnable(Isa::Avx512));
#if defined(ORV_HAVE_NEON)
    EXPECT_TRUE(isaRunnable(Isa::Neon));
    EXPECT_EQ(detectedIsa(), Isa::Neon);
#endif
#endif
    EXPECT_TRUE(isaRunnable(Isa::Scalar));
    EXPECT_TRUE(isaRunnable(detectedIsa()));
    EXPECT_EQ(test::availableIsas().back(), detectedIsa());
}

TEST(Dispatch, BuiltTiersBeginWithScalarAndRise) {
    const auto all = test::allIsas();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), Isa::Scalar);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1], all[i]);
#if !defined(ORV_HAVE_AVX2) && !defined(ORV_HAVE_AVX512) && !defined(ORV_HAVE_NEON)
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(detectedIsa(), Isa::Scalar);
#endif
}

// Forcing any tier gives it where the CPU runs it, else the best runnable one below it; a
// tier of another architecture gives Scalar.
TEST(Dispatch, ForcingIsClampedToWhatTheCpuRuns) {
#if defined(__x86_64__)
    const std::set<Isa> foreign{Isa::Neon};
#elif defined(__aarch64__)
    const std::set<Isa> foreign{Isa::Avx2, Isa::Avx512};
#else
    const std::set<Isa> foreign{Isa::Avx2, Isa::Avx512, Isa::Neon};
#endif
    const Isa best = detectedIsa();
    EXPECT_EQ(activeIsa(), best);
    for (Isa isa : {Isa::Scalar, Isa::Avx2, Isa::Avx512, Isa::Neon}) {
        Isa expected = Isa::Scalar;
        if (!foreign.count(isa))
            for (Isa r : test::availableIsas())
                if (r <= isa) expected = r;
        test::IsaScope scope(isa);
        EXPECT_EQ(activeIsa(), expected) << isaName(isa);
        EXPECT_EQ(isaRunnable(isa), expected == isa) << isaName(isa);
    }
    EXPECT_EQ(activeIsa(), best);
}

// A family gets the table of the highest tier it provides at or below the active one.
TEST(Dispatch, PicksTheBestProvidedTableAtOrBelowTheActiveTier) {
    struct Table {
        Isa isa;
    };
    static const Table kScalar{Isa::Scalar}, kAvx2{Isa::Avx2}, kAvx512{Isa::Avx512},
        kNeon{Isa::Neon};
    std::vector<Isa> tiers = test::allIsas();
    tiers.erase(tiers.begin());
    for (unsigned subset = 0; subset < (1u << tiers.size()); ++subset) {
        TierTables<Table> provided;
        for (std::size_t i = 0; i < tiers.size(); ++i) {
            if (!(subset >> i & 1)) continue;
            if (tiers[i] == Isa::Avx2) provided.avx2 = &kAvx2;
            if (tiers[i] == Isa::Avx512) provided.avx512 = &kAvx512;
            if (tiers[i] == Isa::Neon) provided.neon = &kNeon;
        }
        for (Isa active : test::availableIsas()) {
            test::IsaScope scope(active);
            Isa expected = Isa::Scalar;
            for (std::size_t i = 0; i < tiers.size(); ++i)
                if ((subset >> i & 1) && tiers[i] <= active) expected = tiers[i];
            EXPECT_EQ(pickKernels(kScalar, provided).isa, expected)
                << "subset " << subset << " active " << isaName(active);
        }
    }
}

}  // namespace
}  // namespace orv
