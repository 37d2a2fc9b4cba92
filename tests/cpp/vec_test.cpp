// The vector functions against the C calls on the same data (special values included), and the
// Error type itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Random values, with the special ones the functions treat apart spread among them.
Vec mixedVec(std::mt19937& rng, std::size_t n, bool nonNegative) {
    Vec v = randomVec(rng, n, nonNegative ? 0.0f : -100.0f, 100.0f);
    // The non-negative set leaves out -kInf, -denorm_min and -1.0, which orv::sqrt would refuse.
    // It keeps -0.0 and NaN, because neither counts as negative there.
    const Vec specials = nonNegative ? Vec{0.0f,
                                           -0.0f,
                                           kInf,
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::denorm_min(),
                                           1.0f}
                                     : Vec{0.0f,
                                           -0.0f,
                                           kInf,
                                           -kInf,
                                           std::numeric_limits<float>::quiet_NaN(),
                                           -std::numeric_limits<float>::denorm_min(),
                                           -1.0f};
    // Specials land on indices 0, 3, 6 and so on while they fit, so random values stay between
    // them. With n=1 only 0.0 gets in, with n=7 or 8 the first three do, and with n=33 all seven
    // do, the last at index 18.
    for (std::size_t i = 0; i < specials.size() && 3 * i < n; ++i)
        v[3 * i] = specials[i];
    return v;
}

TEST(CppVec, InPlaceOperationsMatchTheCCalls) {
    std::mt19937 rng(101);
    for (std::size_t n : {1u, 7u, 8u, 33u, 1000u}) {
        const Vec x = mixedVec(rng, n, false), pos = mixedVec(rng, n, true);
        // a goes through the C++ wrapper and c through the C function. Both work in place, so each
        // step below must first reload them from the same input.
        Vec a = x, c = x;
        orv::abs(a);
        orvsbAbs1(c.data(), static_cast<int32_t>(n));
        // The data holds NaN, which never equals itself, and both zeros, which compare equal, so
        // operator== on the floats could not judge these results.
        EXPECT_TRUE(sameBits(a, c));
        for (auto mode : {orv::Threshold::below, orv::Threshold::above}) {
            a = x, c = x;
            orv::threshold(a, 3.5f, mode);
            orvsbThresh1(c.data(), static_cast<int32_t>(n), 3.5f,
                         mode == orv::Threshold::below ? ThreshLessThan : ThreshGreaterThan);
            EXPECT_TRUE(sameBits(a, c));
        }
        // x can hold negative elements, for which orv::sqrt throws, so this step alone starts from
        // pos.
        a = pos, c = pos;
        orv::sqrt(a);
        orvsbSqrt1(c.data(), static_cast<int32_t>(n));
        EXPECT_TRUE(sameBits(a, c));
        a = x, c = x;
        orv::scale(a, -0.3f);
        orvsbMpy1(-0.3f, c.data(), static_cast<int32_t>(n));
        EXPECT_TRUE(sameBits(a, c));
        Vec out(n);
        c = x;
        // The two-span form writes to a separate vector while the C call runs with source and
        // destination the same, so the results must agree whether or not the input is overwritten.
        orv::log(x, out);
        orvsbLn2(c.data(), c.data(), static_cast<int32_t>(n));
        EXPECT_TRUE(sameBits(out, c));
        a = x;
        orv::log(a);
        // c still holds the C logarithm of x from the step above, so it also judges the in-place
        // overload.
        EXPECT_TRUE(sameBits(a, c));
    }
}

TEST(CppVec, PolarConversionsMatchTheCCalls) {
    std::mt19937 rng(102);
    const CVec z = randomCVec(rng, 257);
    Vec mag(z.size()), ph(z.size()), cmag(z.size()), cph(z.size());
    orv::cart_to_polar(z, mag, ph);
    // std::complex<float> is laid out as two adjacent floats, real part first, which is what lets
    // its array be passed as ComplexFloat.
    orvcbCartToPolar(reinterpret_cast<const ComplexFloat*>(z.data()), cmag.data(), cph.data(), 257);
    EXPECT_TRUE(sameBits(mag, cmag));
    EXPECT_TRUE(sameBits(ph, cph));
    CVec back(z.size()), cback(z.size());
    // Both calls read the wrapper's mag and ph, so only the two conversions are compared. The
    // result is not held against z, since rounding need not bring back its exact bits.
    orv::polar_to_cart(mag, ph, back);
    orvcbPolarToCart(mag.data(), ph.data(), reinterpret_cast<ComplexFloat*>(cback.data()), 257);
    EXPECT_TRUE(sameBits(back, cback));
    // Fixed-size arrays work as well as vectors.
    std::array<std::complex<float>, 2> two{{{3.0f, 4.0f}, {-1.0f, 0.0f}}};
    std::array<float, 2> m2{}, p2{};
    orv::cart_to_polar(two, m2, p2);
    // 3+4i has magnitude sqrt(9 + 16) = 5, which a float holds exactly.
    EXPECT_EQ(m2[0], 5.0f);
    // -1+0i lies on the negative real axis, and its positive zero imaginary part selects +pi
    // rather than -pi. The literal is the float nearest to pi.
    EXPECT_EQ(p2[1], 3.14159274f);
}

