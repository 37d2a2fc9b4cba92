// IirFilter and ComplexIirFilter against the plain C calls on the same inputs, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

// A stable-enough random direct form: small feedback coefficients, a0 away from zero.
Vec randomDirect(std::mt19937& rng, std::size_t order) {
    // The layout is order+1 feed-forward values followed by order+1 feedback values, so a0 sits at
    // index order+1. For order 2 that is index 3 of 6, and adding 1 keeps it between 0.7 and 1.3.
    Vec t = randomVec(rng, 2 * order + 2, -0.3f, 0.3f);
    t[order + 1] = 1.0f + t[order + 1];
    return t;
}

// Each section is six values, b0 b1 b2 a0 a1 a2. The shifts put b0 between 0.6 and 1.4 and a0
// between 1.1 and 1.9, clear of the zeros that the set-up refuses. After division by a0 the two
// feedback values add up to at most 0.8 / 1.1, about 0.73 in size, which is below 1 and so keeps
// every section stable.
Vec randomSos(std::mt19937& rng, std::size_t sections) {
    Vec s = randomVec(rng, 6 * sections, -0.4f, 0.4f);
    for (std::size_t q = 0; q < sections; ++q) {
        s[6 * q] += 1.0f;
        s[6 * q + 3] += 1.5f;
    }
    return s;
}

// The C way, low level: the host's copy of the coefficients is normalised in place.
struct CIirl {
    // The set-up rewrites the coefficients it is given, so the struct works on its own copy and
    // the caller's vector can still build the C++ filter.
    Vec taps, dlyl;
    IirlTapState tap{};
    IirlDlyState dly{};
    // The count passed on follows from the vector's length: 6 values per section for biquads, or 2
    // * order + 2 for the direct form, so 12 values mean two sections or order 12 / 2 - 1 = 5.
    CIirl(const Vec& t, bool biquad) : taps(t) {
        if (biquad) {
            orvsIirlInitBq(IirTypeArray, taps.data(), static_cast<int32_t>(t.size() / 6), &tap);
        } else {
            orvsIirlInit(IirTypeArray, taps.data(), static_cast<int32_t>(t.size() / 2 - 1), &tap);
        }
        // The length is taken from tap.order, so this must come after the init call that fills it
        // in. The delay line gets one entry more than the order.
        dlyl.assign(static_cast<std::size_t>(tap.order) + 1, 0.0f);
        orvsIirlInitDlyl(&tap, dlyl.data(), &dly);
    }
    // The state in dly carries over between calls, so successive blocks form one stream.
    void run(const float* in, float* out, int32_t n) { orvsbIirl(&tap, &dly, in, out, n); }
};

// The C way for complex signals: the managed state.
struct CIirManaged {
    // The managed state is set up in the constructor and released in the destructor, so it lives
    // exactly as long as this object.
    IirState st{};
    // These init calls accept const coefficients, so no private copy is needed here, unlike in
    // CIirl.
    CIirManaged(const Vec& t, bool biquad) {
        if (biquad)
            orvcsIirInitBq(IirTypeArray, t.data(), static_cast<int32_t>(t.size() / 6), &st);
        else
            orvcsIirInit(IirTypeArray, t.data(), static_cast<int32_t>(t.size() / 2 - 1), &st);
    }
    ~CIirManaged() { orvIirFree(&st); }
    void run(const std::complex<float>* in, std::complex<float>* out, int32_t n) {
        // The casts rely on std::complex<float> being stored as a real float followed by an
        // imaginary one, the layout that ComplexFloat has to share.
        orvcsbIir(&st, reinterpret_cast<const ComplexFloat*>(in),
                  reinterpret_cast<ComplexFloat*>(out), n);
    }
};

// size is read according to biquad: size 2 means 6 coefficients in direct form but 12 as sections.
struct Design {
    bool biquad;
    std::size_t size;  // order, or sections
};

