// How much the cut of a signal into blocks moves the outputs of a filter. The IIR kernels
// compute the first outputs of a block and its odd samples in an order of their own, so a signal
// cut into blocks of odd lengths gives outputs that differ from one call over the whole of it;
// the FIR kernels' sums do not depend on the cut. The bounds below are what the README states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using Vec = std::vector<float>;

struct Design {
    const char* name;
    bool biquad;  // sos (six numbers a section) or direct form [b0..bN, a0..aN]
    Vec taps;
    double maxUlps;  // bound on |cut - whole| over the peak output's ulp, on every tier
};

// scipy.signal designs, rounded to float: butter(12, 0.2, 'sos'), ellip(10, 0.5, 60, 0.3, 'sos'),
// the same two with the band edge at 0.05 and 0.1, cheby1(4, 1, 0.25) and butter(2, 0.1) as
// (b, a). The narrower the band, the closer the poles sit to the unit circle and the more a
// rounding early in a block grows; over 200 odd cuttings of 4096 samples the scalar, AVX2 and
// AVX-512 kernels move 3 ulp of the peak output for the first two, 20 to 22 for the next three
// and 4 for the last, with 55% to 97% of the outputs changed. FIR outputs do not move.
// clang-format off
const Design kDesigns[] = {
    {"butter12_sos", true,
     {1.18224627e-07f, 2.36449253e-07f, 1.18224627e-07f, 1, -1.02228856f, 0.263618112f,
      1, 2, 1, 1, -1.0485996f, 0.296140343f,
      1, 2, 1, 1, -1.10346472f, 0.363957465f,
      1, 2, 1, 1, -1.19164014f, 0.472948223f,
      1, 2, 1, 1, -1.32091343f, 0.632738769f,
      1, 2, 1, 1, -1.50274158f, 0.857490778f}, 5},
    {"ellip10_sos", true,
     {0.00510489056f, 0.00617589289f, 0.00510489056f, 1, -1.42824364f, 0.557430267f,
      1, -0.46619308f, 1, 1, -1.31604517f, 0.735531509f,
      1, -0.94024682f, 1, 1, -1.22244513f, 0.885325074f,
      1, -1.07718539f, 1, 1, -1.17939496f, 0.958240807f,
      1, -1.11698186f, 1, 1, -1.16813326f, 0.989811897f}, 5},
    {"butter12_sos_005", true,
     {3.09124064e-14f, 6.18248128e-14f, 3.09124064e-14f, 1, -1.71014047f, 0.731457591f,
      1, 2, 1, 1, -1.72593343f, 0.747447371f,
      1, 2, 1, 1, -1.75728405f, 0.779188812f,
      1, 2, 1, 1, -1.80361605f, 0.826098323f,
      1, 2, 1, 1, -1.86380053f, 0.887032986f,
      1, 2, 1, 1, -1.93584895f, 0.959979594f}, 32},
    {"ellip10_sos_01", true,
     {0.00124747294f, -0.00108847313f, 0.00124747294f, 1, -1.81663251f, 0.83188647f,
      1, -1.77324748f, 1, 1, -1.84923518f, 0.899022222f,
      1, -1.865381f, 1, 1, -1.87703466f, 0.956034422f,
      1, -1.88735592f, 1, 1, -1.8910265f, 0.983968735f,
      1, -1.8934238f, 1, 1, -1.89818668f, 0.996094644f}, 32},
    {"cheby4_ba", false,
     {0.00424123788f, 0.0169649515f, 0.0254474264f, 0.0169649515f, 0.00424123788f,
      1, -2.72803283f, 3.25497746f, -1.92594767f, 0.475142866f}, 32},
    {"butter2_ba", false,
     {0.020083366f, 0.0401667319f, 0.020083366f, 1, -1.56101811f, 0.641351521f}, 6},
};
// clang-format on

constexpr std::size_t kSignal = 4096;
constexpr int kCuts = 200;

