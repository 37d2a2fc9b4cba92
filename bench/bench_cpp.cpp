// The C++ interface against the plain C calls it wraps: every family at the sizes of the other
// benchmarks (FIR and IIR in blocks of 4096 samples, the real FFT at 2^6 to 2^20 points, the
// vector functions and the resamplers at 1024, 4096 and 65536 samples). The two sides of a case
// run back to back; the table at the end gives the C++ time over the C time (1.00 = no cost).
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orv.h"
#include "orv.hpp"
#include "ratio_reporter.hpp"

namespace {

// Both decimation factors used below, 1 and 4, divide this evenly, so kBlock / down loses no
// samples.
constexpr int kBlock = 4096;

// The generator is seeded afresh on each call, so equal arguments give equal data. The two sides
// of a case rely on this: each calls noise with the same seed and so works on the same samples
// without sharing a buffer. Values lie in [lo, hi).
std::vector<float> noise(std::size_t n, unsigned seed, float lo = -1.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

// Draws 2n floats and takes them in consecutive pairs, so z[0] is (v[0], v[1]) and z[1] is (v[2],
// v[3]).
std::vector<std::complex<float>> cnoise(std::size_t n, unsigned seed) {
    const std::vector<float> v = noise(2 * n, seed);
    std::vector<std::complex<float>> z(n);
    for (std::size_t i = 0; i < n; ++i)
        z[i] = {v[2 * i], v[2 * i + 1]};
    return z;
}

// Only body and the clobber are timed; callers build their buffers and filters before calling
// this. The std::function adds one indirect call per iteration, the same on both sides, which
// weighs most on the shortest cases.
void loop(benchmark::State& st, std::size_t items, const std::function<void()>& body) {
    for (auto _ : st) {
        body();
        // Makes the compiler treat memory as read here, so the writes of an iteration cannot be
        // dropped although nothing uses the output.
        benchmark::ClobberMemory();
    }
    // items is the input length of one iteration, so throughput counts input samples even where
    // the output is longer or shorter.
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * items));
}

// Name of every case; each has a "/c" and a "/cpp" benchmark.
std::vector<std::string> gCases;

void pair(const std::string& name, std::function<void(benchmark::State&)> c,
          std::function<void(benchmark::State&)> cpp) {
    // Nothing runs yet. The order of these calls fixes both the order of the runs, C directly
    // before C++, and the order of the rows in printRatios, which rebuilds the two benchmark names
    // from this one.
    gCases.push_back(name);
    benchmark::RegisterBenchmark((name + "/c").c_str(), std::move(c));
    benchmark::RegisterBenchmark((name + "/cpp").c_str(), std::move(cpp));
}

// ---- FIR --------------------------------------------------------------------------------------

void firCase(const char* name, int taps, int up, int down) {
    // up == 0 selects the single-rate filter, and down is then ignored.
    const bool multi = up > 0;
    // Output samples per block: interpolation by 4 gives 4096 / 1 * 4 = 16384, decimation by 4
    // gives 4096 / 4 * 1 = 1024.
    const int outs = multi ? kBlock / down * up : kBlock;
    // Both lambdas capture by value because they run from main long after firCase has returned.
    pair(
        std::string("fir/") + name,
        [=](benchmark::State& st) {
            // Google Benchmark may call this function several times while it settles on an
            // iteration count; each call starts from a new, zeroed delay line.
            std::vector<float> h = noise(taps, 1), x = noise(kBlock, 2), y(outs), dly(taps);
            FirlTapState ts;
            FirlDlyState ds;
            orvsFirlInit(h.data(), taps, &ts);
            // The rate fields go in after orvsFirlInit has set up ts and before orvsFirlInitDlyl
            // reads ts to set up the delay line.
            if (multi) {
                ts.multiRate = 1;
                ts.interpFactor = up;
                ts.decimFactor = down;
            }
            orvsFirlInitDlyl(&ts, dly.data(), &ds);
            orvsFirlSetDlyl(&ts, nullptr, &ds);
            // A multirate iteration takes down inputs and gives up outputs, so the count is not
            // the number of samples: decimation by 4 needs 1024 iterations for 4096 inputs,
            // interpolation by 4 needs 4096.
            const int32_t iters = multi ? kBlock / down : kBlock;
            loop(st, kBlock, [&] { orvsbFirl(&ts, &ds, x.data(), y.data(), iters); });
        },
        [=](benchmark::State& st) {
            const std::vector<float> h = noise(taps, 1), x = noise(kBlock, 2);
            std::vector<float> y(outs);
            if (multi) {
                // Constructed before the loop, like the C state, so the set-up cost stays out of
                // the comparison.
                orv::MultirateFirFilter f(h, up, down);
                loop(st, kBlock, [&] { f.process(x, y); });
            } else {
                orv::FirFilter f(h);
                loop(st, kBlock, [&] { f.process(x, y); });
            }
        });
}

