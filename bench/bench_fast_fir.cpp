// Fast-convolution FIR: FastFirFilter beside the direct FirFilter and beside an overlap-save
// filter over FFTW (uniformly partitioned, r2c/c2r plans made with FFTW_MEASURE), every case
// filtering 4096-sample blocks of one continuous signal. The FFTW filter is timed at every
// partition length from 64 to 4096 and the table takes its fastest, so it meets orv at its
// own best choice; orv uses the partition its rule picks. Throughput counts input samples.
//
//   taskset -c 11 bench_fast_fir [--fftw-lib=/opt/fftw-native/lib/libfftw3f.so]
//       [--peer-product=orv] --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// --fftw-lib=PATH (before the benchmark's own options) loads that FFTW instead of the linked
// one, with RTLD_DEEPBIND so the library's calls to itself stay inside it.
// --sweep (no Google Benchmark options) times the direct filter and the fft method at every
// transform size on a grid of block lengths (1 to 16384) and tap counts (4 to 65536), and checks
// automatic's picks against them: the measurements behind the rule in orv_fast_fir.hpp.
#include <benchmark/benchmark.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "orv.hpp"
#include "orv_fast_fir.hpp"
#include "ratio_reporter.hpp"

#ifdef ORV_HAVE_FFTW
#include "fftw_api.hpp"
#endif

