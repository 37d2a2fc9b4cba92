// FastFirFilter: the fft method against a double-precision direct convolution over a table of
// filters and block cuts, the direct method bit for bit against FirFilter, and the stream's
// state (history, copies, moves, reset, new taps), errors and allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "alloc_hooks.hpp"
#include "cpp_test_util.hpp"
#include "orv_fast_fir.hpp"

namespace orvcpp {
namespace {

using orv::FastFirFilter;
using orv::FirMethod;

// y[i] = sum_k taps[k] x[i - k] in double, x before index 0 taken from past (oldest first, the
// newest at past.back()) and silence before that; only at the indices listed.
std::vector<double> directReference(const Vec& taps, const Vec& x, const Vec& past,
                                    const std::vector<std::size_t>& at) {
    std::vector<double> y;
    y.reserve(at.size());
    const auto m = static_cast<std::ptrdiff_t>(past.size());
    for (std::size_t i : at) {
        double s = 0.0;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            const auto j = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(k);
            double v = 0.0;
            if (j >= 0) {
                v = x[static_cast<std::size_t>(j)];
            } else if (j >= -m) {
                v = past[static_cast<std::size_t>(m + j)];
            }
            s += double(taps[k]) * v;
        }
        y.push_back(s);
    }
    return y;
}

// Every index when that is cheap, else a spread of them covering the start (history and first
// cells), the end and random places between.
std::vector<std::size_t> checkedIndices(std::mt19937& rng, std::size_t n, std::size_t taps) {
    std::vector<std::size_t> at;
    if (n * taps <= (std::size_t{1} << 27)) {
        for (std::size_t i = 0; i < n; ++i)
            at.push_back(i);
        return at;
    }
    const std::size_t budget = (std::size_t{1} << 27) / taps;
    for (std::size_t i = 0; i < budget / 4; ++i) {
        at.push_back(i);
        at.push_back(n - 1 - i);
    }
    std::uniform_int_distribution<std::size_t> u(0, n - 1);
    for (std::size_t i = 0; i < budget / 2; ++i)
        at.push_back(u(rng));
    return at;
}

double normwiseError(const Vec& y, const std::vector<double>& ref,
                     const std::vector<std::size_t>& at) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double d = double(y[at[i]]) - ref[i];
        num += d * d;
        den += ref[i] * ref[i];
    }
    return std::sqrt(num / den);
}

double normwiseDifference(const Vec& a, const Vec& b) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        num += d * d;
        den += double(b[i]) * double(b[i]);
    }
    return std::sqrt(num / den);
}

// Filters x cut into the given blocks, in place when asked.
Vec runCuts(FastFirFilter& f, const Vec& x, const std::vector<std::size_t>& cuts,
            bool inPlace = false) {
    Vec y(x.size());
    if (inPlace) y = x;
    std::size_t at = 0;
    for (std::size_t len : cuts) {
        const float* src = inPlace ? y.data() + at : x.data() + at;
        f.process(orv::Span<const float>(src, len), orv::Span<float>(y.data() + at, len));
        at += len;
    }
    return y;
}

std::vector<std::size_t> fixedCuts(std::size_t total, std::size_t len) {
    std::vector<std::size_t> cuts(total / len, len);
    if (total % len) cuts.push_back(total % len);
    return cuts;
}

// Filters of several shapes: flat random taps, a windowed low-pass (large central taps, tiny
// tails) and a decaying room-like response (energy at the start, a long quiet tail).
enum class Shape { random, lowpass, decay };

Vec makeTaps(std::mt19937& rng, std::size_t n, Shape shape) {
    Vec t = randomVec(rng, n);
    const double pi = 3.14159265358979323846;
    for (std::size_t k = 0; k < n; ++k) {
        const double c = double(k) - double(n - 1) / 2.0;
        if (shape == Shape::lowpass) {
            const double sinc = c == 0.0 ? 1.0 : std::sin(0.2 * pi * c) / (0.2 * pi * c);
            const double w = 0.54 - 0.46 * std::cos(2.0 * pi * double(k) / double(n));
            t[k] = float(0.2 * sinc * w);
        } else if (shape == Shape::decay) {
            t[k] *= float(std::exp(-6.0 * double(k) / double(n)));
        }
    }
    return t;
}