// ---- IIR --------------------------------------------------------------------------------------

// Sections with poles at radius 0.9, and the direct form of their product.
std::vector<float> sosDesign(int sections) {
    // Six values per section: three numerator coefficients, then three denominator coefficients
    // starting with 1.0. The numerator is 0.5 * (1, -2r cos(th + 0.4), r * r) with r = 0.95, which
    // puts the zeros at radius 0.95; in the denominator 0.81 = 0.9 * 0.9 and 1.8 = 2 * 0.9.
    std::vector<float> sos;
    for (int i = 0; i < sections; ++i) {
        // The pole angle moves by 0.25 rad per section. With eight sections it ends at 0.3 + 1.75
        // = 2.05, still below pi, so no two sections share a pole pair.
        const double th = 0.3 + 0.25 * i;
        for (double v :
             {0.5, -0.95 * std::cos(th + 0.4), 0.5 * 0.95 * 0.95, 1.0, -1.8 * std::cos(th), 0.81})
            sos.push_back(static_cast<float>(v));
    }
    return sos;
}

// Returns all numerator coefficients, then all denominator coefficients, 2 * sections + 1 of each:
// four sections give 9 + 9 = 18 values. The products are accumulated in double and rounded to
// float only at the end, since rounding errors in high-order coefficients move the poles.
std::vector<float> directDesign(int sections) {
    const std::vector<float> sos = sosDesign(sections);
    std::vector<double> b{1.0}, a{1.0};
    // Polynomial product by convolution with one section's three coefficients, so each call raises
    // the degree by two.
    auto mul = [](const std::vector<double>& p, const float* q) {
        std::vector<double> r(p.size() + 2, 0.0);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = 0; j < 3; ++j)
                r[i + j] += p[i] * q[j];
        return r;
    };
    for (int i = 0; i < sections; ++i) {
        b = mul(b, &sos[6 * i]);
        a = mul(a, &sos[6 * i + 3]);
    }
    std::vector<float> t;
    for (double v : b)
        t.push_back(static_cast<float>(v));
    for (double v : a)
        t.push_back(static_cast<float>(v));
    return t;
}

void iirCase(const char* name, int sections, bool biquad, bool complex) {
    const std::vector<float> taps = biquad ? sosDesign(sections) : directDesign(sections);
    // Biquads are counted in sections, the direct form by its order: four sections make order 8,
    // hence the name df8.
    const auto count = static_cast<int32_t>(biquad ? sections : 2 * sections);
    pair(
        std::string(complex ? "iir/cplx_" : "iir/real_") + name,
        [=](benchmark::State& st) {
            if (complex) {
                std::vector<std::complex<float>> x = cnoise(kBlock, 3), y(kBlock);
                IirState s{};
                (biquad ? orvcsIirInitBq : orvcsIirInit)(IirTypeArray, taps.data(), count, &s);
                loop(st, kBlock, [&] {
                    // std::complex<float> is laid out as a real float followed by an imaginary
                    // one; the cast relies on ComplexFloat having the same layout.
                    orvcsbIir(&s, reinterpret_cast<const ComplexFloat*>(x.data()),
                              reinterpret_cast<ComplexFloat*>(y.data()), kBlock);
                });
                // Pairs with the init call above and must follow the loop, which still uses s.
                orvIirFree(&s);
            } else {
                // The captured taps are const inside this lambda, so the init call gets a mutable
                // copy. The delay line holds two values per section, which equals the order in the
                // direct form: 16 for bq8, 8 for df8.
                std::vector<float> t = taps, x = noise(kBlock, 3), y(kBlock), dly(2 * sections);
                IirlTapState ts;
                IirlDlyState ds;
                (biquad ? orvsIirlInitBq : orvsIirlInit)(IirTypeArray, t.data(), count, &ts);
                orvsIirlInitDlyl(&ts, dly.data(), &ds);
                loop(st, kBlock, [&] { orvsbIirl(&ts, &ds, x.data(), y.data(), kBlock); });
            }
        },
        [=](benchmark::State& st) {
            if (complex) {
                const auto x = cnoise(kBlock, 3);
                std::vector<std::complex<float>> y(kBlock);
                // Takes the same coefficient array as the C init calls, so the choice of factory
                // has to follow biquad in the same way.
                auto f = biquad ? orv::ComplexIirFilter::from_sos(taps)
                                : orv::ComplexIirFilter::from_taps(taps);
                loop(st, kBlock, [&] { f.process(x, y); });
            } else {
                const std::vector<float> x = noise(kBlock, 3);
                std::vector<float> y(kBlock);
                auto f = biquad ? orv::IirFilter::from_sos(taps) : orv::IirFilter::from_taps(taps);
                loop(st, kBlock, [&] { f.process(x, y); });
            }
        });
}

