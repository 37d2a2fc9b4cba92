#include <gtest/gtest.h>

#include "frame/dispatch.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

TEST(Dispatch, ForcingIsClampedToWhatTheCpuRuns) {
    const Isa best = detectedIsa();
    EXPECT_EQ(activeIsa(), best);
    {
        test::IsaScope scope(Isa::Scalar);
        EXPECT_EQ(activeIsa(), Isa::Scalar);
    }
    forceIsa(Isa::Avx2);
    EXPECT_EQ(activeIsa(), best);
    forceIsa(best);
    EXPECT_STREQ(isaName(Isa::Scalar), "scalar");
    EXPECT_STREQ(isaName(Isa::Avx2), "avx2");
}

#ifndef ORV_HAVE_AVX2
TEST(Dispatch, PortableBuildRunsScalarOnly) {
    EXPECT_EQ(detectedIsa(), Isa::Scalar);
}
#endif

}  // namespace
}  // namespace orv