class CppIir : public ::testing::TestWithParam<Design> {
  protected:
    // The layout drawn here must match the factory that make picks. Both look at the same test
    // parameter, so they cannot disagree within a case.
    Vec coefficients(std::mt19937& rng) const {
        return GetParam().biquad ? randomSos(rng, GetParam().size)
                                 : randomDirect(rng, GetParam().size);
    }
    // F is the real or the complex filter class; both offer the same two named factories, so one
    // helper serves both.
    template <class F>
    F make(const Vec& t) const {
        return GetParam().biquad ? F::from_sos(t) : F::from_taps(t);
    }
};

TEST_P(CppIir, RealMatchesTheLowLevelCallsOverRandomBlocks) {
    std::mt19937 rng(21 + static_cast<unsigned>(GetParam().size));
    const Vec t = coefficients(rng);
    const Vec x = randomVec(rng, 500);
    auto f = make<orv::IirFilter>(t);
    CIirl c(t, GetParam().biquad);
    // The order is compared with the one the C set-up worked out, so the test does not need its
    // own formula for sections.
    EXPECT_EQ(f.order(), static_cast<std::size_t>(c.tap.order));
    Vec got(x.size()), want(x.size());
    std::size_t at = 0;
    // Odd and even cuts, so the single-sample steps at block ends are exercised the same way.
    for (std::size_t len : randomCuts(rng, x.size(), 37)) {
        f.process(orv::Span<const float>(x.data() + at, len),
                  orv::Span<float>(got.data() + at, len));
        c.run(x.data() + at, want.data() + at, static_cast<int32_t>(len));
        at += len;
    }
    EXPECT_TRUE(sameBits(got, want));

    // In place gives the same as out of place.
    auto g = make<orv::IirFilter>(t);
    Vec inplace = x;
    // Passing the very same buffer as input and output is allowed, while a shifted overlap is
    // refused, as the error test below checks. New filters are used on both sides because f
    // already carries state from the stream.
    g.process(inplace, inplace);
    Vec once(x.size());
    make<orv::IirFilter>(t).process(x, once);
    EXPECT_TRUE(sameBits(inplace, once));
}

TEST_P(CppIir, ComplexMatchesTheManagedCallsOverRandomBlocks) {
    std::mt19937 rng(31 + static_cast<unsigned>(GetParam().size));
    // The coefficients are real even though the signal is complex, so the same designs serve both
    // filter classes.
    const Vec t = coefficients(rng);
    const CVec x = randomCVec(rng, 400);
    auto f = make<orv::ComplexIirFilter>(t);
    CIirManaged c(t, GetParam().biquad);
    CVec got(x.size()), want(x.size());
    std::size_t at = 0;
    for (std::size_t len : randomCuts(rng, x.size(), 29)) {
        f.process(orv::Span<const std::complex<float>>(x.data() + at, len),
                  orv::Span<std::complex<float>>(got.data() + at, len));
        c.run(x.data() + at, want.data() + at, static_cast<int32_t>(len));
        at += len;
    }
    EXPECT_TRUE(sameBits(got, want));
}

