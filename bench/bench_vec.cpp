// Vector family: element operations, logarithm, Cartesian-polar conversions and resampling,
// each beside the same work done by VOLK (when found), plain loops and a memcpy of the same
// bytes. Every orv kernel runs dispatched and forced to the scalar version.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "frame/dispatch.hpp"
#include "frame/memory.hpp"
#include "orv.h"
#include "plain_loop.hpp"

#ifdef ORV_HAVE_VOLK
#include <volk/volk.h>
#endif

namespace {

// The sizes count elements: as floats, 1024 take 4 KiB and 65536 take 256 KiB; the complex runners
// touch more per element.
constexpr int kSmall = 1024;
constexpr int kLarge = 65536;

// Aligned, reused buffers; filled once per benchmark so the timed loop only runs the kernel.
struct Buf {
    // The length is in floats, not bytes, so a caller holding n complex values must ask for 2 * n.
    explicit Buf(std::size_t floats) : p(orv::allocAlignedFloats(floats)), n(floats) {}
    ~Buf() { orv::freeAligned(p); }
    // The destructor frees p, so a copy would free the same block twice.
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    float* p;
    std::size_t n;
};

// A fixed seed gives the same values on every call with the same length and range, so a kernel and
// its plain counterpart are timed on identical data.
void fillUniform(float* p, std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = d(rng);
}

// Forces an instruction set (an orv::Isa value) for one benchmark run; -1 leaves the
// dispatch alone.
struct IsaPick {
    explicit IsaPick(int64_t arg) {
        if (arg >= 0) orv::forceIsa(static_cast<orv::Isa>(arg));
    }
    // Goes back to the detected set, not to whatever was in force before, so these objects must
    // not be nested. It also runs after a -1 case, where the constructor changed nothing.
    ~IsaPick() { orv::forceIsa(orv::detectedIsa()); }
};

// Call it after the timed loop, when iterations() holds the final count. The total covers all
// iterations; the library divides it by the time to print a rate.
void setBytes(benchmark::State& st, int64_t bytesPerIter) {
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * bytesPerIter);
}

ORV_PLAIN void plainAbs(float* v, int n) {
    for (int i = 0; i < n; ++i)
        v[i] = std::fabs(v[i]);
}
// Clips from above only: with t = 0.5, 0.7 becomes 0.5 while -0.9 stays. A NaN compares false and
// is left as it is.
ORV_PLAIN void plainThresh(float* v, int n, float t) {
    for (int i = 0; i < n; ++i)
        v[i] = v[i] > t ? t : v[i];
}
ORV_PLAIN void plainSqrt(float* v, int n) {
    for (int i = 0; i < n; ++i)
        v[i] = std::sqrt(v[i]);
}
ORV_PLAIN void plainMpy(float* v, int n, float s) {
    for (int i = 0; i < n; ++i)
        v[i] = v[i] * s;
}
// The logarithm is taken in double and rounded to float once, on the store.
ORV_PLAIN void plainLn(const float* s, float* d, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<float>(std::log(static_cast<double>(s[i])));
}
// Works in double and writes the phase in radians, from -pi to pi; atan2 takes the imaginary part
// first.
ORV_PLAIN void plainCartToPolar(const ComplexFloat* s, float* m, float* p, int n) {
    for (int i = 0; i < n; ++i) {
        const double re = s[i].re, im = s[i].im;
        m[i] = static_cast<float>(std::hypot(re, im));
        p[i] = static_cast<float>(std::atan2(im, re));
    }
}
ORV_PLAIN void plainPolarToCart(const float* m, const float* p, ComplexFloat* d, int n) {
    for (int i = 0; i < n; ++i) {
        double s, c;
        ::sincos(static_cast<double>(p[i]), &s, &c);
        d[i].re = static_cast<float>(c * m[i]);
        d[i].im = static_cast<float>(s * m[i]);
    }
}
// Here n counts input samples, so d must hold 4 * n floats. Each sample lands on the first slot of
// its group: {5, 6} gives 5 0 0 0 6 0 0 0.
ORV_PLAIN void plainUp4(const float* s, float* d, int n) {
    for (int k = 0; k < n; ++k) {
        d[4 * k] = s[k];
        d[4 * k + 1] = d[4 * k + 2] = d[4 * k + 3] = 0.0f;
    }
}
// Here n counts output samples, unlike plainUp4; the last read is s[4 * (n - 1)].
ORV_PLAIN void plainDown4(const float* s, float* d, int n) {
    for (int m = 0; m < n; ++m)
        d[m] = s[4 * m];
}