struct CutCase {
    const char* name;
    std::function<std::vector<std::size_t>(std::mt19937&, std::size_t total, std::size_t s)> cuts;
};

const CutCase kCuts[] = {
    {"one block", [](std::mt19937&, std::size_t n, std::size_t) { return fixedCuts(n, n); }},
    {"4096", [](std::mt19937&, std::size_t n, std::size_t) { return fixedCuts(n, 4096); }},
    {"partition", [](std::mt19937&, std::size_t n, std::size_t s) { return fixedCuts(n, s); }},
    {"partition+1",
     [](std::mt19937&, std::size_t n, std::size_t s) { return fixedCuts(n, s + 1); }},
    {"random to 3 partitions",
     [](std::mt19937& rng, std::size_t n, std::size_t s) { return randomCuts(rng, n, 3 * s); }},
    {"random to 1/4 partition",
     [](std::mt19937& rng, std::size_t n, std::size_t s) {
         return randomCuts(rng, n, std::max<std::size_t>(1, s / 4));
     }},
};

struct FilterCase {
    std::size_t taps;
    Shape shape;
    std::size_t fftSize;  // 0: the filter's own choice
};

// The stated accuracy: normwise error against the exact sum below 1e-6, for every filter and
// every cut, with a history given first; and any two cuts within that bound of each other.
TEST(FastFir, FftMethodIsWithinTheStatedAccuracyForEveryFilterAndCut) {
    const FilterCase filters[] = {
        // One partition (taps <= N/2) and several (N/2 < taps), chosen and forced.
        {1, Shape::random, 0},     {5, Shape::random, 16},       {48, Shape::lowpass, 0},
        {129, Shape::random, 0},   {1000, Shape::decay, 0},      {1000, Shape::random, 64},
        {4096, Shape::lowpass, 0}, {4096, Shape::lowpass, 1024}, {4097, Shape::random, 0},
        {12000, Shape::decay, 0},  {65536, Shape::random, 0},    {65536, Shape::decay, 0},
    };
    std::mt19937 rng(20);
    for (const FilterCase& fc : filters) {
        const Vec taps = makeTaps(rng, fc.taps, fc.shape);
        const std::size_t n = std::max<std::size_t>(3 * fc.taps, 20000);
        const Vec x = randomVec(rng, n);
        const Vec past = randomVec(rng, fc.taps - 1);
        const auto at = checkedIndices(rng, n, fc.taps);
        const auto ref = directReference(taps, x, past, at);
        FastFirFilter proto(taps, FirMethod::fft, 0, fc.fftSize);
        ASSERT_EQ(proto.method(), FirMethod::fft);
        Vec first;
        for (const CutCase& cc : kCuts) {
            FastFirFilter f = proto;
            f.set_history(past);
            const Vec y = runCuts(f, x, cc.cuts(rng, n, f.fft_size() / 2));
            const double err = normwiseError(y, ref, at);
            EXPECT_LE(err, 1e-6) << fc.taps << " taps, N " << f.fft_size() << ", " << cc.name;
            if (first.empty()) {
                first = y;
            } else {
                EXPECT_LE(normwiseDifference(y, first), 1e-6) << fc.taps << " taps, " << cc.name;
            }
        }
    }
}

// direct (chosen, or picked by automatic below the crossover) gives FirFilter's bits for the
// same blocks, in place too.
TEST(FastFir, DirectMethodHasTheBitsOfFirFilter) {
    std::mt19937 rng(21);
    for (std::size_t t : {1u, 3u, 16u, 47u, 300u}) {
        const Vec taps = randomVec(rng, t);
        const Vec x = randomVec(rng, 3000);
        const auto cuts = randomCuts(rng, x.size(), 400);
        orv::FirFilter ref(taps);
        Vec want(x.size());
        std::size_t at = 0;
        for (std::size_t len : cuts) {
            ref.process(orv::Span<const float>(x.data() + at, len),
                        orv::Span<float>(want.data() + at, len));
            at += len;
        }
        FastFirFilter f(taps, FirMethod::direct);
        EXPECT_EQ(f.method(), FirMethod::direct);
        EXPECT_EQ(f.fft_size(), 0u);
        EXPECT_TRUE(sameBits(runCuts(f, x, cuts), want)) << t;
        FastFirFilter g(taps, FirMethod::direct);
        EXPECT_TRUE(sameBits(runCuts(g, x, cuts, true), want)) << t << " in place";
        EXPECT_TRUE(sameBits(f.history(), ref.history()));
        if (t <= 16) {
            FastFirFilter a(taps);
            EXPECT_EQ(a.method(), FirMethod::direct) << t;
            EXPECT_TRUE(sameBits(runCuts(a, x, cuts), want)) << t << " automatic";
        }
    }
}

