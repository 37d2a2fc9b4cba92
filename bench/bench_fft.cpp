// Real FFT of n = 2^6 .. 2^20 points: this library's transforms beside FFTW (in-place r2c/c2r,
// estimated and measured plans) and KissFFT (kiss_fftr), with a table of time ratios at the
// end. Flush-to-zero and denormals-are-zero are set for every contender alike: repeated
// unscaled or scaled transforms of one buffer drift towards overflow or underflow, and
// denormal stalls would measure the data, not the code.
//
// On a shared machine run with repetitions, of which the table keeps the fastest:
//   bench_fft --benchmark_min_time=0.1 --benchmark_repetitions=3
// (Google Benchmark 1.7 takes min_time as a plain number of seconds.)
#include <benchmark/benchmark.h>
#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "frame/memory.hpp"
#include "orv.h"

#ifdef ORV_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef ORV_HAVE_KISSFFT
#include <kiss_fftr.h>
#endif

namespace {

constexpr int kMinOrder = 6;
constexpr int kMaxOrder = 20;

// 32-byte aligned buffer of n + 2 floats with a random signal.
struct Buffer {
    explicit Buffer(std::size_t n) : n(n), p(orv::allocAlignedFloats(n + 2)) {
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> d(-1, 1);
        for (std::size_t i = 0; i < n + 2; ++i)
            p[i] = d(gen);
    }
    ~Buffer() { orv::freeAligned(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::size_t n;
    float* p;
};

void setPoints(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["n"] = double(n);
}

void orvBench(benchmark::State& state, int flags, orv::Isa isa) {
    orv::forceIsa(isa);
    const int order = int(state.range(0));
    Buffer b(std::size_t{1} << order);
    orvsRealFft(nullptr, order, FftTablesOnly);
    orvsCcsFft(nullptr, order, FftTablesOnly);
    for (auto _ : state) {
        if (flags & FftForward) {
            orvsRealFft(b.p, order, flags);
        } else {
            orvsCcsFft(b.p, order, flags);
        }
        benchmark::ClobberMemory();
    }
    setPoints(state, b.n);
    orv::forceIsa(orv::detectedIsa());
}

#ifdef ORV_HAVE_FFTW
// Plans are made once per size, direction and flag set (measured planning takes far longer
// than the timing itself) and kept for the life of the process with their buffers.
struct FftwCase {
    Buffer* buf;
    fftwf_plan plan;
};
FftwCase gFftw[kMaxOrder + 1][2][2];

void fftwBench(benchmark::State& state, bool forward, unsigned planFlags) {
    const int order = int(state.range(0));
    FftwCase& fc = gFftw[order][forward][planFlags == FFTW_MEASURE];
    if (!fc.buf) {
        fc.buf = new Buffer(std::size_t{1} << order);
        float* p = fc.buf->p;
        auto* c = reinterpret_cast<fftwf_complex*>(p);
        const int n = 1 << order;
        fc.plan = forward ? fftwf_plan_dft_r2c_1d(n, p, c, planFlags)
                          : fftwf_plan_dft_c2r_1d(n, c, p, planFlags);
        for (int i = 0; i < n + 2; ++i)
            p[i] = float(i % 7) - 3.0f;
    }
    for (auto _ : state) {
        fftwf_execute(fc.plan);
        benchmark::ClobberMemory();
    }
    setPoints(state, fc.buf->n);
}
#endif

#ifdef ORV_HAVE_KISSFFT
void kissBench(benchmark::State& state, bool forward) {
    const int order = int(state.range(0));
    const int n = 1 << order;
    Buffer time{std::size_t(n)}, freq{std::size_t(n)};
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, forward ? 0 : 1, nullptr, nullptr);
    auto* spectrum = reinterpret_cast<kiss_fft_cpx*>(freq.p);
    for (auto _ : state) {
        if (forward) {
            kiss_fftr(cfg, time.p, spectrum);
        } else {
            kiss_fftri(cfg, spectrum, time.p);
        }
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
    setPoints(state, time.n);
}
#endif

// Contenders of one size run back to back, so a change in the machine's load between sizes
// does not skew their ratio.
std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> gContenders;

void regOne(const std::string& name, std::function<void(benchmark::State&)> fn) {
    gContenders.emplace_back(name, std::move(fn));
}

void registerAll() {
    for (int k = kMinOrder; k <= kMaxOrder; ++k) {
        for (const auto& [name, fn] : gContenders) {
            benchmark::RegisterBenchmark(name.c_str(), fn)->Arg(k)->Unit(benchmark::kNanosecond);
        }
    }
}

// Records the real time per iteration of every run, keyed by family name and order; with
// repetitions the fastest one counts (the least disturbed by other work on the machine).
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string full = r.run_name.str();
            const auto slash = full.rfind('/');
            double& slot = times[full.substr(0, slash)][std::stoi(full.substr(slash + 1))];
            const double t = r.GetAdjustedRealTime();
            if (slot == 0 || t < slot) slot = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<int, double>> times;
};

void printRatios(const Collector& c) {
    struct Row {
        const char* title;
        const char* ours;
        const char* measure;
        const char* estimate;
        const char* kiss;
    };
    const Row rows[] = {
        {"forward", "orv/fwd", "fftw_measure/fwd", "fftw_estimate/fwd", "kiss/fwd"},
        {"inverse", "orv/inv", "fftw_measure/inv", "fftw_estimate/inv", "kiss/inv"},
        {"inverse, FftNoScaling", "orv/inv_noscale", "fftw_measure/inv", "fftw_estimate/inv",
         "kiss/inv"},
    };
    auto get = [&](const char* name, int order) {
        auto it = c.times.find(name);
        if (it == c.times.end()) return 0.0;
        auto jt = it->second.find(order);
        return jt == it->second.end() ? 0.0 : jt->second;
    };
    std::printf("\nTime ratios (orv time / peer time; below 1 means orv is faster)\n");
    for (const Row& r : rows) {
        std::printf("\n%s\n%8s %10s %10s %12s %12s %12s\n", r.title, "n", "orv ns", "fftw_M ns",
                    "orv/fftw_M", "orv/fftw_E", "kiss/orv");
        for (int k = kMinOrder; k <= kMaxOrder; ++k) {
            const double o = get(r.ours, k), m = get(r.measure, k), e = get(r.estimate, k),
                         s = get(r.kiss, k);
            std::printf("%8d %10.0f %10.0f %12.2f %12.2f %12.2f\n", 1 << k, o, m,
                        m > 0 ? o / m : 0.0, e > 0 ? o / e : 0.0, o > 0 ? s / o : 0.0);
        }
    }
}

void flushSubnormals() {
#if defined(__x86_64__) || defined(__i386__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#elif defined(__aarch64__)
    // FPCR.FZ flushes subnormal inputs and results alike.
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (uint64_t{1} << 24)));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    flushSubnormals();
    const orv::Isa best = orv::detectedIsa();
    std::printf("orv kernels: %s\n", orv::isaName(best));
    regOne("orv/fwd", [best](benchmark::State& s) { orvBench(s, FftForward, best); });
    regOne("orv/inv", [best](benchmark::State& s) { orvBench(s, FftInverse, best); });
    regOne("orv/inv_noscale",
           [best](benchmark::State& s) { orvBench(s, FftInverse | FftNoScaling, best); });
    for (orv::Isa isa : orv::builtIsas()) {
        if (!orv::isaRunnable(isa) || isa == best) continue;
        const std::string name = std::string("orv_") + orv::isaName(isa);
        regOne(name + "/fwd", [isa](benchmark::State& s) { orvBench(s, FftForward, isa); });
        regOne(name + "/inv", [isa](benchmark::State& s) { orvBench(s, FftInverse, isa); });
    }
#ifdef ORV_HAVE_FFTW
    regOne("fftw_estimate/fwd", [](benchmark::State& s) { fftwBench(s, true, FFTW_ESTIMATE); });
    regOne("fftw_estimate/inv", [](benchmark::State& s) { fftwBench(s, false, FFTW_ESTIMATE); });
    regOne("fftw_measure/fwd", [](benchmark::State& s) { fftwBench(s, true, FFTW_MEASURE); });
    regOne("fftw_measure/inv", [](benchmark::State& s) { fftwBench(s, false, FFTW_MEASURE); });
#endif
#ifdef ORV_HAVE_KISSFFT
    regOne("kiss/fwd", [](benchmark::State& s) { kissBench(s, true); });
    regOne("kiss/inv", [](benchmark::State& s) { kissBench(s, false); });
#endif
    registerAll();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printRatios(collector);
    benchmark::Shutdown();
    return 0;
}