// ---- bandwidth line ---------------------------------------------------------------------

void BM_memcpy(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    Buf a(n), b(n);
    fillUniform(a.p, n, -1, 1, 1);
    for (auto _ : st) {
        std::memcpy(b.p, a.p, sizeof(float) * n);
        // Makes the compiler treat the written buffer as observed, so it cannot drop the copy as
        // dead work.
        benchmark::ClobberMemory();
    }
    // Counts the copied bytes once, not once for the read and again for the write.
    setBytes(st, 4 * n);
}
// Four times the sizes: the bytes that down-sampling by 4 reads.
BENCHMARK(BM_memcpy)->Arg(kSmall)->Arg(kLarge)->Arg(4 * kSmall)->Arg(4 * kLarge);

// ---- element operations, in place -------------------------------------------------------

template <class Op>
void runInPlace(benchmark::State& st, Op op, float lo, float hi) {
    const int n = static_cast<int>(st.range(0));
    // Must stay a named local: it holds the forced set for the whole timed loop and its destructor
    // restores the detected one on return.
    IsaPick pick(st.range(1));
    Buf a(n);
    fillUniform(a.p, n, lo, hi, 2);
    for (auto _ : st) {
        // Each iteration works on the output of the one before, since the buffer is filled only
        // once. An operation used here must therefore give results that are valid as its next
        // input.
        op(a.p, n);
        benchmark::ClobberMemory();
    }
    setBytes(st, 4 * n);
}

// The dispatched kernels (-1), then each tier below the best one this CPU runs.
void isaArgs(benchmark::internal::Benchmark* b) {
    // Apply calls this while the benchmarks are being registered, before main starts, so the CPU
    // is queried then. The second argument of each pair is what the runners hand to IsaPick.
    for (int n : {kSmall, kLarge}) {
        b->Args({n, -1});
        for (orv::Isa isa : orv::builtIsas())
            if (orv::isaRunnable(isa) && isa != orv::detectedIsa())
                b->Args({n, static_cast<int>(isa)});
    }
}
// The plain and VOLK cases do not go through the orv dispatch, yet still need the -1 because the
// shared runners read range(1).
void sizeArgs(benchmark::internal::Benchmark* b) {
    for (int n : {kSmall, kLarge})
        b->Args({n, -1});
}

void BM_orvsbAbs1(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { orvsbAbs1(v, n); }, -1, 1);
}
void BM_orvsbThresh1(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { orvsbThresh1(v, n, 0.5f, ThreshGreaterThan); }, -1, 1);
}
// The range starts at 0 because a square root needs non-negative input; the results stay
// non-negative, so repeated passes remain valid.
void BM_orvsbSqrt1(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { orvsbSqrt1(v, n); }, 0, 4);
}
// Scaling by -1 keeps the data stable over any number of iterations.
void BM_orvsbMpy1(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { orvsbMpy1(-1.0f, v, n); }, -1, 1);
}
void BM_plainAbs(benchmark::State& st) {
    runInPlace(st, plainAbs, -1, 1);
}
void BM_plainThresh(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { plainThresh(v, n, 0.5f); }, -1, 1);
}
void BM_plainSqrt(benchmark::State& st) {
    runInPlace(st, plainSqrt, 0, 4);
}
void BM_plainMpy(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { plainMpy(v, n, -1.0f); }, -1, 1);
}
BENCHMARK(BM_orvsbAbs1)->Apply(isaArgs);
BENCHMARK(BM_plainAbs)->Apply(sizeArgs);
BENCHMARK(BM_orvsbThresh1)->Apply(isaArgs);
BENCHMARK(BM_plainThresh)->Apply(sizeArgs);
BENCHMARK(BM_orvsbSqrt1)->Apply(isaArgs);
BENCHMARK(BM_plainSqrt)->Apply(sizeArgs);
BENCHMARK(BM_orvsbMpy1)->Apply(isaArgs);
BENCHMARK(BM_plainMpy)->Apply(sizeArgs);

