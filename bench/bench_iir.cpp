// IIR filtering throughput on blocks of 4096 samples: orv (dispatched, and each kernel version),
// a plain double-precision transposed direct form II loop, and liquid-dsp where it was found.
//
// Every filter of a case has the same coefficients: cascades of biquads with poles at radius
// 0.9, and direct forms whose polynomials are the products of those sections. items_per_second
// counts samples (complex samples for the complex cases).
//
// The decaying-tail cases restore, before every block, a delay line taken from the response to
// an impulse through a high-Q section after it has decayed into the single-precision subnormal
// range, and filter zeros; the "normal" twin restores one taken while the values were still
// normal. Their ratio is the cost of subnormal operands and results.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/dispatch.hpp"
#include "iir/iir.hpp"
#include "orv.h"
#include "plain_loop.hpp"

#ifdef ORV_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

constexpr int kBlock = 4096;

struct Design {
    std::vector<float> sos;     // 6 per section: b0 b1 b2 a0 a1 a2
    std::vector<float> direct;  // b0..bN, a0..aN
    int sections = 0;
    int order = 0;
};

std::vector<double> polyMul(const std::vector<double>& p, const std::vector<double>& q) {
    std::vector<double> r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

Design design(int sections, double radius = 0.9, double angle0 = 0.3) {
    Design d;
    d.sections = sections;
    d.order = 2 * sections;
    std::vector<double> b{1.0}, a{1.0};
    for (int i = 0; i < sections; ++i) {
        const double th = angle0 + 0.25 * i;
        const double sb[3] = {0.5, 0.5 * -2.0 * 0.95 * std::cos(th + 0.4), 0.5 * 0.95 * 0.95};
        const double sa[3] = {1.0, -2.0 * radius * std::cos(th), radius * radius};
        for (double v : sb)
            d.sos.push_back(static_cast<float>(v));
        for (double v : sa)
            d.sos.push_back(static_cast<float>(v));
        b = polyMul(b, {d.sos[6 * i], d.sos[6 * i + 1], d.sos[6 * i + 2]});
        a = polyMul(a, {d.sos[6 * i + 3], d.sos[6 * i + 4], d.sos[6 * i + 5]});
    }
    for (double v : b)
        d.direct.push_back(static_cast<float>(v));
    for (double v : a)
        d.direct.push_back(static_cast<float>(v));
    return d;
}

std::vector<float> noise(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

// ---- the plain loop --------------------------------------------------------------------------

// Normalised double coefficients and double state, one serial chain per sample: what a direct
// transcription of the transposed direct form II gives.
struct PlainFilter {
    std::vector<double> b, a;  // direct form, a[0] = 1
    std::vector<double> sb;    // per section: b0 b1 b2 a1 a2
    std::vector<double> s;     // state, two doubles per channel and per delay element
    int order = 0;
    bool biquad = false;
};

PlainFilter plainDirect(const Design& d, int channels) {
    PlainFilter p;
    p.order = d.order;
    const double a0 = d.direct[d.order + 1];
    for (int k = 0; k <= d.order; ++k)
        p.b.push_back(d.direct[k] / a0);
    for (int k = 0; k <= d.order; ++k)
        p.a.push_back(d.direct[d.order + 1 + k] / a0);
    p.s.assign(channels * d.order, 0.0);
    return p;
}

PlainFilter plainBiquad(const Design& d, int channels) {
    PlainFilter p;
    p.biquad = true;
    p.order = d.order;
    for (int i = 0; i < d.sections; ++i) {
        const float* c = &d.sos[6 * i];
        const double a0 = c[3];
        for (double v : {c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0})
            p.sb.push_back(v);
    }
    p.s.assign(channels * d.order, 0.0);
    return p;
}

// C channels (1 real, 2 complex) advance together, so a complex signal gives the loop two
// independent chains per sample. State: element k of channel c at s[C * k + c].
template <int C>
ORV_PLAIN void plainLoop(PlainFilter& f, const float* in, float* out, int n) {
    double* s = f.s.data();
    if (f.biquad) {
        const int m = f.order / 2;
        for (int i = 0; i < n; ++i) {
            double x[C];
            for (int c = 0; c < C; ++c)
                x[c] = in[i * C + c];
            for (int q = 0; q < m; ++q) {
                const double* k = &f.sb[5 * q];
                for (int c = 0; c < C; ++c) {
                    double* sq = s + C * 2 * q + c;
                    const double y = k[0] * x[c] + sq[0];
                    sq[0] = k[1] * x[c] - k[3] * y + sq[C];
                    sq[C] = k[2] * x[c] - k[4] * y;
                    x[c] = y;
                }
            }
            for (int c = 0; c < C; ++c)
                out[i * C + c] = static_cast<float>(x[c]);
        }
    } else {
        const int N = f.order;
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < C; ++c) {
                const double x = in[i * C + c];
                const double y = f.b[0] * x + s[c];
                for (int k = 1; k < N; ++k)
                    s[C * (k - 1) + c] = f.b[k] * x - f.a[k] * y + s[C * k + c];
                s[C * (N - 1) + c] = f.b[N] * x - f.a[N] * y;
                out[i * C + c] = static_cast<float>(y);
            }
        }
    }
}

