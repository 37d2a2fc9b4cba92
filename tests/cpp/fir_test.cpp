// FirFilter and MultirateFirFilter against the plain C records on the same inputs, bit for bit.
#include <gtest/gtest.h>

#include "cpp_test_util.hpp"

namespace orvcpp {
namespace {

// The C way: host-owned arrays and records, set up as orv.h describes.
struct CFir {
    // The records are initialised with pointers into these vectors, so the struct keeps both as
    // members for as long as the records are used.
    Vec taps, dlyl;
    FirlTapState tap{};
    FirlDlyState dly{};

    // The factors and phases take effect only when multi is true; otherwise the record stays as
    // orvsFirlInit left it.
    CFir(const Vec& t, int up = 1, int down = 1, int upPhase = 0, int downPhase = 0,
         bool multi = false)
        : taps(t) {
        orvsFirlInit(taps.data(), static_cast<int32_t>(taps.size()), &tap);
        std::size_t len = taps.size();
        // The rate fields must be filled in after orvsFirlInit and before orvsFirlInitDlyl, which
        // is given the same tap record.
        if (multi) {
            tap.multiRate = 1;
            tap.interpFactor = up;
            tap.interpPhase = upPhase;
            tap.decimFactor = down;
            tap.decimPhase = downPhase;
            // Each of the up phases uses every up-th tap, so the delay line needs taps / up
            // entries, rounded up: 7 taps with up = 3 give (7 + 3 - 1) / 3 = 3.
            len = (len + up - 1) / up;
        }
        dlyl.assign(len, 0.0f);
        orvsFirlInitDlyl(&tap, dlyl.data(), &dly);
        orvsFirlSetDlyl(&tap, nullptr, &dly);
    }
    // iters counts samples for a single-rate filter. For a multirate one it counts periods, each
    // reading decimFactor inputs and writing interpFactor outputs.
    void run(const float* in, float* out, int32_t iters) { orvsbFirl(&tap, &dly, in, out, iters); }
};

TEST(CppFir, MatchesTheCRecordsOverRandomBlocks) {
    std::mt19937 rng(11);
    // One tap is the edge case: its history has t - 1 = 0 values, and the history check then
    // compares two empty vectors.
    for (std::size_t t : {1u, 2u, 3u, 7u, 16u, 33u, 64u}) {
        const Vec taps = randomVec(rng, t);
        const Vec x = randomVec(rng, 700);
        orv::FirFilter f(taps);
        CFir c(taps);
        Vec got(x.size()), want(x.size());
        std::size_t at = 0;
        // Both sides get the same cuts, so each carries its history across the same block edges,
        // and a slip at an edge would show in the comparison of the whole stream.
        for (std::size_t len : randomCuts(rng, x.size(), 90)) {
            f.process(orv::Span<const float>(x.data() + at, len),
                      orv::Span<float>(got.data() + at, len));
            c.run(x.data() + at, want.data() + at, static_cast<int32_t>(len));
            at += len;
        }
        EXPECT_TRUE(sameBits(got, want)) << "taps " << t;
        EXPECT_EQ(f.num_taps(), t);
        EXPECT_EQ(f.history_size(), t - 1);
        // The history is the newest t - 1 inputs, oldest first.
        EXPECT_TRUE(
            sameBits(f.history(), Vec(x.end() - static_cast<std::ptrdiff_t>(t - 1), x.end())));
    }
}

TEST(CppFir, HistoryTapsAndResetMatchTheCCalls) {
    std::mt19937 rng(12);
    // Nine taps need eight past samples, so past has the exact length that set_history accepts.
    const Vec taps = randomVec(rng, 9), taps2 = randomVec(rng, 9);
    const Vec past = randomVec(rng, 8), x = randomVec(rng, 40);
    orv::FirFilter f(taps);
    CFir c(taps);
    f.set_history(past);
    orvsFirlSetDlyl(&c.tap, past.data(), &c.dly);
    EXPECT_TRUE(sameBits(f.history(), past));
    Vec got(20), want(20);
    f.process(orv::Span<const float>(x.data(), 20), got);
    c.run(x.data(), want.data(), 20);
    EXPECT_TRUE(sameBits(got, want));

    // The new taps replace the old ones in mid-stream, while the history from the first 20 inputs
    // stays. On the C side only the tap record changes and the delay record is left alone.
    f.set_taps(taps2);
    orvsFirlSetTaps(taps2.data(), &c.tap);
    EXPECT_TRUE(sameBits(Vec(f.taps().begin(), f.taps().end()), taps2));
    f.process(orv::Span<const float>(x.data() + 20, 20), got);
    c.run(x.data() + 20, want.data(), 20);
    EXPECT_TRUE(sameBits(got, want));

    // A reset clears the history but keeps the current taps, so the filter to compare with is
    // built from taps2 and not from the first set.
    f.reset();
    orv::FirFilter fresh(taps2);
    Vec again(20);
    f.process(orv::Span<const float>(x.data(), 20), got);
    fresh.process(orv::Span<const float>(x.data(), 20), again);
    EXPECT_TRUE(sameBits(got, again));
    // After 20 inputs the eight history values are inputs 12 to 19.
    EXPECT_TRUE(sameBits(f.history(), Vec(x.begin() + 12, x.begin() + 20)));
}

TEST(CppFir, ACopyContinuesOnItsOwnAndAMoveTakesTheState) {
    std::mt19937 rng(13);
    const Vec taps = randomVec(rng, 12), x = randomVec(rng, 300);
    orv::FirFilter a(taps);
    Vec head(100);
    a.process(orv::Span<const float>(x.data(), 100), head);
    orv::FirFilter b = a;
    // a goes on with other data; b must not notice.
    Vec junk(50), fromB(200);
    const Vec other = randomVec(rng, 50);
    a.process(other, junk);
    b.process(orv::Span<const float>(x.data() + 100, 200), fromB);

    // One uninterrupted run over all 300 samples gives the expected tail. b can match it from
    // sample 100 on only if the copy took over a's history and did not share it.
    orv::FirFilter whole(taps);
    Vec all(300);
    whole.process(x, all);
    EXPECT_TRUE(sameBits(fromB, Vec(all.begin() + 100, all.end())));

    orv::FirFilter c = std::move(b);
    // d starts with the right taps but a history of zeros, so it can match c only if the
    // assignment brings the history along too.
    orv::FirFilter d(taps);
    d = c;  // copy assignment, then both go on equally
    Vec fc(30), fd(30);
    c.process(orv::Span<const float>(x.data(), 30), fc);
    d.process(orv::Span<const float>(x.data(), 30), fd);
    EXPECT_TRUE(sameBits(fc, fd));
    EXPECT_EQ(b.num_taps(), 0u);
    // Both buffers hold 30 samples, so the sizes agree and the refusal is for the moved-from state
    // alone.
    expectError([&] { b.process(fc, fd); }, "orvsbFirl", "moved-from filter");
}

TEST(CppFir, RefusesBadArgumentsAndWritesNothing) {
    Vec taps{1.0f, 2.0f, 3.0f};
    float one = 1.0f;
    // The pointer is valid and only the length is zero, so it is the empty tap list that is
    // refused.
    expectError([&] { orv::FirFilter f{orv::Span<const float>(&one, 0)}; }, "orvsFirlInit",
                "Invalid array length");
    orv::FirFilter f(taps);
    // out is one sample short and filled with -9, so a partial write before the refusal would be
    // seen.
    Vec in(8, 1.0f), out(7, -9.0f);
    const std::string what =
        expectError([&] { f.process(in, out); }, "orvsbFirl", "in.size()!=out.size()");
    EXPECT_TRUE(contains(what, "in.size()=8") && contains(what, "out.size()=7")) << what;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -9.0f; }));
    // in and out overlapping is refused (the C function forbids it but cannot see it).
    Vec buf(16, 1.0f);
    expectError(
        [&] {
            // The input covers buf[0] to buf[7] and the output buf[4] to buf[11], so four samples
            // are shared.
            f.process(orv::Span<const float>(buf.data(), 8), orv::Span<float>(buf.data() + 4, 8));
        },
        "orvsbFirl", "in and out overlap");
    expectError([&] { f.set_taps(Vec{1.0f}); }, "orvsFirlSetTaps", "taps.size()!=num_taps()");
    expectError([&] { f.set_history(Vec{1.0f}); }, "orvsFirlSetDlyl",
                "past.size()!=history_size()");
    // Three taps keep two history values, so a buffer of three is one too long; the size must
    // match exactly.
    Vec h(3);
    expectError([&] { f.history(h); }, "FirFilter::history", "out.size()!=history_size()");
    // The refused blocks held ones, so a history of two zeros shows that none of their samples was
    // taken in.
    EXPECT_TRUE(sameBits(f.history(), Vec{0.0f, 0.0f}));
    // An empty block is valid and changes nothing.
    Vec none;
    f.process(Vec{}, none);
    // Default-constructed spans must pass as an empty block too, not only spans over an empty
    // vector.
    EXPECT_NO_THROW(f.process(orv::Span<const float>(), orv::Span<float>()));
}