namespace {

constexpr std::size_t kBlock = 4096;
const std::size_t kTaps[] = {32, 48, 64, 128, 256, 512, 1024, 2048, 4096, 65536};

std::vector<float> randomVec(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

// One 4096-sample block per iteration, cut into blocks of `cut` samples.
template <class Filter>
void runBlocks(benchmark::State& state, Filter& f, std::size_t cut = kBlock) {
    const std::vector<float> x = randomVec(kBlock, 2);
    std::vector<float> y(kBlock);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kBlock; at += cut)
            f.process(orv::Span<const float>(x.data() + at, cut),
                      orv::Span<float>(y.data() + at, cut));
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void directCase(benchmark::State& state, std::size_t taps, std::size_t cut = kBlock) {
    orv::FirFilter f(randomVec(taps, 1));
    runBlocks(state, f, cut);
}

void fastCase(benchmark::State& state, std::size_t taps, orv::FirMethod method, std::size_t block,
              std::size_t fftSize, std::size_t cut = kBlock) {
    orv::FastFirFilter f(randomVec(taps, 1), method, block, fftSize);
    state.SetLabel("N " + std::to_string(f.fft_size()) + ", partition " +
                   std::to_string(f.partition_size()));
    runBlocks(state, f, cut);
}

#ifdef ORV_HAVE_FFTW
// 64-byte aligned floats, as FFTW's planner likes them.
struct Floats {
    explicit Floats(std::size_t n)
        : p(static_cast<float*>(std::aligned_alloc(64, (n * sizeof(float) + 63) / 64 * 64))) {
        std::memset(p, 0, n * sizeof(float));
    }
    ~Floats() { std::free(p); }
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
    float* p;
};

// The FFTW filter's plain product: acc (=, or += when Add) x times h over the bins: acc and x in
// CCS pairs, h split (real parts, then imaginary parts). acc never aliases x or h. The vector loop
// computes each bin with the scalar loop's operations in the same order.
template <bool Add>
void plainProduct(float* acc, const float* x, const float* h, std::size_t bins) noexcept {
    const float* hr = h;
    const float* hi = h + bins;
    std::size_t b = 0;
#if defined(__SSE2__)
    for (; b + 4 <= bins; b += 4) {
        const __m128 x0 = _mm_loadu_ps(x + 2 * b);
        const __m128 x1 = _mm_loadu_ps(x + 2 * b + 4);
        const __m128 xr = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 xi = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 vr = _mm_loadu_ps(hr + b);
        const __m128 vi = _mm_loadu_ps(hi + b);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(xr, vr), _mm_mul_ps(xi, vi));
        const __m128 im = _mm_add_ps(_mm_mul_ps(xr, vi), _mm_mul_ps(xi, vr));
        __m128 lo = _mm_unpacklo_ps(re, im);
        __m128 up = _mm_unpackhi_ps(re, im);
        if (Add) {
            lo = _mm_add_ps(_mm_loadu_ps(acc + 2 * b), lo);
            up = _mm_add_ps(_mm_loadu_ps(acc + 2 * b + 4), up);
        }
        _mm_storeu_ps(acc + 2 * b, lo);
        _mm_storeu_ps(acc + 2 * b + 4, up);
    }
#endif
    for (; b < bins; ++b) {
        const float re = x[2 * b] * hr[b] - x[2 * b + 1] * hi[b];
        const float im = x[2 * b] * hi[b] + x[2 * b + 1] * hr[b];
        acc[2 * b] = Add ? acc[2 * b] + re : re;
        acc[2 * b + 1] = Add ? acc[2 * b + 1] + im : im;
    }
}

// --peer-product=orv: the FFTW filter sums its products with orv's own kernel (the widest this
// CPU runs), so that only the transforms and the work around them differ. By default it has a
// plain product, one pass over the sum per partition with 128-bit vectors.
bool gPeerFused = false;

// Uniformly partitioned overlap-save over FFTW, for blocks that are whole multiples of the
// partition length S: K = ceil(T / S) partition spectra, a ring of the last K input spectra,
// one 2S-point r2c and one c2r per S samples.
class FftwPartitioned {
  public:
    FftwPartitioned(const std::vector<float>& taps, std::size_t s)
        : s_(s),
          k_((taps.size() + s - 1) / s),
          stride_((s + 1 + 7) / 8 * 8 * 2),
          time_(2 * s),
          out_(2 * s + 2),
          acc_(stride_),
          spectra_(stride_ * k_),
          taps_(stride_ * k_),
          split_(2 * (s + 1) * k_),
          splitTaps_(2 * (s + 1) * k_) {
        const int n = int(2 * s);
        auto* accC = reinterpret_cast<fftwf_complex*>(acc_.p);
        r2c_ = bench::gFftwApi.planR2c(n, time_.p, reinterpret_cast<fftwf_complex*>(spectra_.p),
                                       FFTW_MEASURE);
        c2r_ = bench::gFftwApi.planC2r(n, accC, out_.p, FFTW_MEASURE);
        const float scale = 1.0f / float(n);
        for (std::size_t p = 0; p < k_; ++p) {
            std::fill(time_.p, time_.p + 2 * s, 0.0f);
            for (std::size_t i = 0; i < s && p * s + i < taps.size(); ++i)
                time_.p[i] = taps[p * s + i] * scale;
            // Split into real parts, then imaginary parts, as the product takes them.
            bench::gFftwApi.executeR2c(r2c_, time_.p, reinterpret_cast<fftwf_complex*>(spectra_.p));
            float* h = taps_.p + p * stride_;
            float* hs = splitTaps_.p + p * 2 * (s + 1);
            for (std::size_t b = 0; b <= s; ++b) {
                h[b] = hs[b] = spectra_.p[2 * b];
                h[s + 1 + b] = hs[s + 1 + b] = spectra_.p[2 * b + 1];
            }
        }
        std::fill(time_.p, time_.p + 2 * s, 0.0f);
        std::fill(spectra_.p, spectra_.p + stride_ * k_, 0.0f);
    }
    ~FftwPartitioned() {
        bench::gFftwApi.destroy(r2c_);
        bench::gFftwApi.destroy(c2r_);
    }
    FftwPartitioned(const FftwPartitioned&) = delete;
    FftwPartitioned& operator=(const FftwPartitioned&) = delete;