TEST_P(CppIir, CopiesContinueOnTheirOwnAndResetStartsAgain) {
    std::mt19937 rng(41 + static_cast<unsigned>(GetParam().size));
    const Vec t = coefficients(rng);
    const Vec x = randomVec(rng, 200);
    const CVec z = randomCVec(rng, 200);
    auto a = make<orv::IirFilter>(t);
    auto ca = make<orv::ComplexIirFilter>(t);
    // 77 is odd, so the copy is made at a point where the block ended on a single-sample step.
    Vec head(77);
    CVec chead(77);
    a.process(orv::Span<const float>(x.data(), 77), head);
    ca.process(orv::Span<const std::complex<float>>(z.data(), 77), chead);
    orv::IirFilter b = a;
    orv::ComplexIirFilter cb = ca;
    Vec junk(10);
    CVec cjunk(10);
    // The originals go on with unrelated samples after the copy; if any state were shared, the
    // tails of b and cb would come out wrong.
    a.process(randomVec(rng, 10), junk);
    ca.process(randomCVec(rng, 10), cjunk);

    // The reference is cut at the same place: another cut may change the last bits.
    Vec whole(200), tail(123);
    CVec cwhole(200), ctail(123);
    auto r = make<orv::IirFilter>(t);
    auto cr = make<orv::ComplexIirFilter>(t);
    r.process(orv::Span<const float>(x.data(), 77), orv::Span<float>(whole.data(), 77));
    r.process(orv::Span<const float>(x.data() + 77, 123), orv::Span<float>(whole.data() + 77, 123));
    cr.process(orv::Span<const std::complex<float>>(z.data(), 77),
               orv::Span<std::complex<float>>(cwhole.data(), 77));
    cr.process(orv::Span<const std::complex<float>>(z.data() + 77, 123),
               orv::Span<std::complex<float>>(cwhole.data() + 77, 123));
    b.process(orv::Span<const float>(x.data() + 77, 123), tail);
    cb.process(orv::Span<const std::complex<float>>(z.data() + 77, 123), ctail);
    // The reference filters ran through without being copied, so equal tails mean that the copies
    // picked up the state exactly at sample 77.
    EXPECT_TRUE(sameBits(tail, Vec(whole.begin() + 77, whole.end())));
    EXPECT_TRUE(sameBits(ctail, CVec(cwhole.begin() + 77, cwhole.end())));

    // Moves carry the state; a reset filter equals a fresh one.
    orv::IirFilter m = std::move(b);
    orv::ComplexIirFilter cm = std::move(cb);
    m.reset();
    cm.reset();
    Vec again(200);
    CVec cagain(200);
    // Both the reset filters and the fresh ones take all 200 samples in one call, so the cuts are
    // equal and the bits can be compared.
    m.process(x, again);
    cm.process(z, cagain);
    Vec once(200);
    CVec conce(200);
    make<orv::IirFilter>(t).process(x, once);
    make<orv::ComplexIirFilter>(t).process(z, conce);
    EXPECT_TRUE(sameBits(again, once));
    EXPECT_TRUE(sameBits(cagain, conce));
    // The real and the complex filter report a moved-from object with different texts, each under
    // the name of its own C call.
    expectError([&] { b.process(x, again); }, "orvsbIirl",
                "structure *tapStPtr wasn't initialized");
    expectError([&] { cb.process(z, cagain); }, "orvcsbIir", "IIR filter wasn't initialized");
    b = m;  // a moved-from filter can be assigned again
    cb = cm;
    EXPECT_NO_THROW(b.process(x, again));
    EXPECT_NO_THROW(cb.process(z, cagain));
}

// A stream stopped after an odd block and resumed in another filter of the same coefficients
// (how the Python module pickles one) continues bit for bit.
TEST_P(CppIir, StateResumesTheStreamInAnotherFilter) {
    std::mt19937 rng(51 + static_cast<unsigned>(GetParam().size));
    const Vec t = coefficients(rng);
    const Vec x = randomVec(rng, 150);
    const CVec z = randomCVec(rng, 150);
    auto a = make<orv::IirFilter>(t);
    auto ca = make<orv::ComplexIirFilter>(t);
    Vec head(77), want(73), got(73);
    CVec chead(77), cwant(73), cgot(73);
    a.process(orv::Span<const float>(x.data(), 77), head);
    ca.process(orv::Span<const std::complex<float>>(z.data(), 77), chead);
    // The state has to be read here, before the originals run on. Taken after the next two calls
    // it would belong to sample 150 instead of 77.
    const Vec saved = a.state(), csaved = ca.state();
    ASSERT_EQ(saved.size(), a.state_size());
    ASSERT_EQ(saved.size(), a.order());
    // A complex state value takes two floats, so order 5 saves 5 floats for the real filter and 10
    // for the complex one.
    ASSERT_EQ(csaved.size(), 2 * ca.order());
    a.process(orv::Span<const float>(x.data() + 77, 73), want);
    ca.process(orv::Span<const std::complex<float>>(z.data() + 77, 73), cwant);

    auto b = make<orv::IirFilter>(t);
    auto cb = make<orv::ComplexIirFilter>(t);
    // Only the state is transferred. The new filters already hold the same coefficients, which the
    // saved values do not include.
    b.set_state(saved);
    cb.set_state(csaved);
    b.process(orv::Span<const float>(x.data() + 77, 73), got);
    cb.process(orv::Span<const std::complex<float>>(z.data() + 77, 73), cgot);
    EXPECT_TRUE(sameBits(got, want));
    EXPECT_TRUE(sameBits(cgot, cwant));

    // The vectors are one value too long and filled with ones, so even at order 0, where the right
    // state is empty, there is a wrong size to refuse.
    const Vec wrong(saved.size() + 1, 1.0f), cwrong(csaved.size() + 1, 1.0f);
    // The reset gives a known state of zeros; if the refused call had stored any of the ones, the
    // check on b.state() would see it.
    b.reset();
    expectError([&] { b.set_state(wrong); }, "IirFilter::set_state", "values.size()!=state_size()");
    expectError([&] { cb.set_state(cwrong); }, "ComplexIirFilter::set_state",
                "values.size()!=state_size()");
    EXPECT_TRUE(sameBits(b.state(), Vec(saved.size(), 0.0f)));
    orv::ComplexIirFilter moved = std::move(cb);
    // csaved was the right length for cb before the move, and the refusal names the move, not the
    // size.
    expectError([&] { cb.set_state(csaved); }, "ComplexIirFilter::set_state", "moved-from filter");
}