// automatic against the crossovers measured by bench_fast_fir --sweep, at cases where one method
// was at least 1.3 times faster than the other: short blocks with a few dozen taps or more go to
// the transforms (in partitions longer than the block where that was faster), short filters stay
// direct at any block length.
TEST(FastFir, AutomaticPicksTheFasterMethodOnTheMeasuredGrid) {
    struct Case {
        std::size_t block, taps;
        FirMethod want;
    };
    const Case cases[] = {
        {1, 8, FirMethod::direct},     {1, 128, FirMethod::fft},    {1, 65536, FirMethod::fft},
        {16, 8, FirMethod::direct},    {16, 64, FirMethod::fft},    {16, 96, FirMethod::fft},
        {16, 4096, FirMethod::fft},    {64, 8, FirMethod::direct},  {64, 65536, FirMethod::fft},
        {256, 4, FirMethod::direct},   {256, 128, FirMethod::fft},  {1024, 8, FirMethod::direct},
        {4096, 16, FirMethod::direct}, {4096, 128, FirMethod::fft}, {16384, 8, FirMethod::direct},
        {16384, 1024, FirMethod::fft}, {0, 8, FirMethod::direct},   {0, 1024, FirMethod::fft},
    };
    std::mt19937 rng(22);
    for (const Case& c : cases) {
        FastFirFilter f(randomVec(rng, c.taps), FirMethod::automatic, c.block);
        EXPECT_EQ(f.method(), c.want) << c.block << "-sample blocks, " << c.taps << " taps";
        EXPECT_EQ(f.fft_size() != 0, c.want == FirMethod::fft);
    }
    FastFirFilter forced(randomVec(rng, 4), FirMethod::fft);
    EXPECT_EQ(forced.method(), FirMethod::fft);
}