    void process(orv::Span<const float> in, orv::Span<float> out) {
        for (std::size_t at = 0; at < in.size(); at += s_) {
            std::memcpy(time_.p, time_.p + s_, s_ * sizeof(float));
            std::memcpy(time_.p + s_, in.data() + at, s_ * sizeof(float));
            newest_ = newest_ + 1 == k_ ? 0 : newest_ + 1;
            bench::gFftwApi.executeR2c(
                r2c_, time_.p, reinterpret_cast<fftwf_complex*>(spectra_.p + newest_ * stride_));
            const std::size_t bins = s_ + 1;
            if (gPeerFused) {
                // orv's own product: the newest spectrum split into the ring it walks.
                const float* w = spectra_.p + newest_ * stride_;
                float* re = split_.p + newest_ * 2 * bins;
                for (std::size_t b = 0; b < bins; ++b) {
                    re[b] = w[2 * b];
                    re[bins + b] = w[2 * b + 1];
                }
                orv::detail::sumProducts(orv::detail::widestProductKernel(),
                                         {acc_.p, split_.p, k_, newest_, splitTaps_.p, k_, bins});
                bench::gFftwApi.execute(c2r_);
                std::memcpy(out.data() + at, out_.p + s_, s_ * sizeof(float));
                continue;
            }
            // A plain product: one pass over the sum per partition, four bins at a time.
            for (std::size_t p = 0; p < k_; ++p) {
                const float* x = spectra_.p + ((newest_ + k_ - p) % k_) * stride_;
                const float* h = taps_.p + p * stride_;
                if (p == 0) {
                    plainProduct<false>(acc_.p, x, h, bins);
                } else {
                    plainProduct<true>(acc_.p, x, h, bins);
                }
            }
            bench::gFftwApi.execute(c2r_);
            std::memcpy(out.data() + at, out_.p + s_, s_ * sizeof(float));
        }
    }

  private:
    std::size_t s_, k_, stride_;
    std::size_t newest_ = 0;
    Floats time_, out_, acc_, spectra_, taps_, split_, splitTaps_;
    fftwf_plan r2c_, c2r_;
};

void fftwCase(benchmark::State& state, std::size_t taps, std::size_t s) {
    FftwPartitioned f(randomVec(taps, 1), s);
    runBlocks(state, f);
}
#endif

// Names the report pairs: the workload fast_fir/T<taps>, orv's FastFirFilter as "orv", the
// direct filter as "orv direct", the FFTW filter as "FFTW ols".
std::string name(const char* family, std::size_t taps) {
    return std::string(family) + "/fast_fir/T" + std::to_string(taps);
}

constexpr std::size_t kPeerPartitions[] = {64, 128, 256, 512, 1024, 2048, 4096};

#ifdef ORV_HAVE_FFTW
// The FFTW filter's fastest partition for t taps, timed here (the best of three runs of a few
// milliseconds each), so that it meets orv at its own best choice.
std::size_t bestPeerPartition(std::size_t t) {
    const std::vector<float> h = randomVec(t, 1), x = randomVec(kBlock, 2);
    std::vector<float> y(kBlock);
    double best = 0.0;
    std::size_t bestS = kPeerPartitions[0];
    for (std::size_t p : kPeerPartitions) {
        if (p > 2 * t && p != kPeerPartitions[0]) continue;
        FftwPartitioned f(h, p);
        double fastest = 0.0;
        for (int rep = 0; rep < 3; ++rep) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t blocks = 0;
            double ns = 0.0;
            do {
                f.process(x, y);
                ++blocks;
                ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                              start)
                         .count();
            } while (ns < 3e6);
            const double per = ns / double(blocks);
            if (fastest == 0.0 || per < fastest) fastest = per;
        }
        if (best == 0.0 || fastest < best) {
            best = fastest;
            bestS = p;
        }
    }
    return bestS;
}
#endif