// Order 0 is the edge case: a plain gain of b0 / a0 with no state at all.
INSTANTIATE_TEST_SUITE_P(Designs, CppIir,
                         ::testing::Values(Design{false, 0}, Design{false, 1}, Design{false, 2},
                                           Design{false, 5}, Design{false, 12}, Design{true, 1},
                                           Design{true, 2}, Design{true, 7}));

TEST(CppIirDesign, BaPadsTheShorterListAndMatchesTaps) {
    std::mt19937 rng(51);
    // The longer list sets the order, 4 - 1 = 3, so b is padded with two zeros to four values.
    // taps spells out the same filter by hand as the padded b followed by a.
    const Vec b{0.2f, 0.3f}, a{1.0f, -0.4f, 0.1f, 0.05f};
    const Vec taps{0.2f, 0.3f, 0.0f, 0.0f, 1.0f, -0.4f, 0.1f, 0.05f};
    const Vec x = randomVec(rng, 100);
    Vec y1(100), y2(100);
    auto f = orv::IirFilter::from_ba(b, a);
    EXPECT_EQ(f.order(), 3u);
    // A direct-form filter has no sections and reports 0; only filters built from sections report
    // a count.
    EXPECT_EQ(f.num_sections(), 0u);
    f.process(x, y1);
    orv::IirFilter::from_taps(taps).process(x, y2);
    EXPECT_TRUE(sameBits(y1, y2));
    EXPECT_EQ(orv::IirFilter::from_sos(randomSos(rng, 3)).num_sections(), 3u);
}

