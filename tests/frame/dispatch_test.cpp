#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "test_support.hpp"

namespace orv {

// A family registered as the kernel headers do, with tables for two tiers only (one of each
// architecture): the others must fall back to the best registered tier below them.
struct TwoTierTable {
    Isa isa;
};
ORV_KERNEL_TABLES(TwoTierTable, kTwoTier, avx2, neon);
const TwoTierTable scalar::kTwoTier{Isa::Scalar};
const TwoTierTable avx2::kTwoTier{Isa::Avx2};
const TwoTierTable neon::kTwoTier{Isa::Neon};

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
    static const Table kScalar{Isa::Scalar};
    static const Table kTiers[] = {
#define ORV_TIER(Enum, ...) {Isa::Enum},
#include "frame/tiers.def"
#undef ORV_TIER
    };
    std::vector<Isa> tiers = test::allIsas();
    tiers.erase(tiers.begin());
    for (unsigned subset = 0; subset < (1u << tiers.size()); ++subset) {
        TierTables<Table> provided;
        for (std::size_t i = 0; i < tiers.size(); ++i) {
            if (!(subset >> i & 1)) continue;
#define ORV_TIER(Enum, name, ...) \
    if (tiers[i] == Isa::Enum) provided.name = &kTiers[static_cast<int>(Isa::Enum) - 1];
#include "frame/tiers.def"
#undef ORV_TIER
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

TEST(Dispatch, RegisteredTablesFallBackToTheBestRegisteredTierBelow) {
    for (Isa active : test::availableIsas()) {
        test::IsaScope scope(active);
        Isa expected = Isa::Scalar;
        for (Isa isa : {Isa::Avx2, Isa::Neon})
            if (isaRunnable(isa) && isa <= active) expected = isa;
        EXPECT_EQ(pickKernels<TwoTierTable>().isa, expected) << isaName(active);
    }
}

// The names and enum order that the tables, the probe, CMake and the tools all read.
TEST(Dispatch, TierListNamesEveryTierInEnumOrder) {
    int index = 1;
#define ORV_TIER(Enum, name, ...)                    \
    EXPECT_EQ(static_cast<int>(Isa::Enum), index++); \
    EXPECT_STREQ(isaName(Isa::Enum), #name);         \
    EXPECT_EQ(tiers::named(#name), Isa::Enum);
#include "frame/tiers.def"
#undef ORV_TIER
    EXPECT_EQ(tiers::named("no such tier"), Isa::Scalar);
    for (Isa isa : test::allIsas())
        EXPECT_TRUE(isa == Isa::Scalar || tiers::built(isaName(isa))) << isaName(isa);
}

}  // namespace
}  // namespace orv
