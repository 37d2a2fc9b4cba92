// Real FFT of n = 2^6 .. 2^20 points (to 2^26 with --max-order): this library's transforms, every
// tier the CPU runs, beside FFTW (in-place r2c/c2r; estimated, measured and patient plans) and
// KissFFT (kiss_fftr), with tables of time ratios at the end. Flush-to-zero and denormals-are-zero
// are set for every contender alike: repeated unscaled or scaled transforms of one buffer drift
// towards overflow or underflow, and denormal stalls would measure the data, not the code.
//
// On a shared machine run pinned, with repetitions, of which the tables take the medians:
//   taskset -c 3 bench_fft --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (Google Benchmark 1.7 takes min_time as a plain number of seconds.)
//
// Every contender runs on two placements in the same process, interleaved size by size: a
// buffer on a 64-byte boundary (names without a suffix) and one 16 bytes past it (suffix _off16),
// which is where glibc's malloc, and so std::vector and numpy, put large blocks.
// --offset=BYTES (a multiple of 4 from 4 to 60) sets the second placement instead.
// --fftw-lib=PATH (before the benchmark's own options) times the FFTW of that shared library,
// for example one built for this CPU by tools/build-fftw-native.sh, instead of the one the
// benchmark links. It is loaded with RTLD_DEEPBIND: without it, the calls that library makes
// to its own functions would resolve to the linked copy's, which is already in the process.
// --max-order=K (20 to 26) goes on to 2^K points, where the transforms leave the caches; above
// 2^20 FFTW runs its measured plans only, as patient planning of those sizes takes many minutes.
// The ratio tables then give orv's time per n log2 n against its own at 2^16 as well.
#include <benchmark/benchmark.h>
#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "frame/memory.hpp"
#include "orv.h"

#ifdef ORV_HAVE_FFTW
#include "fftw_api.hpp"
#endif
#ifdef ORV_HAVE_KISSFFT
#include <kiss_fftr.h>
#endif