TEST(CppVec, SqrtRefusesANegativeElementBeforeWritingAny) {
    // The bad element comes third, after two valid ones. A function that wrote as it checked would
    // already have turned 4 and 9 into 2 and 3, and the comparison with before would show it.
    Vec v{4.0f, 9.0f, -1e-9f, 16.0f};
    const Vec before = v;
    const std::string what =
        expectError([&] { orv::sqrt(v); }, "orvsbSqrt1", "Element of input vector is negative");
    // The message has to name the index of the offending element, here 2, besides the function and
    // the general text.
    EXPECT_TRUE(contains(what, "v[2]")) << what;
    EXPECT_TRUE(sameBits(v, before));
    // -0.0, NaN and +infinity are not negative.
    Vec ok{-0.0f, std::numeric_limits<float>::quiet_NaN(), kInf};
    EXPECT_NO_THROW(orv::sqrt(ok));
    Vec neg{-kInf};
    // Unlike +infinity and NaN, -infinity is an ordinary negative value for this check and is
    // refused.
    expectError([&] { orv::sqrt(neg); }, "orvsbSqrt1", "Element of input vector is negative");
}

TEST(CppVec, RefusesMismatchedAndOverlappingSpans) {
    // The -1 values in b and c mark them as untouched. They are passed as outputs to the refused
    // calls and checked at the end.
    Vec a(5, 2.0f), b(4, -1.0f), c(5, -1.0f);
    expectError([&] { orv::log(a, b); }, "orvsbLn2", "in.size()!=out.size()");
    Vec buf(10, 2.0f);
    expectError(
        [&] {
            // The input covers buf[0] to buf[4] and the output buf[2] to buf[6], so three elements
            // are shared. The lengths are equal, which leaves the overlap as the only ground for
            // refusal.
            orv::log(orv::Span<const float>(buf.data(), 5), orv::Span<float>(buf.data() + 2, 5));
        },
        "orvsbLn2", "in and out overlap");
    CVec z(5), zshort(4, {-1.0f, -1.0f});
    // Only the magnitude output is short here, 4 against 5. The next call has matching inputs and
    // a short output instead.
    expectError([&] { orv::cart_to_polar(z, b, c); }, "orvcbCartToPolar", "sizes differ");
    expectError([&] { orv::polar_to_cart(a, c, zshort); }, "orvcbPolarToCart", "sizes differ");
    // c has the right length for either output, so the size check passes and passing it twice is
    // what gets refused.
    expectError([&] { orv::cart_to_polar(z, c, c); }, "orvcbCartToPolar",
                "in, mag and phase overlap");
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return v == -1.0f; }));
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](float v) { return v == -1.0f; }));
    EXPECT_TRUE(std::all_of(zshort.begin(), zshort.end(),
                            [](auto v) { return v == std::complex<float>(-1.0f, -1.0f); }));
    // Empty spans are valid and do nothing.
    Vec none;
    EXPECT_NO_THROW(orv::abs(none));
    EXPECT_NO_THROW(orv::sqrt(none));
    // The same empty vector serves as input and output, which must not count as an overlap since
    // there are no elements to share.
    EXPECT_NO_THROW(orv::log(none, none));
}

TEST(CppError, IsAStandardExceptionThatCopiesCheaply) {
    static_assert(std::is_base_of_v<std::invalid_argument, orv::Error>);
    // An exception copy that throws while a handler is being entered ends the program through
    // std::terminate, so the copy constructor must be noexcept.
    static_assert(std::is_nothrow_copy_constructible_v<orv::Error>);
    const orv::Error e(orv::StatusCode::bad_argument, "orvsbFirl", "Invalid array length",
                       "FirFilter::process: in.size()=0");
    // The detail text comes first, followed by the C function and its general message in brackets.
    EXPECT_STREQ(e.what(), "FirFilter::process: in.size()=0 [orvsbFirl: Invalid array length]");
    const orv::Error copy = e;
    EXPECT_STREQ(copy.function(), "orvsbFirl");
    EXPECT_STREQ(copy.context(), "Invalid array length");
    // The numeric values are pinned, so renumbering the enumeration fails here.
    EXPECT_EQ(static_cast<int>(copy.status()), -5);
    EXPECT_EQ(static_cast<int>(orv::StatusCode::out_of_memory), -4);
}

TEST(CppVersion, ConstantsFollowTheMacros) {
    EXPECT_EQ(orv::version_major, ORV_VERSION_MAJOR);
    EXPECT_EQ(orv::version_minor, ORV_VERSION_MINOR);
    EXPECT_EQ(orv::version_patch, ORV_VERSION_PATCH);
    EXPECT_EQ(std::string(orv::version_string), std::to_string(ORV_VERSION_MAJOR) + "." +
                                                    std::to_string(ORV_VERSION_MINOR) + "." +
                                                    std::to_string(ORV_VERSION_PATCH));
}

}  // namespace
}  // namespace orvcpp