#ifdef ORV_HAVE_VOLK
void BM_volkMultiply(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { volk_32f_s32f_multiply_32f(v, v, -1.0f, n); }, -1, 1);
}
void BM_volkSqrt(benchmark::State& st) {
    runInPlace(
        st, [](float* v, int n) { volk_32f_sqrt_32f(v, v, n); }, 0, 4);
}
BENCHMARK(BM_volkMultiply)->Apply(sizeArgs);
BENCHMARK(BM_volkSqrt)->Apply(sizeArgs);
#endif

// ---- logarithm ------------------------------------------------------------------------

template <class Op>
void runLn(benchmark::State& st, Op op) {
    const int n = static_cast<int>(st.range(0));
    IsaPick pick(st.range(1));
    Buf a(n), b(n);
    // Strictly positive input keeps the logarithm finite, between about -6.9 and 6.9. Source and
    // destination are separate, so every iteration sees the same data.
    fillUniform(a.p, n, 1e-3f, 1e3f, 3);
    for (auto _ : st) {
        op(a.p, b.p, n);
        benchmark::ClobberMemory();
    }
    setBytes(st, 4 * n);
}
void BM_orvsbLn2(benchmark::State& st) {
    runLn(st, [](const float* s, float* d, int n) { orvsbLn2(s, d, n); });
}
void BM_plainLn(benchmark::State& st) {
    runLn(st, plainLn);
}
BENCHMARK(BM_orvsbLn2)->Apply(isaArgs);
BENCHMARK(BM_plainLn)->Apply(sizeArgs);
#ifdef ORV_HAVE_VOLK
// This is the base 2 logarithm, which differs from the natural one by a constant factor. VOLK
// takes the destination first, hence the swapped arguments.
void BM_volkLog2(benchmark::State& st) {
    runLn(st, [](const float* s, float* d, int n) { volk_32f_log2_32f(d, s, n); });
}
BENCHMARK(BM_volkLog2)->Apply(sizeArgs);
#endif

// ---- Cartesian-polar conversions ---------------------------------------------------------

template <class Op>
void runToPolar(benchmark::State& st, Op op) {
    const int n = static_cast<int>(st.range(0));
    IsaPick pick(st.range(1));
    Buf c(2 * n), m(n), p(n);
    fillUniform(c.p, 2 * n, -10, 10, 4);
    // Views the floats as re, im pairs, which relies on ComplexFloat being exactly two packed
    // floats.
    const auto* src = reinterpret_cast<const ComplexFloat*>(c.p);
    for (auto _ : st) {
        op(src, m.p, p.p, n);
        benchmark::ClobberMemory();
    }
    // Counts the complex side only, 8 bytes per element: 8192 for n = 1024. The magnitude and
    // phase arrays are left out, and runToCart counts the same way.
    setBytes(st, 8 * n);
}
void BM_orvcbCartToPolar(benchmark::State& st) {
    runToPolar(
        st, [](const ComplexFloat* s, float* m, float* p, int n) { orvcbCartToPolar(s, m, p, n); });
}
void BM_plainCartToPolar(benchmark::State& st) {
    runToPolar(st, plainCartToPolar);
}
BENCHMARK(BM_orvcbCartToPolar)->Apply(isaArgs);
BENCHMARK(BM_plainCartToPolar)->Apply(sizeArgs);

template <class Op>
void runToCart(benchmark::State& st, Op op) {
    const int n = static_cast<int>(st.range(0));
    IsaPick pick(st.range(1));
    Buf m(n), p(n), d(2 * n);
    fillUniform(m.p, n, 0, 10, 5);
    // Slightly wider than -pi to pi, so a few phases fall just outside the principal range.
    fillUniform(p.p, n, -3.2f, 3.2f, 6);
    auto* dst = reinterpret_cast<ComplexFloat*>(d.p);
    for (auto _ : st) {
        op(m.p, p.p, dst, n);
        benchmark::ClobberMemory();
    }
    setBytes(st, 8 * n);
}
void BM_orvcbPolarToCart(benchmark::State& st) {
    runToCart(st, [](const float* m, const float* p, ComplexFloat* d, int n) {
        orvcbPolarToCart(m, p, d, n);
    });
}
void BM_plainPolarToCart(benchmark::State& st) {
    runToCart(st, plainPolarToCart);
}
BENCHMARK(BM_orvcbPolarToCart)->Apply(isaArgs);
BENCHMARK(BM_plainPolarToCart)->Apply(sizeArgs);