// A period reads down inputs and writes up outputs. In the cases listed below each phase stays
// under its own factor.
struct RateCase {
    std::size_t taps;
    int up, down, upPhase, downPhase;
};

class CppFirMultirate : public ::testing::TestWithParam<RateCase> {};

TEST_P(CppFirMultirate, MatchesTheCRecordsOverRandomBlocks) {
    const RateCase rc = GetParam();
    std::mt19937 rng(static_cast<unsigned>(rc.taps * 131 + rc.up * 7 + rc.down));
    const Vec taps = randomVec(rng, rc.taps);
    orv::MultirateFirFilter f(taps, rc.up, rc.down, rc.upPhase, rc.downPhase);
    CFir c(taps, rc.up, rc.down, rc.upPhase, rc.downPhase, true);
    // Here the history size is the whole delay line, ceil(taps / up), unlike FirFilter with its
    // taps - 1. For 24 taps and up = 4 it is 6.
    EXPECT_EQ(f.history_size(), c.dlyl.size());
    const std::size_t d = static_cast<std::size_t>(rc.down), u = static_cast<std::size_t>(rc.up);
    // The stream is exactly 60 periods long, so no input is left waiting at the end.
    const Vec x = randomVec(rng, 60 * d);
    Vec got(60 * u), want(60 * u);
    std::size_t at = 0;
    // The cuts are made in periods, not samples, since the C call takes only whole periods. With
    // up = 4 and down = 3, a cut of 5 periods reads 15 inputs and writes 20 outputs.
    for (std::size_t iters : randomCuts(rng, 60, 9)) {
        ASSERT_EQ(f.output_size(iters * d), iters * u);
        f.process(orv::Span<const float>(x.data() + at * d, iters * d),
                  orv::Span<float>(got.data() + at * u, iters * u));
        c.run(x.data() + at * d, want.data() + at * u, static_cast<int32_t>(iters));
        at += iters;
    }
    EXPECT_TRUE(sameBits(got, want));
    // The copy is taken after the stream has run, so the outputs agree only if the filter's state
    // came along with the taps.
    orv::MultirateFirFilter copy = f;
    Vec a(4 * u), b(4 * u);
    copy.process(orv::Span<const float>(x.data(), 4 * d), a);
    f.process(orv::Span<const float>(x.data(), 4 * d), b);
    EXPECT_TRUE(sameBits(a, b));
}