// The state of the stream: the history reads back the newest inputs, and a filter given that
// history continues like the original; a copy is independent; a move takes the state; reset is
// silence again; new taps keep the history. Both methods.
TEST(FastFir, StreamStateCopiesMovesResetAndNewTaps) {
    std::mt19937 rng(23);
    for (FirMethod method : {FirMethod::fft, FirMethod::direct}) {
        const Vec taps = randomVec(rng, 700);
        const Vec x = randomVec(rng, 5000);
        const Vec y2 = randomVec(rng, 3000);
        FastFirFilter f(taps, method, 0, 512);
        // The history after every block of the first run (the ring wraps inside blocks).
        std::size_t at = 0;
        Vec y(x.size());
        for (std::size_t len : randomCuts(rng, x.size(), 700)) {
            f.process(orv::Span<const float>(x.data() + at, len),
                      orv::Span<float>(y.data() + at, len));
            at += len;
            Vec want(699, 0.0f);
            for (std::size_t i = 0; i < 699 && i < at; ++i)
                want[698 - i] = x[at - 1 - i];
            ASSERT_TRUE(sameBits(f.history(), want)) << "after " << at << " inputs";
        }
        const Vec h = f.history();
        ASSERT_EQ(h.size(), 699u);
        EXPECT_TRUE(sameBits(h, Vec(x.end() - 699, x.end())));

        FastFirFilter copy = f;
        FastFirFilter resumed(taps, method, 0, 512);
        resumed.set_history(h);
        const auto cuts = randomCuts(rng, y2.size(), 300);
        const Vec a = runCuts(f, y2, cuts);
        const Vec b = runCuts(copy, y2, cuts);
        const Vec c = runCuts(resumed, y2, cuts);
        EXPECT_TRUE(sameBits(a, b)) << "a copy filters as the original";
        std::vector<std::size_t> all(y2.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        const auto ref = directReference(taps, y2, h, all);
        EXPECT_LE(normwiseError(c, ref, all), 1e-6);
        EXPECT_LE(normwiseError(a, ref, all), 1e-6);

        FastFirFilter moved = std::move(copy);
        EXPECT_TRUE(sameBits(moved.history(), f.history()));
        Vec one(1);
        expectError([&] { copy.process(one, one); }, "orvsbFirl", "moved-from filter");

        f.reset();
        FastFirFilter fresh(taps, method, 0, 512);
        EXPECT_TRUE(sameBits(runCuts(f, x, cuts), runCuts(fresh, x, cuts))) << "reset";

        // New taps, same history: the continuation uses the new taps on the old inputs.
        const Vec taps2 = randomVec(rng, 700);
        const Vec h2 = f.history();
        f.set_taps(taps2);
        EXPECT_TRUE(sameBits(f.history(), h2));
        const Vec d = runCuts(f, y2, cuts);
        EXPECT_LE(normwiseError(d, directReference(taps2, y2, h2, all), all), 1e-6);
    }
}

TEST(FastFir, InPlaceGivesTheBitsOfSeparateBuffers) {
    std::mt19937 rng(24);
    const Vec taps = randomVec(rng, 2000);
    const Vec x = randomVec(rng, 20000);
    const auto cuts = randomCuts(rng, x.size(), 3000);
    FastFirFilter a(taps), b(taps);
    EXPECT_TRUE(sameBits(runCuts(a, x, cuts), runCuts(b, x, cuts, true)));
}

// Once the blocks have been seen, filtering allocates nothing (set-up, set_taps and
// set_history may).
TEST(FastFir, SteadyStateProcessAllocatesNothing) {
    std::mt19937 rng(25);
    const Vec x = randomVec(rng, 10000);
    Vec y(x.size());
    for (FirMethod method : {FirMethod::fft, FirMethod::direct}) {
        FastFirFilter f(randomVec(rng, 3000), method);
        runCuts(f, x, fixedCuts(x.size(), x.size()), true);
        const auto cuts = randomCuts(rng, x.size(), 1000);
        const std::size_t before = allocationCount();
        std::size_t at = 0;
        for (std::size_t len : cuts) {
            f.process(orv::Span<const float>(x.data() + at, len),
                      orv::Span<float>(y.data() + at, len));
            at += len;
        }
        f.process(y, y);
        f.reset();
        EXPECT_EQ(allocationCount(), before);
    }
}

// The partitioned form's sum of spectrum products, and the one-partition product: every kernel
// this CPU runs gives the bits of the plain loops below (per bin, each partition's product with two
// multiplies and a subtraction or an addition, added in partition order), on rings entered at any
// slot, bin counts that leave every kind of remainder, and values over a wide range of magnitudes.
class FastFirProduct : public ::testing::TestWithParam<orv::detail::ProductKernel> {};

TEST_P(FastFirProduct, GivesThePlainLoopsBits) {
    const orv::detail::ProductKernel kernel = GetParam();
    if (!orv::detail::productKernelRuns(kernel)) GTEST_SKIP() << "this CPU cannot run it";
    struct Shape {
        std::size_t slots, first, count, bins;
    };
    const Shape shapes[] = {{1, 0, 1, 3},       {2, 1, 2, 5},      {5, 0, 4, 17},
                            {16, 15, 16, 4097}, {16, 3, 15, 4097}, {64, 17, 64, 33},
                            {3, 2, 3, 1025},    {9, 4, 8, 1543}};
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
    std::uniform_int_distribution<int> expo(-30, 30);
    for (const Shape& sh : shapes) {
        Vec x(sh.slots * 2 * sh.bins), h(sh.count * 2 * sh.bins);
        for (float& v : x)
            v = std::ldexp(mant(rng), expo(rng));
        for (float& v : h)
            v = std::ldexp(mant(rng), expo(rng));
        Vec want(2 * sh.bins), got(2 * sh.bins, -1.0f);
        for (std::size_t b = 0; b < sh.bins; ++b) {
            float re = 0.0f, im = 0.0f;
            for (std::size_t p = 0; p < sh.count; ++p) {
                const std::size_t slot = (sh.first + sh.slots - p % sh.slots) % sh.slots;
                const float* xs = x.data() + slot * 2 * sh.bins;
                const float* hs = h.data() + p * 2 * sh.bins;
                const float xr = xs[b], xi = xs[sh.bins + b], hr = hs[b], hi = hs[sh.bins + b];
                const float pr = xr * hr - xi * hi;
                const float pi = xr * hi + xi * hr;
                re = p == 0 ? pr : re + pr;
                im = p == 0 ? pi : im + pi;
            }
            want[2 * b] = re;
            want[2 * b + 1] = im;
        }
        const orv::detail::ProductArgs a{got.data(), x.data(), sh.slots, sh.first,
                                         h.data(),   sh.count, sh.bins};
        orv::detail::sumProducts(kernel, a);
        EXPECT_TRUE(sameBits(got, want)) << sh.count << " partitions, " << sh.bins << " bins";
        // The one-partition product: the first slot in CCS pairs times the first partition.
        Vec pairs(2 * sh.bins), single(2 * sh.bins), one(2 * sh.bins, -1.0f);
        for (std::size_t b = 0; b < sh.bins; ++b) {
            const float* xs = x.data() + sh.first * 2 * sh.bins;
            pairs[2 * b] = xs[b];
            pairs[2 * b + 1] = xs[sh.bins + b];
            single[2 * b] = pairs[2 * b] * h[b] - pairs[2 * b + 1] * h[sh.bins + b];
            single[2 * b + 1] = pairs[2 * b] * h[sh.bins + b] + pairs[2 * b + 1] * h[b];
        }
        orv::detail::multiplySpectra(kernel, one.data(), pairs.data(), h.data(), sh.bins);
        EXPECT_TRUE(sameBits(one, single)) << "one partition, " << sh.bins << " bins";
    }
}

std::string kernelName(const ::testing::TestParamInfo<orv::detail::ProductKernel>& info) {
    static const char* const names[] = {"portable", "sse2", "avx2", "avx512"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastFirProduct,
                         ::testing::Values(orv::detail::ProductKernel::portable,
                                           orv::detail::ProductKernel::sse2,
                                           orv::detail::ProductKernel::avx2,
                                           orv::detail::ProductKernel::avx512),
                         kernelName);

TEST(FastFir, RefusesBadArguments) {
    const Vec taps(64, 0.5f);
    Vec none;
    none.reserve(1);  // an address but no taps
    expectError([&] { FastFirFilter f(none); }, "orvsFirlInit", "Invalid array length");
    expectError(
        [] { FastFirFilter(orv::Span<const float>(static_cast<const float*>(nullptr), 3)); },
        "orvsFirlInit", "Null buffer pointer");
    expectError([&] { FastFirFilter(taps, static_cast<FirMethod>(9)); }, "FastFirFilter",
                "method is not a FirMethod");
    expectError([&] { FastFirFilter(taps, FirMethod::fft, 0, 48); }, "FastFirFilter",
                "fft_size is not a power of two from 4 to 2^24");
    for (FirMethod method : {FirMethod::fft, FirMethod::direct}) {
        FastFirFilter f(taps, method);
        Vec buf(100, 1.0f), out(99);
        expectError([&] { f.process(buf, out); }, "orvsbFirl", "in.size()!=out.size()");
        expectError(
            [&] {
                f.process(orv::Span<const float>(buf.data(), 50),
                          orv::Span<float>(buf.data() + 10, 50));
            },
            "orvsbFirl", "in and out overlap");
        expectError([&] { f.set_history(Vec(62)); }, "orvsFirlSetDlyl",
                    "past.size()!=history_size()");
        expectError([&] { f.set_taps(Vec(63)); }, "orvsFirlSetTaps", "taps.size()!=num_taps()");
        Vec h(10);
        expectError([&] { f.history(h); }, "FastFirFilter::history", "out.size()!=history_size()");
        // Refused calls left the filter as it was: silence in, silence out.
        Vec zeros(300, 0.0f), y(300, 1.0f);
        f.process(zeros, y);
        EXPECT_TRUE(sameBits(y, zeros));
        f.process(orv::Span<const float>(), orv::Span<float>());
    }
}

}  // namespace
}  // namespace orvcpp