namespace orvcpp {
namespace {

// A view with elements at a null address gets the C function's own null-pointer text, in every
// family, before anything else is looked at.
TEST(CppNull, ElementsAtANullAddressAreRefusedWithTheLibraryText) {
    // (Such views come from raw pointers, as a binding for another language might make them.)
    float* const fnull = nullptr;
    std::complex<float>* const cnull = nullptr;
    // The length of 4 matters: a null address with length 0 would be an empty view, which the
    // vector functions accept.
    const orv::Span<float> nul(fnull, 4);
    const orv::Span<const float> cnul(fnull, 4);
    const orv::Span<std::complex<float>> znul(cnull, 4);
    // These buffers are valid partners for the null views, so the null argument is what the
    // expected text has to name.
    Vec four(4, 1.0f), taps{1.0f, 2.0f};
    CVec z(4);
    orv::FirFilter fir(taps);
    orv::MultirateFirFilter multi(taps, 2, 1);
    auto iir = orv::IirFilter::from_ba(taps, taps);
    auto ciir = orv::ComplexIirFilter::from_ba(taps, taps);
    orv::RealFft fft(2);
    orv::Upsampler up(1);
    orv::Downsampler down(1);
    // Each call is stored rather than run, so the loop at the end can execute it inside
    // expectError and compare the reported function and text.
    struct Case {
        std::function<void()> call;
        const char* function;
        const char* context;
    };
    // The lambdas capture the filters and buffers by reference, so the table must not outlive this
    // test body. The first row differs from the rest: an empty default span as taps is refused
    // too, with the null-pointer text.
    const Case cases[] = {
        {[&] { orv::FirFilter f{orv::Span<const float>()}; }, "orvsFirlInit",
         "Null buffer pointer"},
        {[&] { fir.process(cnul, four); }, "orvsbFirl", "Null buffer pointer"},
        {[&] { fir.process(four, nul); }, "orvsbFirl", "Null buffer pointer"},
        {[&] { multi.process(cnul, four); }, "orvsbFirl", "Null buffer pointer"},
        {[&] { fir.set_taps(orv::Span<const float>(fnull, 2)); }, "orvsFirlSetTaps",
         "taps.data()==0"},
        {[&] { fir.set_history(orv::Span<const float>(fnull, 1)); }, "orvsFirlSetDlyl",
         "past.data()==0"},
        {[&] { (void)orv::IirFilter::from_taps(cnul); }, "orvsIirlInit", "taps.data()==0"},
        {[&] { (void)orv::IirFilter::from_ba(cnul, taps); }, "orvsIirlInit", "b.data()==0"},
        {[&] { (void)orv::ComplexIirFilter::from_sos(orv::Span<const float>(fnull, 6)); },
         "orvsIirlInitBq", "sos.data()==0"},
        {[&] { iir.process(cnul, four); }, "orvsbIirl", "inSamps==0"},
        {[&] { iir.process(four, nul); }, "orvsbIirl", "outSamps==0"},
        {[&] { ciir.process(orv::Span<const std::complex<float>>(znul.data(), 4), z); },
         "orvcsbIirl", "inSamps==0"},
        {[&] { fft.forward(nul); }, "orvsRealFft", "samps==0"},
        {[&] { fft.inverse(nul); }, "orvsCcsFft", "samps==0"},
        {[&] { fft.forward(orv::Span<const float>(fnull, 2), z); }, "orvsRealFft", "samps==0"},
        {[&] { up.process(cnul, four); }, "orvsUpSample", "Null buffer pointer"},
        {[&] { (void)down.process(four, nul); }, "orvsDownSample", "Null buffer pointer"},
        {[&] { orv::abs(nul); }, "orvsbAbs1", "vec==0"},
        {[&] { orv::threshold(nul, 0.0f, orv::Threshold::above); }, "orvsbThresh1", "vec==0"},
        {[&] { orv::sqrt(nul); }, "orvsbSqrt1", "vec==0"},
        {[&] { orv::scale(nul, 2.0f); }, "orvsbMpy1", "dst==0"},
        {[&] { orv::log(cnul, four); }, "orvsbLn2", "src==0"},
        {[&] { orv::log(four, nul); }, "orvsbLn2", "dst==0"},
        {[&] { orv::cart_to_polar(orv::Span<const std::complex<float>>(cnull, 4), four, four); },
         "orvcbCartToPolar", "src==0"},
        {[&] { orv::cart_to_polar(z, four, nul); }, "orvcbCartToPolar", "phase==0"},
        {[&] { orv::polar_to_cart(four, cnul, z); }, "orvcbPolarToCart", "phase==0"},
        {[&] { orv::polar_to_cart(four, four, znul); }, "orvcbPolarToCart", "dst==0"},
    };
    for (const Case& c : cases)
        expectError(c.call, c.function, c.context);
}

}  // namespace
}  // namespace orvcpp
