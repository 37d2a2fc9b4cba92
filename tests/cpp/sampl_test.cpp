// Upsampler and Downsampler against orvsUpSample and orvsDownSample, with the phase carried.
#include <gtest/gtest.h>

#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

// The phase is the index of the first kept or filled place within a group of factor, so it runs
// from 0 to factor - 1.
struct Rate {
    int factor, phase;
};

class CppSampl : public ::testing::TestWithParam<Rate> {};

TEST_P(CppSampl, BlocksMatchTheCCallsAndCarryThePhase) {
    const Rate r = GetParam();
    std::mt19937 rng(91 + static_cast<unsigned>(r.factor * 10 + r.phase));
    const Vec x = randomVec(rng, 300);
    const auto f = static_cast<std::size_t>(r.factor);

    orv::Upsampler up(r.factor, r.phase);
    orv::Downsampler down(r.factor, r.phase);
    // The expanded length is known beforehand as n * factor. The decimated length of a block
    // depends on the phase it starts from, so those outputs are appended as they come.
    Vec upGot(x.size() * f), upWant(x.size() * f), downGot, downWant;
    // The decimation phase lives outside the loop because it carries from block to block. upPhase
    // is set anew for each block, since whole groups of factor outputs leave the phase where it
    // was.
    int32_t cPhase = r.phase;
    std::size_t at = 0;
    for (std::size_t len : randomCuts(rng, x.size(), 23)) {
        const orv::Span<const float> block(x.data() + at, len);
        EXPECT_EQ(up.process(block, orv::Span<float>(upGot.data() + at * f, len * f)), len * f);
        int32_t n = 0, upPhase = r.phase;
        orvsUpSample(x.data() + at, static_cast<int32_t>(len), upWant.data() + at * f, &n, r.factor,
                     &upPhase);

        // The size must be asked for before process, which moves the phase on and so changes the
        // answer.
        const std::size_t expect = down.output_size(len);
        Vec d(expect + 3, -7.0f), cd(expect + 3, -7.0f);
        const std::size_t written = down.process(block, d);
        orvsDownSample(x.data() + at, static_cast<int32_t>(len), cd.data(), &n, r.factor, &cPhase);
        EXPECT_EQ(written, expect);
        EXPECT_EQ(written, static_cast<std::size_t>(n));
        EXPECT_EQ(down.phase(), cPhase);
        EXPECT_TRUE(sameBits(d, cd));  // the spare room past the output untouched in both
        downGot.insert(downGot.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(written));
        downWant.insert(downWant.end(), cd.begin(), cd.begin() + n);
        at += len;
    }
    EXPECT_TRUE(sameBits(upGot, upWant));
    EXPECT_TRUE(sameBits(downGot, downWant));
    EXPECT_EQ(up.phase(), r.phase);

    // In place: expansion in a buffer of n * factor, decimation onto the input.
    Vec inplace(20 * f);
    std::copy(x.begin(), x.begin() + 20, inplace.begin());
    // The 20 inputs sit at the start of a buffer of 20 * factor, and both spans begin at the same
    // address. The result equals the start of the block-wise output, as every block starts from
    // the same phase.
    up.process(orv::Span<const float>(inplace.data(), 20), inplace);
    EXPECT_TRUE(sameBits(
        inplace, Vec(upWant.begin(), upWant.begin() + static_cast<std::ptrdiff_t>(20 * f))));
    // A reset goes back to the phase given at construction, not to 0.
    down.reset();
    EXPECT_EQ(down.phase(), r.phase);
    Vec dec(x.begin(), x.begin() + 50), ref(50);
    const std::size_t m = down.process(dec, dec);
    int32_t n = 0, p = r.phase;
    orvsDownSample(x.data(), 50, ref.data(), &n, r.factor, &p);
    EXPECT_EQ(m, static_cast<std::size_t>(n));
    // Only the first m values are outputs; after them dec still holds old input, so the comparison
    // stops there.
    EXPECT_EQ(std::memcmp(dec.data(), ref.data(), m * sizeof(float)), 0);
}

