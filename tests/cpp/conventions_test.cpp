// What a C++ user expects of the header beyond the numbers: allocation failures that leave
// objects as they were, messages that name the real problem, in-place and any-length streaming
// without steady-state allocation, and const members that several threads may share.
#include <gtest/gtest.h>

#include <limits>
#include <new>

#include "alloc_hooks.hpp"
#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

// Allocations made by f.
template <class F>
long allocationsOf(F f) {
    // The counter belongs to the calling thread, so allocations f causes on other threads do not
    // show.
    const std::size_t before = allocationCount();
    f();
    return static_cast<long>(allocationCount() - before);
}

// Runs f with every allocation refused.
template <class F>
void withoutMemory(F f) {
    // The refusal covers everything this thread allocates with new, GoogleTest included, so it has
    // to end on both ways out of f.
    refuseAllocations(true);
    try {
        f();
    } catch (...) {
        // Lifted before the rethrow, so that the EXPECT_THROW around the call handles the
        // exception with memory available again.
        refuseAllocations(false);
        throw;
    }
    refuseAllocations(false);
}

// Assigns under refused allocation: RealFft must succeed, while both filter types must throw
// std::bad_alloc and keep their old coefficients.
TEST(CppAllocation, ACopyThatCannotGetMemoryLeavesTheTargetAsItWas) {
    // RealFft holds no buffer: copying it needs no memory and cannot end the program.
    const orv::RealFft big(1 << 12);
    orv::RealFft small(4);
    withoutMemory([&] { small = big; });
    // The assignment took effect: the size is now 1 << 12 = 4096, and the buffer needs n + 2 =
    // 4098 floats.
    EXPECT_EQ(small.size(), 4096u);
    EXPECT_EQ(small.buffer_size(), 4098u);

    std::mt19937 rng(3);
    const Vec taps = randomVec(rng, 9), x = randomVec(rng, 64);
    orv::FirFilter target(Vec{1.0f, 2.0f});
    const orv::FirFilter source(taps);
    EXPECT_THROW(withoutMemory([&] { target = source; }), std::bad_alloc);
    EXPECT_EQ(target.num_taps(), 2u);
    Vec got(4), want(4);
    // The tap count alone would miss overwritten coefficients. A unit impulse reads them back: 1,
    // 2, then zeros.
    target.process(Vec{1.0f, 0.0f, 0.0f, 0.0f}, got);
    EXPECT_EQ(got, (Vec{1.0f, 2.0f, 0.0f, 0.0f}));

    auto iir = orv::IirFilter::from_ba(Vec{1.0f}, Vec{1.0f, -0.5f});
    const auto other = orv::IirFilter::from_sos(Vec{1, 0, 0, 1, 0.1f, 0, 1, 0, 0, 1, 0, 0.2f});
    EXPECT_THROW(withoutMemory([&] { iir = other; }), std::bad_alloc);
    // Still the first filter: two denominator coefficients make order 1.
    EXPECT_EQ(iir.order(), 1u);
}