// ---- FFT --------------------------------------------------------------------------------------

// A forward and an inverse transform in place per iteration, so the buffer stays bounded.
void fftCase(int order) {
    const std::size_t n = std::size_t{1} << order;
    pair(
        std::string("fft/").append(std::to_string(order)),
        [=](benchmark::State& st) {
            // The spectrum of n real points has n / 2 + 1 complex bins, which is n + 2 floats: 64
            // points need 66. The two extra floats make room for it in place.
            std::vector<float> buf = noise(n + 2, 4);
            // Asks for the tables without any data, so that building them does not fall into the
            // first timed iteration. The C++ side constructs its RealFft before the loop likewise.
            orvsRealFft(nullptr, order, FftTablesOnly);
            orvsCcsFft(nullptr, order, FftTablesOnly);
            // One iteration is two transforms but counts n items, so the reported rate is per
            // round trip. The inverse reads the spectrum the forward transform has just left in
            // buf.
            loop(st, n, [&] {
                orvsRealFft(buf.data(), order, FftForward);
                orvsCcsFft(buf.data(), order, FftInverse);
            });
        },
        [=](benchmark::State& st) {
            std::vector<float> buf = noise(n + 2, 4);
            const orv::RealFft fft(n);
            loop(st, n, [&] {
                fft.forward(buf);
                fft.inverse(buf);
            });
        });
}

// ---- vector functions and resampling --------------------------------------------------------