void plainRun(PlainFilter& f, const float* in, float* out, int n, int channels) {
    if (channels == 2)
        plainLoop<2>(f, in, out, n);
    else
        plainLoop<1>(f, in, out, n);
}

// ---- orv -------------------------------------------------------------------------------------

struct OrvFilter {
    std::vector<float> taps;
    IirlTapState tap{};
    std::vector<float> dly;
    IirlDlyState ds{};
    bool complex = false;

    OrvFilter(const Design& d, bool biquad, bool isComplex) : complex(isComplex) {
        taps = biquad ? d.sos : d.direct;
        if (biquad)
            orvsIirlInitBq(IirTypeArray, taps.data(), d.sections, &tap);
        else
            orvsIirlInit(IirTypeArray, taps.data(), d.order, &tap);
        dly.assign(2 * tap.order + 2, 0.0f);
        if (complex)
            orv::orvcIirlInitDlyl(&tap, reinterpret_cast<ComplexFloat*>(dly.data()), &ds);
        else
            orvsIirlInitDlyl(&tap, dly.data(), &ds);
    }
    void run(const float* in, float* out, int n) {
        if (complex)
            orv::orvcsbIirl(&tap, &ds, reinterpret_cast<const ComplexFloat*>(in),
                            reinterpret_cast<ComplexFloat*>(out), n);
        else
            orvsbIirl(&tap, &ds, in, out, n);
    }
};

// Forces a kernel version for one benchmark; -1 leaves the dispatcher's choice.
struct IsaChoice {
    explicit IsaChoice(int isa) {
        if (isa >= 0) orv::forceIsa(static_cast<orv::Isa>(isa));
    }
    ~IsaChoice() { orv::forceIsa(orv::detectedIsa()); }
};