TEST(CppIirErrors, RefusesWhatTheSetUpWouldRefuse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negative zero compares equal to zero, but NaN compares unequal to everything, so a plain
    // test against zero would let it through. All three must be refused with the same message.
    for (float a0 : {0.0f, -0.0f, nan}) {
        expectError(
            [&] {
                (void)orv::IirFilter::from_taps(Vec{1.0f, 0.5f, a0, 0.2f});
            },
            "orvsIirlInit", "taps[order+1] equals zero");
        expectError([&] { (void)orv::ComplexIirFilter::from_ba(Vec{1.0f}, Vec{a0}); },
                    "orvsIirlInit", "taps[order+1] equals zero");
        // The value under test is at index 6, which is b0 of the second section, not its a0 at
        // index 9. The set-up refuses a zero in either leading place, and in later sections as
        // well as the first.
        expectError(
            [&] {
                (void)orv::IirFilter::from_sos(Vec{1, 0, 0, 1, 0, 0, a0, 0, 0, 1, 0, 0});
            },
            "orvsIirlInitBq", "taps[?] equals zero");
        // Here the value is at index 3, the a0 of the only section.
        expectError(
            [&] {
                (void)orv::ComplexIirFilter::from_sos(Vec{1, 0, 0, a0, 0, 0});
            },
            "orvsIirlInitBq", "taps[?] equals zero");
    }
    // A tiny a0 is accepted, as the library accepts it.
    EXPECT_NO_THROW(
        (void)orv::IirFilter::from_taps(Vec{1.0f, std::numeric_limits<float>::denorm_min()}));
    // Three values cannot be split into two lists of order+1. The empty vector below fails the
    // same rule, since the shortest valid list, for order 0, has two values.
    expectError(
        [] {
            (void)orv::IirFilter::from_taps(Vec{1.0f, 2.0f, 3.0f});
        },
        "orvsIirlInit", "taps.size()!=2*order+2");
    expectError([] { (void)orv::IirFilter::from_taps(Vec{}); }, "orvsIirlInit",
                "taps.size()!=2*order+2");
    expectError([] { (void)orv::IirFilter::from_ba(Vec{}, Vec{1.0f}); }, "orvsIirlInit",
                "b.size()==0");
    expectError([] { (void)orv::IirFilter::from_ba(Vec{1.0f}, Vec{}); }, "orvsIirlInit",
                "a.size()==0");
    // Zero is a multiple of six, so the empty list passes the remainder rule and needs a refusal
    // of its own.
    expectError([] { (void)orv::IirFilter::from_sos(Vec{}); }, "orvsIirlInitBq", "numQuads <= 0");
    expectError([] { (void)orv::IirFilter::from_sos(Vec(7, 1.0f)); }, "orvsIirlInitBq",
                "sos.size()%6!=0");

    // The nonzero a1 gives the section feedback, so a sample taken in by a refused call would
    // change the output compared at the end.
    auto f = orv::IirFilter::from_sos(Vec{1, 0, 0, 1, -0.5f, 0});
    auto c = orv::ComplexIirFilter::from_sos(Vec{1, 0, 0, 1, -0.5f, 0});
    // out is one too short and cout one too long: the sizes must be equal, and spare room is
    // refused too.
    Vec in(5, 1.0f), out(4, -3.0f);
    CVec cin(5), cout(6, {-3.0f, -3.0f});
    expectError([&] { f.process(in, out); }, "orvsbIirl", "in.size()!=out.size()");
    expectError([&] { c.process(cin, cout); }, "orvcsbIir", "in.size()!=out.size()");
    Vec buf(10, 1.0f);
    expectError(
        [&] {
            // The output starts one sample after the input, so buf[1] to buf[4] belong to both.
            f.process(orv::Span<const float>(buf.data(), 5), orv::Span<float>(buf.data() + 1, 5));
        },
        "orvsbIirl", "in and out overlap");
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -3.0f; }));
    EXPECT_TRUE(std::all_of(cout.begin(), cout.end(),
                            [](auto v) { return v == std::complex<float>(-3.0f, -3.0f); }));
    // Nothing reached the filter's state: it still starts from rest.
    Vec y(5), fresh(5);
    // The refused blocks were the same ones that run now, so a filter that had taken them in would
    // already be charged and would differ from the fresh one.
    f.process(in, y);
    orv::IirFilter::from_sos(Vec{1, 0, 0, 1, -0.5f, 0}).process(in, fresh);
    EXPECT_TRUE(sameBits(y, fresh));
}

TEST(CppIir, OneFilterPerThread) {
    std::mt19937 rng(61);
    const Vec sos = randomSos(rng, 4);
    const CVec x = randomCVec(rng, 2048);
    CVec want(x.size());
    orv::ComplexIirFilter::from_sos(sos).process(x, want);
    // process changes the filter's state, so each thread builds its own, while sos and x are
    // shared and only read. 2048 samples divide evenly into 16 blocks of 128.
    expectSameOnThreads(want, [&](CVec& out) {
        auto f = orv::ComplexIirFilter::from_sos(sos);
        for (std::size_t at = 0; at < x.size(); at += 128)
            f.process(orv::Span<const std::complex<float>>(x.data() + at, 128),
                      orv::Span<std::complex<float>>(out.data() + at, 128));
    });
}

}  // namespace
}  // namespace orvcpp