namespace {

constexpr int kMinOrder = 6;
constexpr int kMaxOrder = 26;
constexpr int kPatientMax = 20;  // the largest order with estimated and patient FFTW plans
int gMaxOrder = 20;

// The second placement: bytes past a 64-byte boundary.
long gOffset = 16;

// Buffer of n + 2 floats with a random signal, starting offset bytes past a 64-byte boundary.
// AVX-512 code runs faster when its 64-byte accesses do not straddle cache lines; FFTW plans
// for the buffer it is given.
struct Buffer {
    Buffer(std::size_t n, long offset) : n(n), base(orv::allocAlignedFloats(n + 2 + 32)) {
        p = base;
        while (reinterpret_cast<std::uintptr_t>(p) % 64 != 0)
            ++p;
        p += offset / 4;
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> d(-1, 1);
        for (std::size_t i = 0; i < n + 2; ++i)
            p[i] = d(gen);
    }
    ~Buffer() { orv::freeAligned(base); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::size_t n;
    float* base;
    float* p;
};

void setPoints(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["n"] = double(n);
}

// Placements: 0 on a 64-byte boundary, 1 gOffset bytes past one.
long offsetOf(int placement) {
    return placement ? gOffset : 0;
}
const char* suffixOf(int placement) {
    static std::string off;
    off = "_off" + std::to_string(gOffset);
    return placement ? off.c_str() : "";
}

void orvBench(benchmark::State& state, int flags, orv::Isa isa, int placement) {
    orv::forceIsa(isa);
    const int order = int(state.range(0));
    Buffer b(std::size_t{1} << order, offsetOf(placement));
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
// Plans are made once per size, direction and planner level (measured and patient planning
// take far longer than the timing itself) and kept for the life of the process with their
// buffers.
struct FftwCase {
    Buffer* buf;
    fftwf_plan plan;
};
constexpr unsigned kPlanLevels[] = {FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT};
FftwCase gFftw[kMaxOrder + 1][2][3][2];

void fftwBench(benchmark::State& state, bool forward, int level, int placement) {
    const int order = int(state.range(0));
    FftwCase& fc = gFftw[order][forward][level][placement];
    if (!fc.buf) {
        fc.buf = new Buffer(std::size_t{1} << order, offsetOf(placement));
        float* p = fc.buf->p;
        auto* c = reinterpret_cast<fftwf_complex*>(p);
        const int n = 1 << order;
        fc.plan = forward ? bench::gFftwApi.planR2c(n, p, c, kPlanLevels[level])
                          : bench::gFftwApi.planC2r(n, c, p, kPlanLevels[level]);
        for (int i = 0; i < n + 2; ++i)
            p[i] = float(i % 7) - 3.0f;
    }
    for (auto _ : state) {
        bench::gFftwApi.execute(fc.plan);
        benchmark::ClobberMemory();
    }
    setPoints(state, fc.buf->n);
}
#endif

#ifdef ORV_HAVE_KISSFFT
void kissBench(benchmark::State& state, bool forward) {
    const int order = int(state.range(0));
    const int n = 1 << order;
    Buffer time{std::size_t(n), 0}, freq{std::size_t(n), 0};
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
    for (int k = kMinOrder; k <= gMaxOrder; ++k) {
        for (const auto& [name, fn] : gContenders) {
            const bool measuredOnly = name.find("fftw_") == 0 && name.find("fftw_measure") != 0;
            if (k > kPatientMax && measuredOnly) continue;
            benchmark::RegisterBenchmark(name.c_str(), fn)->Arg(k)->Unit(benchmark::kNanosecond);
        }
    }
}

// Records the real time per iteration of every run, keyed by family name and order: the
// median where repetitions give one, else the fastest run.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string full = r.run_name.str();
            const auto slash = full.rfind('/');
            const std::string family = full.substr(0, slash);
            const int order = std::stoi(full.substr(slash + 1));
            const double t = r.GetAdjustedRealTime();
            double& slot = times[family][order];
            if (median) {
                slot = t;
                medians[family].insert(order);
            } else if (!medians[family].count(order) && (slot == 0 || t < slot)) {
                slot = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<int, double>> times;
    std::map<std::string, std::set<int>> medians;
};

double timeOf(const Collector& c, const std::string& name, int order) {
    auto it = c.times.find(name);
    if (it == c.times.end()) return 0.0;
    auto jt = it->second.find(order);
    return jt == it->second.end() ? 0.0 : jt->second;
}

double ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : 0.0;
}

void printRatios(const Collector& c) {
    struct Row {
        const char* title;
        const char* dir;
        const char* ours;
    };
    const Row rows[] = {
        {"forward", "fwd", "orv/fwd"},
        {"inverse", "inv", "orv/inv"},
        {"inverse, FftNoScaling", "inv", "orv/inv_noscale"},
    };
    const std::string off = suffixOf(1);
    std::printf(
        "\nTime ratios (orv time / peer time; below 1 means orv is faster). Aligned: "
        "buffers on a 64-byte boundary; %s: %ld bytes past one, for orv and FFTW alike\n",
        off.c_str() + 1, gOffset);
    for (const Row& r : rows) {
        const std::string d = r.dir, ours = r.ours;
        const std::string oursOff = ours.substr(0, ours.find('/')) + off + ours.substr(3);
        std::printf("\n%s\n%8s %10s %10s %8s %10s %10s %11s %11s %11s %11s %11s %10s%s\n", r.title,
                    "n", "orv ns", "off ns", "off/al", "fftw_M ns", "fftw_P ns", "/fftw_M",
                    "/fftw_P", "off/fftw_M", "off/fftw_P", "/fftw_E", "kiss/orv",
                    gMaxOrder > kPatientMax ? "  nlogn/2^16  off nlogn/2^16" : "");
        // Time per n log2 n, against that of 2^16 points.
        auto perNLogN = [&](const std::string& name, int k) {
            return timeOf(c, name, k) / (double(std::size_t{1} << k) * k);
        };
        for (int k = kMinOrder; k <= gMaxOrder; ++k) {
            const double o = timeOf(c, ours, k), oo = timeOf(c, oursOff, k);
            const double m = timeOf(c, "fftw_measure/" + d, k);
            const double p = timeOf(c, "fftw_patient/" + d, k);
            const double mo = timeOf(c, "fftw_measure" + off + "/" + d, k);
            const double po = timeOf(c, "fftw_patient" + off + "/" + d, k);
            const double e = timeOf(c, "fftw_estimate/" + d, k);
            const double s = timeOf(c, "kiss/" + d, k);
            std::printf(
                "%8d %10.0f %10.0f %8.2f %10.0f %10.0f %11.2f %11.2f %11.2f %11.2f %11.2f "
                "%10.2f",
                1 << k, o, oo, ratio(oo, o), m, p, ratio(o, m), ratio(o, p), ratio(oo, mo),
                ratio(oo, po), ratio(o, e), ratio(s, o));
            if (gMaxOrder > kPatientMax) {
                std::printf(" %11.2f %15.2f", ratio(perNLogN(ours, k), perNLogN(ours, 16)),
                            ratio(perNLogN(oursOff, k), perNLogN(oursOff, 16)));
            }
            std::printf("\n");
        }
    }
    // Speed-up of the best tier over each lower one, run in the same process.
    for (orv::Isa isa : orv::builtIsas()) {
        const std::string name = std::string("orv_") + orv::isaName(isa);
        if (!c.times.count(name + "/fwd")) continue;
        std::printf(
            "\nSpeed-up of orv's %s kernels over its %s ones (time ratio)\n%8s %10s "
            "%10s\n",
            orv::isaName(orv::detectedIsa()), orv::isaName(isa), "n", "forward", "inverse");
        for (int k = kMinOrder; k <= gMaxOrder; ++k) {
            std::printf("%8d %10.2f %10.2f\n", 1 << k,
                        ratio(timeOf(c, name + "/fwd", k), timeOf(c, "orv/fwd", k)),
                        ratio(timeOf(c, name + "/inv", k), timeOf(c, "orv/inv", k)));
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
    // Our own option goes before benchmark::Initialize, which rejects the ones it does not know.
    constexpr const char* kFftwLib = "--fftw-lib=";
    constexpr const char* kOffset = "--offset=";
    constexpr const char* kMaxOrderOpt = "--max-order=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFftwLib, std::strlen(kFftwLib)) == 0) {
#ifdef ORV_HAVE_FFTW
            bench::loadFftw("bench_fft", argv[i] + std::strlen(kFftwLib));
#else
            std::fprintf(stderr, "bench_fft: built without FFTW's header, --fftw-lib ignored\n");
#endif
        } else if (std::strncmp(argv[i], kMaxOrderOpt, std::strlen(kMaxOrderOpt)) == 0) {
            gMaxOrder = int(std::strtol(argv[i] + std::strlen(kMaxOrderOpt), nullptr, 10));
            if (gMaxOrder < kPatientMax || gMaxOrder > kMaxOrder) {
                std::fprintf(stderr, "bench_fft: --max-order takes an order from 20 to 26\n");
                return 2;
            }
        } else if (std::strncmp(argv[i], kOffset, std::strlen(kOffset)) == 0) {
            gOffset = std::strtol(argv[i] + std::strlen(kOffset), nullptr, 10);
            if (gOffset <= 0 || gOffset >= 64 || gOffset % 4 != 0) {
                std::fprintf(stderr, "bench_fft: --offset takes a multiple of 4 from 4 to 60\n");
                return 2;
            }
        } else {
            continue;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    flushSubnormals();
    const orv::Isa best = orv::detectedIsa();
    std::printf("orv kernels: %s; buffers on a 64-byte boundary, and %ld bytes past one (%s)\n",
                orv::isaName(best), gOffset, suffixOf(1) + 1);
    for (int pl = 0; pl < 2; ++pl) {
        const std::string orv = std::string("orv") + suffixOf(pl);
        regOne(orv + "/fwd",
               [best, pl](benchmark::State& s) { orvBench(s, FftForward, best, pl); });
        regOne(orv + "/inv",
               [best, pl](benchmark::State& s) { orvBench(s, FftInverse, best, pl); });
        regOne(orv + "/inv_noscale", [best, pl](benchmark::State& s) {
            orvBench(s, FftInverse | FftNoScaling, best, pl);
        });
    }
    for (orv::Isa isa : orv::builtIsas()) {
        if (!orv::isaRunnable(isa) || isa == best) continue;
        const std::string name = std::string("orv_") + orv::isaName(isa);
        regOne(name + "/fwd", [isa](benchmark::State& s) { orvBench(s, FftForward, isa, 0); });
        regOne(name + "/inv", [isa](benchmark::State& s) { orvBench(s, FftInverse, isa, 0); });
    }
#ifdef ORV_HAVE_FFTW
    std::printf("FFTW: %s\n", bench::gFftwApi.from);
    const char* levels[] = {"estimate", "measure", "patient"};
    for (int level = 0; level < 3; ++level) {
        // The estimated plans only on aligned buffers: they are a reference point, not a peer.
        for (int pl = 0; pl < (level == 0 ? 1 : 2); ++pl) {
            const std::string name = std::string("fftw_") + levels[level] + suffixOf(pl);
            regOne(name + "/fwd",
                   [level, pl](benchmark::State& s) { fftwBench(s, true, level, pl); });
            regOne(name + "/inv",
                   [level, pl](benchmark::State& s) { fftwBench(s, false, level, pl); });
        }
    }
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
