// FIR block filtering: orv (dispatched and baseline kernels) beside a plain scalar loop that
// accumulates in double one tap after another, and liquid-dsp where it was found. Every case
// filters blocks of 4096 input samples; throughput is counted in input samples. After the
// run a table gives each peer's time over orv's; with --benchmark_repetitions it uses medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "orv.h"
#include "ratio_reporter.hpp"

#ifdef ORV_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

// Registers one benchmark per filter case and contender, runs them and prints a table of time
// ratios. Each contender draws its taps and input from the same seeds, so all filter identical
// data, and its filter history carries over from one iteration to the next. The RatioReporter
// handed to the run gathers the times; printRatios then looks them up by name, so the names built
// in main and in printRatios must agree.
constexpr int kBlock = 4096;

struct Case {
    const char* name;
    // interp 1 with decim above 1 is pure decimation, so 0 and 1 are different cases.
    int taps, interp, decim;  // interp 0: single rate
};

const Case kCases[] = {
    {"single/T8", 8, 0, 1},     {"single/T32", 32, 0, 1},  {"single/T128", 128, 0, 1},
    {"single/T512", 512, 0, 1}, {"interp4/T64", 64, 4, 1}, {"decim4/T64", 64, 1, 4},
};

std::vector<float> randomVec(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

// The division comes first, so decim must divide kBlock: interp4 gives 4096 / 1 * 4 = 16384
// outputs, decim4 gives 4096 / 4 * 1 = 1024.
int outputsOf(const Case& c) {
    return c.interp ? kBlock / c.decim * c.interp : kBlock;
}

void orvCase(benchmark::State& state, const Case& c, orv::Isa isa) {
    // Forced before the setup calls, so that setup and filtering run under the same choice.
    orv::forceIsa(isa);
    std::vector<float> h = randomVec(c.taps, 1), x = randomVec(kBlock, 2), y(outputsOf(c));
    FirlTapState ts;
    orvsFirlInit(h.data(), c.taps, &ts);
    // The rate factors go in after orvsFirlInit and before ts is passed to the delay-line setup.
    if (c.interp) {
        ts.multiRate = 1;
        ts.interpFactor = c.interp;
        ts.decimFactor = c.decim;
    }
    std::vector<float> dly(c.taps);
    FirlDlyState ds;
    orvsFirlInitDlyl(&ts, dly.data(), &ds);
    orvsFirlSetDlyl(&ts, nullptr, &ds);
    for (auto _ : state) {
        // The count is in groups of decim inputs: 1024 for decim4, 4096 for the other cases.
        orvsbFirl(&ts, &ds, x.data(), y.data(), kBlock / c.decim);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Read before the detected tier is restored below, so the label names the kernels that were
    // timed.
    state.SetLabel(orv::isaName(orv::activeIsa()));
    orv::forceIsa(orv::detectedIsa());
}

// The textbook loop: one output at a time, its products added in tap order to one double.
// The history sits in front of the block so the loop never branches on the delay line.
void plainCase(benchmark::State& state, const Case& c) {
    const int T = c.taps;
    std::vector<float> h = randomVec(T, 1), x = randomVec(kBlock, 2), y(outputsOf(c));
    // T - 1 zeros of history, then the block: with 8 taps the block starts at buf[7] and s[-7] is
    // buf[0].
    std::vector<float> buf(T - 1 + kBlock, 0.0f);
    const int U = c.interp ? c.interp : 1, D = c.decim;
    for (auto _ : state) {
        std::memcpy(buf.data() + T - 1, x.data(), kBlock * sizeof(float));
        const float* s = buf.data() + T - 1;  // s[-k] is the input k steps old
        if (U == 1) {
            // Only the outputs that decimation keeps are computed: with D = 4, inputs 0, 4, 8 and
            // so on give y[0], y[1], y[2].
            for (int i = 0, o = 0; i < kBlock; i += D, ++o) {
                double acc = 0.0;
                for (int k = 0; k < T; ++k)
                    acc += double(h[k]) * double(s[i - k]);
                y[o] = float(acc);
            }
        } else {
            for (int i = 0; i < kBlock; ++i) {
                for (int p = 0; p < U; ++p) {
                    double acc = 0.0;
                    // Phase p uses every U-th tap from p on, as if U - 1 zeros followed each
                    // input: 64 taps and U = 4 cost 16 products per output.
                    for (int k = 0; p + k * U < T; ++k)
                        acc += double(h[p + k * U]) * double(s[i - k]);
                    y[i * U + p] = float(acc);
                }
            }
        }
        // The last T - 1 inputs become the next block's history. memmove stays correct even if T -
        // 1 exceeds kBlock, when the ranges overlap.
        std::memmove(buf.data(), buf.data() + kBlock, (T - 1) * sizeof(float));
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

#ifdef ORV_HAVE_LIQUID
void liquidCase(benchmark::State& state, const Case& c) {
    std::vector<float> h = randomVec(c.taps, 1), x = randomVec(kBlock, 2), y(outputsOf(c));
    // The interpolator branch does not use decim, so a case with both factors above 1 would not be
    // matched here.
    if (!c.interp) {
        firfilt_rrrf q = firfilt_rrrf_create(h.data(), c.taps);
        for (auto _ : state) {
            firfilt_rrrf_execute_block(q, x.data(), kBlock, y.data());
            benchmark::DoNotOptimize(y.data());
        }
        firfilt_rrrf_destroy(q);
    } else if (c.interp > 1) {
        firinterp_rrrf q = firinterp_rrrf_create(c.interp, h.data(), c.taps);
        for (auto _ : state) {
            firinterp_rrrf_execute_block(q, x.data(), kBlock, y.data());
            benchmark::DoNotOptimize(y.data());
        }
        firinterp_rrrf_destroy(q);
    } else {
        firdecim_rrrf q = firdecim_rrrf_create(c.decim, h.data(), c.taps);
        for (auto _ : state) {
            // This count is in outputs, each consuming decim inputs.
            firdecim_rrrf_execute_block(q, x.data(), kBlock / c.decim, y.data());
            benchmark::DoNotOptimize(y.data());
        }
        firdecim_rrrf_destroy(q);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
#endif

void printRatios(const RatioReporter& rep) {
    auto get = [&](const std::string& n) { return rep.get(n); };
    std::printf("\n%-14s %12s %12s %12s %12s\n", "case", "orv Ms/s", "x plain", "x liquid",
                "x orv-scalar");
    for (const Case& c : kCases) {
        const std::string base = std::string("firl/") + c.name;
        const double orvNs = get(base + "/orv");
        // Without an orv time there is nothing to divide by, for example when a benchmark filter
        // leaves it out.
        if (orvNs <= 0) continue;
        auto ratio = [&](const char* peer) {
            const double ns = get(base + peer);
            return ns > 0 ? ns / orvNs : 0.0;
        };
        // Samples per nanosecond times 1000 is Ms/s: 4096 samples in 2048 ns give 2000.
        std::printf("%-14s %12.1f %12.1f %12.1f %12.1f\n", c.name, kBlock / orvNs * 1e3,
                    ratio("/plain"), ratio("/liquid"), ratio("/orv_scalar"));
    }
    std::printf("(ratios are the peer's time per block over orv's; 0 means not run)\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        const std::string base = std::string("firl/") + c.name;
        // Capturing c by reference is sound because kCases outlives the run, which starts after
        // this loop ends.
        benchmark::RegisterBenchmark((base + "/orv").c_str(), [&c](benchmark::State& s) {
            orvCase(s, c, orv::detectedIsa());
        });
        for (orv::Isa isa : orv::builtIsas()) {
            // The detected tier is already timed as /orv.
            if (!orv::isaRunnable(isa) || isa == orv::detectedIsa()) continue;
            benchmark::RegisterBenchmark((base + "/orv_" + orv::isaName(isa)).c_str(),
                                         [&c, isa](benchmark::State& s) { orvCase(s, c, isa); });
        }
        benchmark::RegisterBenchmark((base + "/plain").c_str(),
                                     [&c](benchmark::State& s) { plainCase(s, c); });
#ifdef ORV_HAVE_LIQUID
        benchmark::RegisterBenchmark((base + "/liquid").c_str(),
                                     [&c](benchmark::State& s) { liquidCase(s, c); });
#endif
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows; anything left stops the program before a long
    // run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printRatios(rep);
    benchmark::Shutdown();
    return 0;
}