// The signal through a fresh filter, cut at the given block lengths.
Vec runIir(const Design& d, const Vec& x, const std::vector<int32_t>& blocks) {
    Vec taps = d.taps;
    IirlTapState tap{};
    const int32_t count = static_cast<int32_t>(d.biquad ? taps.size() / 6 : taps.size() / 2 - 1);
    if (d.biquad)
        orvsIirlInitBq(IirTypeArray, taps.data(), count, &tap);
    else
        orvsIirlInit(IirTypeArray, taps.data(), count, &tap);
    Vec dly(static_cast<std::size_t>(tap.order) + 1);
    IirlDlyState ds{};
    orvsIirlInitDlyl(&tap, dly.data(), &ds);
    Vec y(x.size());
    std::size_t at = 0;
    for (const int32_t n : blocks) {
        orvsbIirl(&tap, &ds, x.data() + at, y.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    return y;
}

Vec runFir(const Vec& h, const Vec& x, const std::vector<int32_t>& blocks) {
    Vec taps = h, dly(h.size());
    FirlTapState tap{};
    FirlDlyState ds{};
    orvsFirlInit(taps.data(), static_cast<int32_t>(taps.size()), &tap);
    orvsFirlInitDlyl(&tap, dly.data(), &ds);
    orvsFirlSetDlyl(&tap, nullptr, &ds);
    Vec y(x.size());
    std::size_t at = 0;
    for (const int32_t n : blocks) {
        orvsbFirl(&tap, &ds, x.data() + at, y.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    return y;
}

// Block lengths, odd ones from 1 to 63, summing to n (the last one whatever is left).
std::vector<int32_t> oddCuts(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int32_t> half(0, 31);
    std::vector<int32_t> cuts;
    std::size_t left = n;
    while (left > 0) {
        const auto len = std::min<std::size_t>(left, static_cast<std::size_t>(2 * half(rng) + 1));
        cuts.push_back(static_cast<int32_t>(len));
        left -= len;
    }
    return cuts;
}

struct Movement {
    double ulps = 0;  // largest |cut - whole| in ulps of the peak output
    std::size_t changed = 0, total = 0;
};

// Over kCuts random odd cuttings of one signal, against one call.
template <class Run>
Movement measure(Run run, std::uint32_t seed) {
    const Vec x = test::randomSignal(kSignal, seed);
    const Vec whole = run(x, std::vector<int32_t>{static_cast<int32_t>(kSignal)});
    float peak = 0;
    for (const float v : whole)
        peak = std::max(peak, std::fabs(v));
    const double ulp = std::nextafter(peak, INFINITY) - peak;
    std::mt19937 rng(seed);
    Movement m;
    for (int c = 0; c < kCuts; ++c) {
        const Vec cut = run(x, oddCuts(rng, kSignal));
        for (std::size_t i = 0; i < kSignal; ++i) {
            const double d = std::fabs(static_cast<double>(cut[i]) - whole[i]);
            m.ulps = std::max(m.ulps, d / ulp);
            m.changed += d != 0 ? 1 : 0;
        }
        m.total += kSignal;
    }
    return m;
}

class BlockCuts : public test::IsaTest {};

TEST_P(BlockCuts, MoveIirOutputsWithinTheStatedBoundsAndFirOutputsNotAtAll) {
    for (const Design& d : kDesigns) {
        const Movement m = measure(
            [&](const Vec& x, const std::vector<int32_t>& b) { return runIir(d, x, b); }, 7);
        const double pc = 100.0 * static_cast<double>(m.changed) / static_cast<double>(m.total);
        std::printf("%-14s %8.1f ulp of the peak, %5.1f%% of outputs changed\n", d.name, m.ulps,
                    pc);
        EXPECT_LE(m.ulps, d.maxUlps) << d.name;
    }
    for (const std::size_t numTaps : {3u, 31u, 128u}) {
        const Vec h = test::randomSignal(numTaps, static_cast<std::uint32_t>(numTaps));
        const Movement m = measure(
            [&](const Vec& x, const std::vector<int32_t>& b) { return runFir(h, x, b); }, 9);
        std::printf("fir %3zu taps   %8.1f ulp of the peak, %zu outputs changed\n", numTaps, m.ulps,
                    m.changed);
        EXPECT_EQ(m.changed, 0u) << numTaps << " taps";
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, BlockCuts, ::testing::ValuesIn(test::allIsas()),
                         test::IsaTest::name);

}  // namespace
}  // namespace orv
