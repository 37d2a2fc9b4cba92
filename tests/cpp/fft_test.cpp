// RealFft against orvsRealFft and orvsCcsFft on the same buffers, bit for bit.
#include <gtest/gtest.h>

#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

// The parameter is the base-2 order, and the test derives the length from it as 1 << order: order
// 0 is a single sample, order 14 is 16384.
class CppFft : public ::testing::TestWithParam<int> {};

TEST_P(CppFft, MatchesTheCTransformsInAndOutOfPlace) {
    const int order = GetParam();
    const std::size_t n = std::size_t{1} << order;
    std::mt19937 rng(71 + static_cast<unsigned>(order));
    orv::RealFft fft(n);
    EXPECT_EQ(fft.size(), n);
    EXPECT_EQ(fft.order(), order);
    EXPECT_EQ(fft.buffer_size(), n + 2);
    EXPECT_EQ(fft.spectrum_size(), n / 2 + 1);

    const Vec x = randomVec(rng, n);
    // The transform works in place, and n real samples become n/2+1 complex bins, so both buffers
    // need two floats more than the signal. Order 3 turns 8 samples into 5 bins, which fill 10
    // floats.
    Vec buf(n + 2, 0.0f), cbuf(n + 2, 0.0f);
    std::copy(x.begin(), x.end(), buf.begin());
    cbuf = buf;
    fft.forward(buf);
    orvsRealFft(cbuf.data(), order, FftForward);
    EXPECT_TRUE(sameBits(buf, cbuf));

    // The complex view is the same floats.
    const auto spectrum = fft.spectrum(buf);
    ASSERT_EQ(spectrum.size(), n / 2 + 1);
    // The element types differ, so the addresses are compared as void pointers.
    EXPECT_EQ(static_cast<void*>(spectrum.data()), static_cast<void*>(buf.data()));
    EXPECT_EQ(spectrum[0].real(), buf[0]);
    EXPECT_EQ(spectrum[spectrum.size() - 1].imag(), buf[n + 1]);

    // Out of place gives the same spectrum.
    CVec out(n / 2 + 1);
    fft.forward(x, out);
    // For order 0, n/2+1 is one bin, so out holds 2 floats while n+2 is 3. Comparing n+2 floats
    // there would read past the end of out; from order 1 on the two sizes agree.
    if (order > 0) {
        EXPECT_EQ(std::memcmp(out.data(), cbuf.data(), (n + 2) * sizeof(float)), 0);
    } else {
        EXPECT_EQ(std::memcmp(out.data(), cbuf.data(), 2 * sizeof(float)), 0);
    }

    for (orv::FftScaling s : {orv::FftScaling::by_n, orv::FftScaling::none}) {
        // The inverse overwrites its buffer, so each scaling starts from fresh copies of the
        // spectrum.
        Vec inv = buf, cinv = buf;
        fft.inverse(inv, s);
        orvsCcsFft(cinv.data(), order,
                   s == orv::FftScaling::none ? FftInverse | FftNoScaling : FftInverse);
        EXPECT_TRUE(sameBits(inv, cinv));
        Vec samples(n, -1.0f);
        // The same out feeds both scalings and the round trip below, so these checks also rely on
        // the inverse leaving its input unchanged.
        fft.inverse(out, samples, s);
        EXPECT_EQ(std::memcmp(samples.data(), cinv.data(), n * sizeof(float)), 0);
    }
    // The round trip returns the signal within rounding.
    Vec back(n);
    // Without a scaling argument the result must come back at the signal's own level. The
    // tolerance grows with the number of stages, from 1e-5 at order 0 to 1.5e-4 at order 14.
    fft.inverse(out, back);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_NEAR(back[i], x[i], 1e-5f * (1.0f + static_cast<float>(order))) << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, CppFft, ::testing::Values(0, 1, 2, 3, 5, 10, 11, 14));

TEST(CppFftErrors, SizesThatAreNotPowersOfTwoAndWrongBuffers) {
    for (std::size_t n : {0u, 3u, 6u, 1000u, 1025u}) {
        const std::string what =
            expectError([n] { orv::RealFft f(n); }, "orvsRealFft", "n is not a power of two");
        EXPECT_TRUE(contains(what, "n=" + std::to_string(n))) << what;
    }
    // 1 << 32 needs a size_t wider than 32 bits. It is a power of two, so it is refused for its
    // order instead, 32 against a limit of 31.
    if constexpr (sizeof(std::size_t) > 4)
        expectError([] { orv::RealFft f(std::size_t{1} << 32); }, "orvsRealFft", "order>31");

    orv::RealFft fft(16);
    // For n = 16 the in-place buffer needs 18 floats and the signal 16, so both vectors are one
    // short. The value 5 marks the contents, so a write by a refused call would show at the end.
    Vec small(17, 5.0f), in(15, 5.0f);
    CVec spectrum(9, {5.0f, 5.0f}), shortSpec(8);
    expectError([&] { fft.forward(small); }, "orvsRealFft", "buf.size()!=n+2");
    expectError([&] { fft.inverse(small); }, "orvsCcsFft", "buf.size()!=n+2");
    expectError([&] { fft.forward(in, spectrum); }, "orvsRealFft", "in.size()!=n");
    expectError([&] { fft.forward(Vec(16), shortSpec); }, "orvsRealFft", "out.size()!=n/2+1");
    Vec out16(16);
    expectError([&] { fft.inverse(shortSpec, out16); }, "orvsCcsFft", "in.size()!=n/2+1");
    Vec out15(15, 5.0f);
    expectError([&] { fft.inverse(spectrum, out15); }, "orvsCcsFft", "out.size()!=n");
    expectError([&] { (void)fft.spectrum(small); }, "RealFft::spectrum", "buf.size()!=n+2");
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](float v) { return v == 5.0f; }));
    EXPECT_TRUE(std::all_of(out15.begin(), out15.end(), [](float v) { return v == 5.0f; }));
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(),
                            [](auto v) { return v == std::complex<float>(5.0f, 5.0f); }));
}

TEST(CppFft, CopiesAndOneTransformPerThread) {
    std::mt19937 rng(81);
    const std::size_t n = 4096;
    const Vec x = randomVec(rng, n);
    orv::RealFft base(n);
    CVec want(n / 2 + 1);
    base.forward(x, want);
    expectSameOnThreads(want, [&](CVec& out) {
        orv::RealFft mine = base;  // each thread its own copy (its own work buffer)
        Vec back(n);
        // Forward and inverse alternate on one object, and the forward after the loop writes the
        // result that is handed back, so anything left over from 20 round trips would show.
        for (int rep = 0; rep < 20; ++rep) {
            mine.forward(x, out);
            mine.inverse(out, back);
        }
        mine.forward(x, out);
    });
}

}  // namespace
}  // namespace orvcpp