void registerMain() {
    // Contenders of one tap count run back to back, so a change in the machine's load between
    // tap counts does not skew their ratios.
    for (std::size_t t : kTaps) {
        benchmark::RegisterBenchmark(name("orv_direct", t).c_str(), [t](benchmark::State& s) {
            directCase(s, t);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(name("orv", t).c_str(), [t](benchmark::State& s) {
            fastCase(s, t, orv::FirMethod::fft, kBlock, 0);
        })->Unit(benchmark::kMicrosecond);
#ifdef ORV_HAVE_FFTW
        const std::size_t p = bestPeerPartition(t);
        benchmark::RegisterBenchmark(name("fftw_ols", t).c_str(), [t, p](benchmark::State& s) {
            s.SetLabel("partition " + std::to_string(p));
            fftwCase(s, t, p);
        })->Unit(benchmark::kMicrosecond);
#endif
    }
}

// --sweep: the grid behind the rule in orv_fast_fir.hpp. For every block length and tap count,
// the direct filter and the fft method at every transform size it can use, each timed on a
// stream of blocks of that length (time per input sample, the median of interleaved rounds), and
// the method automatic picks, priced from those same timings.
constexpr std::size_t kGridBlocks[] = {1, 16, 64, 256, 1024, 4096, 16384};
constexpr std::size_t kGridTaps[] = {4,  8,   16,  24,  32,   40,   48,    64,
                                     96, 128, 256, 512, 1024, 4096, 16384, 65536};
constexpr int kGridMaxOrder = 15;
constexpr int kGridRounds = 3;

// Nanoseconds per input sample of f on blocks of `block` samples of a continuous signal, after a
// short warm-up, over about `ms` milliseconds.
template <class Filter>
double nsPerSample(Filter& f, std::size_t block, const std::vector<float>& x, double ms) {
    std::vector<float> y(block);
    std::size_t at = 0;
    auto next = [&] {
        f.process(orv::Span<const float>(x.data() + at, block), orv::Span<float>(y.data(), block));
        at = at + 2 * block > x.size() ? 0 : at + block;
    };
    using clock = std::chrono::steady_clock;
    for (auto start = clock::now(); clock::now() - start < std::chrono::milliseconds(2);)
        next();
    std::size_t samples = 0;
    const auto start = clock::now();
    double ns = 0.0;
    do {
        next();
        samples += block;
        ns = std::chrono::duration<double, std::nano>(clock::now() - start).count();
    } while (ns < ms * 1e6 || samples < 2 * block);
    benchmark::DoNotOptimize(y.data());
    return ns / double(samples);
}

int log2Of(std::size_t n) {
    int k = 0;
    while ((std::size_t{1} << k) < n)
        ++k;
    return k;
}

// Whether the fft method on n points takes blocks of b samples with t taps through the direct
// filter (then it is timed as direct, not again as fft).
bool runsDirect(std::size_t t, std::size_t n, std::size_t b) {
    return t <= n / 2 && orv::detail::singleCallIsDirect(t, log2Of(n), b);
}

// The transform sizes the fft method is timed at for t taps on blocks of b samples: every size
// from 4 to 2^15 that uses its transforms and that the model does not put at more than eight
// times the cheapest choice (a bound on the sweep's time, far outside the model's error).
std::vector<std::size_t> gridSizes(std::size_t t, std::size_t b) {
    namespace d = orv::detail;
    double best = d::directCost(t, b);
    for (int k = 2; k <= kGridMaxOrder; ++k)
        best = std::min(best, d::fftCost(t, k, b));
    std::vector<std::size_t> sizes;
    for (int k = 2; k <= kGridMaxOrder; ++k) {
        const std::size_t n = std::size_t{1} << k;
        if (!runsDirect(t, n, b) && d::fftCost(t, k, b) <= 8 * best) sizes.push_back(n);
    }
    return sizes;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runSweep() {
    const std::vector<float> x = randomVec(1 << 17, 2);
    struct Case {
        std::size_t b, t, n;  // n == 0: direct
        std::vector<double> ns;
    };
    std::vector<Case> cases;
    for (std::size_t b : kGridBlocks)
        for (std::size_t t : kGridTaps) {
            cases.push_back({b, t, 0, {}});
            for (std::size_t n : gridSizes(t, b))
                cases.push_back({b, t, n, {}});
        }
    std::fprintf(stderr, "sweep: %zu cases x %d rounds\n", cases.size(), kGridRounds);
    for (int round = 0; round < kGridRounds; ++round)
        for (Case& c : cases) {
            const std::vector<float> h = randomVec(c.t, 1);
            if (c.n == 0) {
                orv::FirFilter f(h);
                c.ns.push_back(nsPerSample(f, c.b, x, 6));
            } else {
                orv::FastFirFilter f(h, orv::FirMethod::fft, c.b, c.n);
                c.ns.push_back(nsPerSample(f, c.b, x, 6));
            }
        }
    // The transform pair the fft method runs per chunk or cell: a forward real transform and an
    // unscaled inverse, timed alone.
    for (int k = 2; k <= 16; ++k) {
        std::vector<float> w(std::size_t{1} << k, 0.0f);
        w.resize(w.size() + 2);
        ::orvsRealFft(nullptr, k, FftTablesOnly);
        ::orvsCcsFft(nullptr, k, FftTablesOnly);
        std::vector<double> ns;
        for (int round = 0; round < 5; ++round) {
            using clock = std::chrono::steady_clock;
            std::size_t pairs = 0;
            const auto start = clock::now();
            double t = 0.0;
            do {
                ::orvsRealFft(w.data(), k, FftForward);
                ::orvsCcsFft(w.data(), k, FftInverse | FftNoScaling);
                ++pairs;
                t = std::chrono::duration<double, std::nano>(clock::now() - start).count();
            } while (t < 2e6);
            ns.push_back(t / double(pairs));
        }
        std::printf("pair %d %.1f\n", k, median(ns));
    }
    // Machine-readable rows for fitting: block, taps, N (0: direct), ns per sample.
    for (const Case& c : cases)
        std::printf("grid %zu %zu %zu %.4f\n", c.b, c.t, c.n, median(c.ns));
    std::printf(
        "\nns per sample: direct, the fastest fft size, and automatic's pick priced "
        "from the same timings (auto/best: its time over the faster method's)\n");
    std::printf("%6s %6s %9s %9s %7s %8s %9s\n", "block", "taps", "direct", "best fft", "N",
                "auto N", "auto/best");
    double worst = 0.0;
    for (std::size_t i = 0; i < cases.size();) {
        const std::size_t b = cases[i].b, t = cases[i].t;
        const double direct = median(cases[i].ns);
        double fft = 0.0;
        std::size_t bestN = 0;
        std::size_t j = i + 1;
        for (; j < cases.size() && cases[j].b == b && cases[j].t == t; ++j) {
            const double v = median(cases[j].ns);
            if (fft == 0.0 || v < fft) {
                fft = v;
                bestN = cases[j].n;
            }
        }
        orv::FastFirFilter a(randomVec(t, 1), orv::FirMethod::automatic, b);
        double picked = direct;
        if (a.method() == orv::FirMethod::fft) {
            picked = 0.0;
            for (std::size_t k = i + 1; k < j; ++k)
                if (cases[k].n == a.fft_size()) picked = median(cases[k].ns);
        }
        const double best = fft > 0.0 ? std::min(direct, fft) : direct;
        const double r = picked > 0.0 ? picked / best : 0.0;
        worst = std::max(worst, r);
        std::printf("%6zu %6zu %9.3f %9.3f %7zu %8zu %9.2f%s\n", b, t, direct, fft, bestN,
                    a.fft_size(), r, picked == 0.0 ? " (auto's N not timed)" : "");
        i = j;
    }
    std::printf("worst auto/best: %.2f\n", worst);
    return 0;
}

double ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : 0.0;
}

void printMain(const RatioReporter& rep) {
    std::printf(
        "\nFast convolution, 4096-sample blocks (us per block; ratios: time over "
        "FastFirFilter's)\n%8s %12s %12s %12s %14s %14s\n",
        "taps", "direct", "fast", "fftw_ols", "direct/fast", "fftw_ols/fast");
    for (std::size_t t : kTaps) {
        const double d = rep.get(name("orv_direct", t));
        const double f = rep.get(name("orv", t));
        const double p = rep.get(name("fftw_ols", t));
        std::printf("%8zu %12.1f %12.1f %12.1f %14.2f %14.2f\n", t, d / 1e3, f / 1e3, p / 1e3,
                    ratio(d, f), ratio(p, f));
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kFftwLib = "--fftw-lib=";
    bool sweep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFftwLib, std::strlen(kFftwLib)) == 0) {
#ifdef ORV_HAVE_FFTW
            bench::loadFftw("bench_fast_fir", argv[i] + std::strlen(kFftwLib));
#else
            std::fprintf(stderr,
                         "bench_fast_fir: built without FFTW's header, --fftw-lib "
                         "ignored\n");
#endif
        } else if (std::strcmp(argv[i], "--peer-product=orv") == 0) {
#ifdef ORV_HAVE_FFTW
            gPeerFused = true;
#endif
        } else if (std::strcmp(argv[i], "--sweep") == 0) {
            sweep = true;
        } else {
            continue;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
#ifdef ORV_HAVE_FFTW
    std::printf("FFTW: %s; the FFTW filter's product: %s\n", bench::gFftwApi.from,
                gPeerFused ? "orv's" : "plain, 128-bit");
#endif
    if (sweep) return runSweep();
    registerMain();
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printMain(rep);
    benchmark::Shutdown();
    return 0;
}