// Factor 1 passes every sample through. Factor 40 from phase 39 keeps just 7 of the 300 inputs, at
// 39, 79 and so on up to 279.
INSTANTIATE_TEST_SUITE_P(Rates, CppSampl,
                         ::testing::Values(Rate{1, 0}, Rate{2, 1}, Rate{3, 0}, Rate{3, 2},
                                           Rate{7, 5}, Rate{40, 39}));

TEST(CppSamplErrors, FactorPhaseAndSizes) {
    expectError([] { orv::Upsampler u(0); }, "orvsUpSample", "Invalid factor value");
    expectError([] { orv::Upsampler u(2, -1); }, "orvsUpSample", "Invalid phase value");
    // With factor 2 the phase may be 0 or 1. Downsampler reports a bad phase with the factor
    // message, while Upsampler has a separate text for it.
    expectError([] { orv::Downsampler d(2, 2); }, "orvsDownSample", "Invalid factor value");
    expectError([] { orv::Downsampler d(-3, -1); }, "orvsDownSample", "Invalid factor value");
    orv::Upsampler up(3, 1);
    orv::Downsampler down(3, 1);
    Vec in(4, 1.0f), out(11, -2.0f);
    const std::string what = expectError([&] { up.process(in, out); }, "orvsUpSample",
                                         "out.size()<output_size(in.size())");
    EXPECT_TRUE(contains(what, "output_size(in.size())=12")) << what;
    // Despite its name the vector is empty. Four inputs from phase 1 by 3 keep the one at index 1,
    // so no room at all is too little.
    Vec one(0);
    expectError([&] { (void)down.process(in, one); }, "orvsDownSample",
                "out.size()<output_size(in.size())");
    Vec buf(20, 1.0f);
    expectError(
        [&] {
            // The input starts one sample after the output, so the buffers overlap without sharing
            // a start, which only the in-place form may do.
            up.process(orv::Span<const float>(buf.data() + 1, 4), orv::Span<float>(buf.data(), 12));
        },
        "orvsUpSample", "in and out overlap");
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -2.0f; }));
    // A refused call must not move the phase; four accepted inputs would have taken it from 1 to
    // 0.
    EXPECT_EQ(down.phase(), 1);
    // The output room is tested exactly: 10 inputs from phase 1 by 3 keep 3.
    Vec ten(10, 1.0f), two(2), three(3);
    // The kept inputs are those at 1, 4 and 7, as the next would be 10, just past the end. Room
    // for two is refused and room for three is enough.
    const std::string need3 = expectError([&] { (void)down.process(ten, two); }, "orvsDownSample",
                                          "out.size()<output_size(in.size())");
    EXPECT_TRUE(contains(need3, "output_size(in.size())=3")) << need3;
    EXPECT_EQ(down.process(ten, three), 3u);
    down.reset();
    // A block that keeps nothing writes nothing and moves the phase on.
    orv::Downsampler far(5, 4);
    // The first kept input would be at index 4. Two inputs go by, which leaves 4 - 2 = 2 still to
    // skip, and the empty output is large enough.
    EXPECT_EQ(far.process(Vec{1.0f, 2.0f}, one), 0u);
    EXPECT_EQ(far.phase(), 2);
    EXPECT_EQ(up.process(Vec{}, out), 0u);
}

}  // namespace
}  // namespace orvcpp

// The names before 0.3 still compile, as deprecated aliases of the same types, until 0.4.0.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
TEST(CppOldNames, AreAliasesOfTheNewOnes) {
    static_assert(std::is_same_v<orv::FirMultirate, orv::MultirateFirFilter>);
    static_assert(std::is_same_v<orv::UpSampler, orv::Upsampler>);
    static_assert(std::is_same_v<orv::DownSampler, orv::Downsampler>);
    // The arguments after the taps are up, down and the two phases. The factors differ, 3 and 2,
    // so getters that mixed them up would be caught.
    const orv::FirMultirate f(std::vector<float>{1.0f, 2.0f, 3.0f}, 3, 2, 1, 1);
    EXPECT_EQ(f.up_factor(), 3);
    EXPECT_EQ(f.down_factor(), 2);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