INSTANTIATE_TEST_SUITE_P(Rates, CppFirMultirate,
                         ::testing::Values(RateCase{3, 2, 1, 0, 0}, RateCase{7, 3, 1, 2, 0},
                                           RateCase{8, 1, 2, 0, 1}, RateCase{11, 1, 4, 0, 3},
                                           RateCase{24, 4, 3, 1, 2}, RateCase{5, 2, 3, 1, 0},
                                           RateCase{1, 1, 1, 0, 0}));

TEST(CppFirMultirateErrors, RefusesFactorsPhasesAndSizes) {
    const Vec taps{1.0f, 1.0f, 1.0f};
    expectError([&] { orv::MultirateFirFilter f(taps, 0, 1); }, "orvsFirlInitDlyl",
                "interpFactor<1");
    expectError([&] { orv::MultirateFirFilter f(taps, 2, -1); }, "orvsFirlInitDlyl",
                "decimFactor<1");
    // With up = 2 the phases run from 0 to 1, so 2 is the first value past the range.
    expectError([&] { orv::MultirateFirFilter f(taps, 2, 1, 2); }, "orvsbFirl",
                "interpPhase out of range");
    expectError([&] { orv::MultirateFirFilter f(taps, 2, 3, 0, -1); }, "orvsbFirl",
                "decimPhase out of range");
    orv::MultirateFirFilter f(taps, 2, 3);
    EXPECT_EQ(f.output_size(10), 6u);  // three whole periods; the tenth input waits
    // A count that would wrap is refused, also with inputs held over.
    orv::MultirateFirFilter up3(taps, 3, 2);
    // With up = 3 and down = 2 this count makes about SIZE_MAX / 2 periods of 3 outputs each, more
    // than size_t can hold.
    const std::size_t big = std::numeric_limits<std::size_t>::max() - 1;
    expectError([&] { (void)up3.output_size(big); }, "MultirateFirFilter::output_size",
                "output_size>SIZE_MAX");
    Vec one(1), none;
    // A period needs two inputs, so this single one produces nothing and is held over. That is why
    // an empty output is the right size here.
    up3.process(one, none);
    EXPECT_EQ(up3.pending_size(), 1u);
    expectError([&] { (void)up3.output_size(big); }, "MultirateFirFilter::output_size",
                "output_size>SIZE_MAX");
    // Nine inputs are three periods of 3 and give 3 * 2 = 6 outputs, so a buffer of 5 is one
    // short.
    Vec in(9, 1.0f), out(5, -1.0f);
    const std::string what =
        expectError([&] { f.process(in, out); }, "orvsbFirl", "out.size()!=output_size(in.size())");
    EXPECT_TRUE(contains(what, "output_size(in.size())=6")) << what;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -1.0f; }));
}

// One filter per thread: each thread's outputs equal the single-threaded run.
TEST(CppFir, OneFilterPerThread) {
    std::mt19937 rng(14);
    const Vec taps = randomVec(rng, 31), x = randomVec(rng, 4096);
    Vec want(x.size());
    orv::FirFilter(taps).process(x, want);
    // Filtering changes the history, so each thread builds its own filter, while taps and x are
    // shared and only read. 4096 samples make 16 blocks of 256, so the loop never runs past the
    // end.
    expectSameOnThreads(want, [&](Vec& out) {
        orv::FirFilter f(taps);
        for (std::size_t at = 0; at < x.size(); at += 256)
            f.process(orv::Span<const float>(x.data() + at, 256),
                      orv::Span<float>(out.data() + at, 256));
    });
}

}  // namespace
}  // namespace orvcpp