// what() names the entry point and the parameter; function() and context() keep the library's
// report for code that matches on it.
TEST(CppMessages, SayWhatIsWrongInTheCallersTerms) {
    const Vec taps{1.0f, 2.0f, 3.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The library's text may differ from what the caller is told: for a NaN in a[0] context still
    // reads "taps[order+1] equals zero", while what has to say that it is NaN.
    struct Case {
        std::function<void()> call;
        const char* what;
        const char* function;
        const char* context;
    };
    const Case cases[] = {
        {[] { orv::Upsampler u(4, 4); }, "Upsampler: phase=4 is not below factor=4", "orvsUpSample",
         "Invalid factor value"},
        {[] { orv::Downsampler d(3, -1); }, "Downsampler: phase=-1 is negative", "orvsDownSample",
         "Invalid phase value"},
        {[] { orv::Downsampler d(0); }, "Downsampler: factor=0 is below 1", "orvsDownSample",
         "Invalid factor value"},
        {[&] { orv::MultirateFirFilter f(taps, 4, 1, 5); },
         "MultirateFirFilter: up_phase=5 is not below up=4", "orvsbFirl",
         "interpPhase out of range"},
        {[&] { orv::MultirateFirFilter f(taps, 0, 1); }, "MultirateFirFilter: up=0 is below 1",
         "orvsFirlInitDlyl", "interpFactor<1"},
        {[] { orv::FirFilter f{Vec{}}; }, "FirFilter: taps is empty", "orvsFirlInit",
         "Null buffer pointer"},
        {[&] { (void)orv::IirFilter::from_ba(Vec{1.0f}, Vec{nan}); },
         "IirFilter::from_ba: a[0]=nan is NaN", "orvsIirlInit", "taps[order+1] equals zero"},
        {[&] { (void)orv::IirFilter::from_ba(Vec{1.0f}, Vec{0.0f}); },
         "IirFilter::from_ba: a[0]=0 is zero", "orvsIirlInit", "taps[order+1] equals zero"},
        {[&] {
             (void)orv::ComplexIirFilter::from_sos(Vec{nan, 0, 0, 1, 0, 0});
         },
         "ComplexIirFilter::from_sos: section 0: b0=nan is NaN", "orvsIirlInitBq",
         "taps[?] equals zero"},
        {[&] {
             // Three taps need two past samples, so an output of one element has the wrong size.
             orv::FirFilter f(taps);
             Vec h(1);
             f.history(h);
         },
         "FirFilter::history: out.size()=1 differs from history_size()=2", "FirFilter::history",
         "out.size()!=history_size()"},
        {[] {
             // A first-order filter keeps one state value, so three are refused.
             auto f = orv::IirFilter::from_ba(Vec{1.0f}, Vec{1.0f, 0.5f});
             f.set_state(Vec(3));
         },
         "IirFilter::set_state: values.size()=3 differs from state_size()=1",
         "IirFilter::set_state", "values.size()!=state_size()"},
        {[] {
             // A transform of 4 points needs a buffer of 4 + 2 = 6 floats, one more than given.
             Vec buf(5);
             (void)orv::RealFft(4).spectrum(buf);
         },
         "RealFft::spectrum: buf.size()=5 differs from buffer_size()=6", "RealFft::spectrum",
         "buf.size()!=n+2"},
        {[] {
             Vec v{1.0f, -2.0f};
             orv::sqrt(v);
         },
         "orv::sqrt: v[1]=-2 is negative", "orvsbSqrt1", "Element of input vector is negative"},
    };
    for (const Case& c : cases) {
        const std::string what = expectError(c.call, c.function, c.context);
        // rfind with position 0 can match only at the start, so what() may carry more text after
        // the expected part.
        EXPECT_EQ(what.rfind(c.what, 0), 0u) << what;
    }
    // One type for every refusal: std::invalid_argument.
    EXPECT_THROW(orv::Upsampler(0), std::invalid_argument);
}

// Filters a signal in place, block by block, and compares it bit for bit with one out-of-place
// call. The steady state must not allocate, and spans that overlap only in part must be refused.
TEST(CppFirInPlace, FiltersWhereTheBlockIsAndAllocatesOnlyForALargerBlock) {
    std::mt19937 rng(21);
    for (const std::size_t numTaps : {1u, 2u, 7u, 64u}) {
        const Vec taps = randomVec(rng, numTaps), x = randomVec(rng, 3000);
        Vec want(x.size());
        orv::FirFilter(taps).process(x, want);
        orv::FirFilter f(taps);
        Vec buf = x;
        // The first 500 samples go through a separate vector and are copied back, so the loop
        // below continues at 500 with the filter's history already in place.
        Vec first(buf.begin(), buf.begin() + 500);
        f.process(first);  // the largest block: room for it is made once
        std::copy(first.begin(), first.end(), buf.begin());
        std::size_t at = 500;
        // Drawn before counting starts, so that storage for the cuts is not charged to the filter.
        const auto cuts = randomCuts(rng, x.size() - at, 500);
        const long allocations = allocationsOf([&] {
            for (const std::size_t len : cuts) {
                const orv::Span<float> block(buf.data() + at, len);
                // Input and output are the same span, the one form of overlap the filter has to
                // accept.
                f.process(block, block);
                at += len;
            }
        });
        EXPECT_EQ(allocations, 0) << numTaps << " taps";
        EXPECT_TRUE(sameBits(buf, want)) << numTaps << " taps";
    }
    orv::FirFilter f(Vec{1.0f, 1.0f});
    Vec v(8);
    // The input covers v[0] to v[3] and the output v[2] to v[5]; sharing only v[2] and v[3] must
    // be reported.
    expectError(
        [&] { f.process(orv::Span<const float>(v.data(), 4), orv::Span<float>(v.data() + 2, 4)); },
        "orvsbFirl", "in and out overlap");
}

// One resampling setup. Rows keep upPhase below up and downPhase below down, since a phase that
// reaches its factor is out of range.
struct Rate {
    int up, down, upPhase, downPhase;
    std::size_t taps;
};

// Blocks of any length, partial decimation periods included, give the outputs of one call over
// the whole signal, bit for bit.
TEST(CppMultirateStream, AnyBlockLengthsGiveTheOutputsOfOneCall) {
    const Rate rates[] = {{1, 3, 0, 2, 10}, {2, 3, 1, 0, 17}, {3, 2, 2, 1, 31},
                          {1, 7, 0, 6, 64}, {5, 4, 0, 3, 9},  {4, 1, 3, 0, 12}};
    std::mt19937 rng(8);
    for (const Rate& r : rates) {
        const Vec taps = randomVec(rng, r.taps);
        const auto d = static_cast<std::size_t>(r.down), u = static_cast<std::size_t>(r.up);
        // A whole number of decimation periods, so nothing is left pending at the end: with up 2
        // and down 3, 180 inputs give 120 outputs.
        const Vec x = randomVec(rng, 60 * d);
        orv::MultirateFirFilter whole(taps, r.up, r.down, r.upPhase, r.downPhase);
        Vec want(whole.output_size(x.size()));
        whole.process(x, want);
        orv::MultirateFirFilter f(taps, r.up, r.down, r.upPhase, r.downPhase);
        Vec got;
        std::size_t at = 0;
        for (const std::size_t len : randomCuts(rng, x.size(), 2 * d + 1)) {
            const orv::Span<const float> block(x.data() + at, len);
            // The size has to be asked before the call, because it depends on the inputs still
            // pending from earlier blocks. Allocating out here also keeps it out of the count.
            Vec out(f.output_size(len));
            // There is no warm-up call here, so even the first block must get by without
            // allocating.
            const long allocations = allocationsOf([&] { f.process(block, out); });
            EXPECT_EQ(allocations, 0);
            got.insert(got.end(), out.begin(), out.end());
            at += len;
            // Inputs short of a full period wait for the next block: with down 3, after 7 samples
            // two periods are used up and 1 sample is pending.
            EXPECT_EQ(f.pending_size(), at % d);
        }
        EXPECT_TRUE(sameBits(got, want)) << "up " << r.up << " down " << r.down;
        EXPECT_EQ(got.size(), 60 * u);
        // The signal ended on a period boundary, so pending_size() was 0 already; this checks that
        // reset leaves it there.
        f.reset();
        EXPECT_EQ(f.pending_size(), 0u);
    }
}

// One const transform shared by threads: the out-of-place inverse keeps its work to the call.
TEST(CppFftThreads, OneConstTransformServesSeveralThreadsAtOnce) {
    for (const std::size_t n : {std::size_t{256}, std::size_t{1} << 13}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        const orv::RealFft fft(n);
        const CVec spectrum = randomCVec(rng, fft.spectrum_size());
        Vec want(n);
        // The reference is computed before other threads start, so it cannot suffer from sharing.
        fft.inverse(spectrum, want);
        expectSameOnThreads(want, [&](Vec& out) {
            // Repeating makes it likelier that calls on different threads overlap. Each pass
            // overwrites out, so the last one is what gets compared.
            for (int rep = 0; rep < 20; ++rep)
                fft.inverse(spectrum, out);
        });
    }
}

// Reads filter state into arrays the caller owns, which must not allocate and must agree bit for
// bit with the vector-returning form.
TEST(CppIirState, IntoACallersArrayWithoutAllocating) {
    std::mt19937 rng(5);
    const Vec x = randomVec(rng, 100);
    auto f = orv::IirFilter::from_sos(Vec{1, 0.2f, 0.1f, 1, -0.3f, 0.1f, 1, 0, 0, 1, 0.4f, 0});
    auto c = orv::ComplexIirFilter::from_ba(Vec{1.0f, 0.5f}, Vec{1.0f, -0.25f});
    Vec y(x.size());
    // Run a signal through first, so that the state compared below comes from real filtering
    // rather than from a fresh filter.
    f.process(x, y);
    const CVec z = randomCVec(rng, 50);
    CVec w(z.size());
    c.process(z, w);
    // Sized before the counted calls, as these vectors allocate themselves.
    Vec s(f.state_size()), cs(c.state_size());
    EXPECT_EQ(allocationsOf([&] {
                  f.state(s);
                  c.state(cs);
              }),
              0);
    EXPECT_TRUE(sameBits(s, f.state()));
    EXPECT_TRUE(sameBits(cs, c.state()));
    // An array of the wrong size has to be refused, not filled in part.
    Vec wrong(3);
    expectError([&] { f.state(wrong); }, "IirFilter::state", "out.size()!=state_size()");
}

}  // namespace
}  // namespace orvcpp