void finish(benchmark::State& state, int n) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void benchOrv(benchmark::State& state, Design d, bool biquad, bool complex, int isa) {
    IsaChoice choice(isa);
    OrvFilter f(d, biquad, complex);
    const int ch = complex ? 2 : 1;
    std::vector<float> in = noise(ch * kBlock), out(ch * kBlock);
    for (auto _ : state) {
        f.run(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, kBlock);
}

void benchPlain(benchmark::State& state, Design d, bool biquad, bool complex) {
    const int ch = complex ? 2 : 1;
    PlainFilter f = biquad ? plainBiquad(d, ch) : plainDirect(d, ch);
    std::vector<float> in = noise(ch * kBlock), out(ch * kBlock);
    for (auto _ : state) {
        plainRun(f, in.data(), out.data(), kBlock, ch);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, kBlock);
}

#ifdef ORV_HAVE_LIQUID
// liquid-dsp takes numerators and denominators apart: [sections x 3] each for the
// second-order-section form, or the two polynomials of the direct form.
void liquidCoefs(const Design& d, bool sos, std::vector<float>& b, std::vector<float>& a) {
    if (sos) {
        for (int i = 0; i < d.sections; ++i) {
            b.insert(b.end(), d.sos.begin() + 6 * i, d.sos.begin() + 6 * i + 3);
            a.insert(a.end(), d.sos.begin() + 6 * i + 3, d.sos.begin() + 6 * i + 6);
        }
    } else {
        b.assign(d.direct.begin(), d.direct.begin() + d.order + 1);
        a.assign(d.direct.begin() + d.order + 1, d.direct.end());
    }
}

void benchLiquidReal(benchmark::State& state, Design d, bool sos) {
    std::vector<float> b, a;
    liquidCoefs(d, sos, b, a);
    iirfilt_rrrf q = sos ? iirfilt_rrrf_create_sos(b.data(), a.data(), d.sections)
                         : iirfilt_rrrf_create(b.data(), b.size(), a.data(), a.size());
    std::vector<float> in = noise(kBlock), out(kBlock);
    for (auto _ : state) {
        iirfilt_rrrf_execute_block(q, in.data(), kBlock, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    iirfilt_rrrf_destroy(q);
    finish(state, kBlock);
}

void benchLiquidComplex(benchmark::State& state, Design d, bool sos) {
    std::vector<float> b, a;
    liquidCoefs(d, sos, b, a);
    iirfilt_crcf q = sos ? iirfilt_crcf_create_sos(b.data(), a.data(), d.sections)
                         : iirfilt_crcf_create(b.data(), b.size(), a.data(), a.size());
    std::vector<float> raw = noise(2 * kBlock);
    std::vector<liquid_float_complex> in(kBlock), out(kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[i] = liquid_float_complex(raw[2 * i], raw[2 * i + 1]);
    for (auto _ : state) {
        iirfilt_crcf_execute_block(q, in.data(), kBlock, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    iirfilt_crcf_destroy(q);
    finish(state, kBlock);
}
#endif

// ---- decaying tail ---------------------------------------------------------------------------

// A delay line of the high-Q section, taken from the impulse response once its largest value
// has fallen below the given level.
std::vector<float> tailState(const Design& d, bool complex, float level) {
    OrvFilter f(d, true, complex);
    const int ch = complex ? 2 : 1;
    std::vector<float> x(ch * 2, 0.0f), y(ch * 2);
    x[0] = 1.0f;
    if (complex) x[1] = -1.0f;
    f.run(x.data(), y.data(), 2);
    x.assign(ch * 2, 0.0f);
    for (;;) {
        f.run(x.data(), y.data(), 2);
        float m = 0.0f;
        for (int k = 0; k < ch * 2; ++k)
            m = std::max(m, std::fabs(f.dly[k]));
        if (m < level) break;
    }
    return std::vector<float>(f.dly.begin(), f.dly.begin() + ch * 2);
}

Design tailDesign() {
    return design(1, 0.9995, 0.05);
}

void benchTail(benchmark::State& state, bool complex, bool subnormal, int isa) {
    IsaChoice choice(isa);
    const Design d = tailDesign();
    const std::vector<float> start = tailState(d, complex, subnormal ? 1e-39f : 1e-3f);
    OrvFilter f(d, true, complex);
    const int ch = complex ? 2 : 1;
    std::vector<float> in(ch * kBlock, 0.0f), out(ch * kBlock);
    for (auto _ : state) {
        std::memcpy(f.dly.data(), start.data(), start.size() * sizeof(float));
        f.run(in.data(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, kBlock);
}

void benchTailPlain(benchmark::State& state, bool subnormal) {
    const Design d = tailDesign();
    const std::vector<float> start = tailState(d, false, subnormal ? 1e-39f : 1e-3f);
    PlainFilter f = plainBiquad(d, 1);
    std::vector<float> in(kBlock, 0.0f), out(kBlock);
    for (auto _ : state) {
        // The plain loop keeps transposed-form sums; start it from comparable magnitudes.
        f.s[0] = start[0];
        f.s[1] = start[1];
        plainRun(f, in.data(), out.data(), kBlock, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, kBlock);
}

void registerAll() {
    struct Case {
        const char* name;
        int count;
        bool biquad;
    };
    const Case cases[] = {
        {"bq1", 1, true}, {"bq4", 4, true}, {"bq8", 8, true}, {"df2", 1, false}, {"df8", 4, false}};
    for (bool complex : {false, true}) {
        for (const Case& c : cases) {
            const Design d = design(c.count);
            const std::string base = std::string(complex ? "cplx/" : "real/") + c.name + "/";
            benchmark::RegisterBenchmark((base + "orv").c_str(), benchOrv, d, c.biquad, complex,
                                         -1);
            for (orv::Isa isa : orv::builtIsas()) {
                if (!orv::isaRunnable(isa) || isa == orv::detectedIsa()) continue;
                benchmark::RegisterBenchmark((base + "orv_" + orv::isaName(isa)).c_str(), benchOrv,
                                             d, c.biquad, complex, static_cast<int>(isa));
            }
            benchmark::RegisterBenchmark((base + "plain").c_str(), benchPlain, d, c.biquad,
                                         complex);
#ifdef ORV_HAVE_LIQUID
            if (complex) {
                benchmark::RegisterBenchmark(
                    (base + (c.biquad ? "liquid_crcf_sos" : "liquid_crcf")).c_str(),
                    benchLiquidComplex, d, c.biquad);
            } else {
                benchmark::RegisterBenchmark(
                    (base + (c.biquad ? "liquid_rrrf_sos" : "liquid_rrrf")).c_str(),
                    benchLiquidReal, d, c.biquad);
            }
#endif
        }
    }
    for (bool complex : {false, true}) {
        for (bool sub : {false, true}) {
            const std::string base = std::string(complex ? "cplx/tail_" : "real/tail_") +
                                     (sub ? "subnormal/" : "normal/");
            benchmark::RegisterBenchmark((base + "orv").c_str(), benchTail, complex, sub, -1);
            benchmark::RegisterBenchmark((base + "orv_scalar").c_str(), benchTail, complex, sub,
                                         static_cast<int>(orv::Isa::Scalar));
            if (!complex)
                benchmark::RegisterBenchmark((base + "plain").c_str(), benchTailPlain, sub);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("orv IIR kernels: %s\n", orv::isaName(orv::activeIsa()));
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