void vecCases(std::size_t n) {
    // (append, not operator+ on a literal: gcc 12 warns falsely on the latter)
    const std::string sz = std::string("/").append(std::to_string(n));
    // The C functions get a 32-bit length; the largest n passed by main is 65536.
    const auto len = static_cast<int32_t>(n);
    // Positive data keeps the square root and the logarithm on their ordinary paths.
    pair(
        "vec/abs" + sz,
        [=](benchmark::State& st) {
            // The work is in place, so from the second iteration on the input is the previous
            // output, already non-negative.
            std::vector<float> v = noise(n, 5);
            loop(st, n, [&] { orvsbAbs1(v.data(), len); });
        },
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5);
            loop(st, n, [&] { orv::abs(v); });
        });
    pair(
        "vec/threshold" + sz,
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5);
            loop(st, n, [&] { orvsbThresh1(v.data(), len, 0.5f, ThreshGreaterThan); });
        },
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5);
            loop(st, n, [&] { orv::threshold(v, 0.5f, orv::Threshold::above); });
        });
    pair(
        "vec/sqrt" + sz,
        [=](benchmark::State& st) {
            // Repeated roots in place move every value towards 1 (0.5, 0.707, 0.841, ...), so the
            // data never nears zero or overflow however many iterations run.
            std::vector<float> v = noise(n, 5, 0.5f, 2.0f);
            loop(st, n, [&] { orvsbSqrt1(v.data(), len); });
        },
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5, 0.5f, 2.0f);
            loop(st, n, [&] { orv::sqrt(v); });
        });
    pair(
        "vec/scale" + sz,
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5);
            // A factor of 1 keeps the data unchanged over any number of in-place passes. With 0.5
            // the values would turn denormal after some 126 iterations and the timing would change
            // with them.
            loop(st, n, [&] { orvsbMpy1(1.0f, v.data(), len); });
        },
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5);
            loop(st, n, [&] { orv::scale(v, 1.0f); });
        });
    pair(
        "vec/log" + sz,
        [=](benchmark::State& st) {
            std::vector<float> v = noise(n, 5, 0.5f, 2.0f), out(n);
            loop(st, n, [&] { orvsbLn2(v.data(), out.data(), len); });
        },
        [=](benchmark::State& st) {
            // The output goes to a separate buffer, so every iteration sees the same input; in
            // place, a second logarithm would meet negative values.
            const std::vector<float> v = noise(n, 5, 0.5f, 2.0f);
            std::vector<float> out(n);
            loop(st, n, [&] { orv::log(v, out); });
        });
    pair(
        "vec/cart_to_polar" + sz,
        [=](benchmark::State& st) {
            const auto z = cnoise(n, 6);
            std::vector<float> m(n), p(n);
            loop(st, n, [&] {
                orvcbCartToPolar(reinterpret_cast<const ComplexFloat*>(z.data()), m.data(),
                                 p.data(), len);
            });
        },
        [=](benchmark::State& st) {
            const auto z = cnoise(n, 6);
            std::vector<float> m(n), p(n);
            loop(st, n, [&] { orv::cart_to_polar(z, m, p); });
        });
    pair(
        "vec/polar_to_cart" + sz,
        [=](benchmark::State& st) {
            // Phases stay within [-3, 3), inside one turn from -pi to pi.
            const std::vector<float> m = noise(n, 7), p = noise(n, 8, -3.0f, 3.0f);
            std::vector<std::complex<float>> z(n);
            loop(st, n, [&] {
                orvcbPolarToCart(m.data(), p.data(), reinterpret_cast<ComplexFloat*>(z.data()),
                                 len);
            });
        },
        [=](benchmark::State& st) {
            const std::vector<float> m = noise(n, 7), p = noise(n, 8, -3.0f, 3.0f);
            std::vector<std::complex<float>> z(n);
            loop(st, n, [&] { orv::polar_to_cart(m, p, z); });
        });
    // The resamplers' outputs are large and their speed depends on where the buffers lie, so
    // both sides of a case share theirs.
    const auto x = std::make_shared<const std::vector<float>>(noise(n, 9));
    // Held by shared_ptr and copied into the lambdas, so the buffers outlive this function and
    // stay at one address for both sides. Upsampling by 4 fills 4n floats.
    const auto up = std::make_shared<std::vector<float>>(4 * n);
    const auto down = std::make_shared<std::vector<float>>(n / 4 + 1);
    pair(
        "sampl/up4" + sz,
        [=](benchmark::State& st) {
            // Declared outside the loop and passed by address, so the phase one call leaves is the
            // one the next call starts from. The C++ object is built with the same factor 4 and
            // phase 1.
            int32_t m = 0, phase = 1;
            loop(st, n, [&] { orvsUpSample(x->data(), len, up->data(), &m, 4, &phase); });
        },
        [=](benchmark::State& st) {
            orv::Upsampler s(4, 1);
            // Keeps the returned value alive, which nothing else reads.
            loop(st, n, [&] { benchmark::DoNotOptimize(s.process(*x, *up)); });
        });
    pair(
        "sampl/down4" + sz,
        [=](benchmark::State& st) {
            int32_t m = 0, phase = 1;
            loop(st, n, [&] { orvsDownSample(x->data(), len, down->data(), &m, 4, &phase); });
        },
        [=](benchmark::State& st) {
            orv::Downsampler s(4, 1);
            loop(st, n, [&] { benchmark::DoNotOptimize(s.process(*x, *down)); });
        });
}

void printRatios(const RatioReporter& rep) {
    std::printf("\n%-24s %12s %12s %8s\n", "case", "C ns", "C++ ns", "C++/C");
    for (const std::string& name : gCases) {
        const double c = rep.get(name + "/c"), cpp = rep.get(name + "/cpp");
        // Leaves out a case unless both sides have a positive time, for instance when a benchmark
        // filter selected only one of them; this also keeps the division below defined.
        if (c <= 0 || cpp <= 0) continue;
        std::printf("%-24s %12.1f %12.1f %8.3f\n", name.c_str(), c, cpp, cpp / c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The 0 marks a single-rate filter; the last argument then has no effect.
    firCase("single_T8", 8, 0, 1);
    firCase("single_T32", 32, 0, 1);
    firCase("single_T128", 128, 0, 1);
    firCase("single_T512", 512, 0, 1);
    firCase("interp4_T64", 64, 4, 1);
    firCase("decim4_T64", 64, 1, 4);
    for (bool complex : {false, true}) {
        iirCase("bq1", 1, true, complex);
        iirCase("bq4", 4, true, complex);
        iirCase("bq8", 8, true, complex);
        iirCase("df2", 1, false, complex);
        iirCase("df8", 4, false, complex);
    }
    for (int k = 6; k <= 20; ++k)
        fftCase(k);
    // All three lengths are multiples of 4, so the resamplers work on whole groups of samples.
    for (std::size_t n : {1024u, 4096u, 65536u})
        vecCases(n);

    // Consumes the library's own options, so whatever is left in argv is unknown and ends the
    // program before any timing starts. The cases must already be registered when the run begins.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // The reporter collects its times during the run, so the table can only be printed afterwards.
    printRatios(rep);
    benchmark::Shutdown();
    return 0;
}