#ifdef ORV_HAVE_VOLK
// VOLK has no one-call conversion: the pair magnitude + atan2, and for the way back cosine,
// sine, an interleave and a complex-by-real product.
void BM_volkMagnitudeAtan2(benchmark::State& st) {
    runToPolar(st, [](const ComplexFloat* s, float* m, float* p, int n) {
        const auto* c = reinterpret_cast<const lv_32fc_t*>(s);
        volk_32fc_magnitude_32f(m, c, n);
        // The factor 1.0f leaves the angle in radians.
        volk_32fc_s32f_atan2_32f(p, c, 1.0f, n);
    });
}
void BM_volkCosSinInterleave(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    // Scratch space for the cosines and sines, allocated outside the timed loop and captured by
    // reference.
    Buf c(n), s(n);
    runToCart(st, [&](const float* m, const float* p, ComplexFloat* d, int len) {
        auto* out = reinterpret_cast<lv_32fc_t*>(d);
        volk_32f_cos_32f(c.p, p, len);
        volk_32f_sin_32f(s.p, p, len);
        // Cosine goes first to become the real part. The product then scales both parts in place:
        // magnitude 2 at phase pi/2 goes from (0, 1) to (0, 2).
        volk_32f_x2_interleave_32fc(out, c.p, s.p, len);
        volk_32fc_32f_multiply_32fc(out, out, m, len);
    });
    (void)n;
}
BENCHMARK(BM_volkMagnitudeAtan2)->Apply(sizeArgs);
BENCHMARK(BM_volkCosSinInterleave)->Apply(sizeArgs);
#endif

// ---- resampling at factor 4; sizes count output samples ---------------------------------

template <class Op>
void runResample(benchmark::State& st, bool up, Op op) {
    const int n = static_cast<int>(st.range(0));
    IsaPick pick(st.range(1));
    // For n = 1024 outputs, up-sampling reads 256 samples and down-sampling reads 4096.
    const int srcLen = up ? n / 4 : n * 4;
    Buf s(srcLen), d(n);
    fillUniform(s.p, srcLen, -1, 1, 7);
    for (auto _ : st) {
        op(s.p, srcLen, d.p);
        benchmark::ClobberMemory();
    }
    setBytes(st, 4 * n);
}
void BM_orvsUpSample4(benchmark::State& st) {
    runResample(st, true, [](const float* s, int len, float* d) {
        // Both variables are created anew on each call, so every iteration starts at phase 1
        // whatever the previous call wrote back.
        int32_t out, phase = 1;
        orvsUpSample(s, len, d, &out, 4, &phase);
    });
}
void BM_orvsDownSample4(benchmark::State& st) {
    runResample(st, false, [](const float* s, int len, float* d) {
        int32_t out, phase = 1;
        orvsDownSample(s, len, d, &out, 4, &phase);
    });
}
void BM_plainUpSample4(benchmark::State& st) {
    runResample(st, true, [](const float* s, int len, float* d) { plainUp4(s, d, len); });
}
void BM_plainDownSample4(benchmark::State& st) {
    // The runner passes the source length while plainDown4 wants the output count, hence the
    // division: 4096 / 4 = 1024.
    runResample(st, false, [](const float* s, int len, float* d) { plainDown4(s, d, len / 4); });
}
BENCHMARK(BM_orvsUpSample4)->Apply(isaArgs);
BENCHMARK(BM_plainUpSample4)->Apply(sizeArgs);
BENCHMARK(BM_orvsDownSample4)->Apply(isaArgs);
BENCHMARK(BM_plainDownSample4)->Apply(sizeArgs);

}  // namespace

BENCHMARK_MAIN();
