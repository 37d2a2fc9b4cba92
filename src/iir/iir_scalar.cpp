// Portable IIR kernels, the delay line read and written in place.
//
// A complex signal is two real channels interleaved with a stride of two floats; the channels
// never mix, so the complex kernels run the real recursion for each channel. Every input sample
// is loaded into a local before any store, which keeps out == in safe.
#include <cstring>

#include "frame/dispatch.hpp"
#include "iir/iir_kernels.hpp"

namespace orv {

namespace {

inline double ld(const float* p) {
    return static_cast<double>(*p);
}
template <class T>
inline double dv(T v) {
    return static_cast<double>(v);
}
inline float st(double v) {
    return static_cast<float>(v);
}

void gainOnly(const float* taps, const float* in, float* out, std::ptrdiff_t n) {
    const double b0 = taps[0];
    for (std::ptrdiff_t i = 0; i < n; ++i)
        out[i] = st(ld(in + i) * b0);
}

// The kernels below take C interleaved channels (1: real, 2: complex) and advance them
// together, sample by sample, so that the two independent recursions of a complex signal
// overlap in the pipeline. Delay element k of channel c is s[k * C + c].

// Order 1. The real recursion feeds the unrounded output into the delay update; the imaginary
// channel of a complex signal uses the output as stored instead.
template <int C>
void firstOrder(const float* taps, float* s, const float* in, float* out, std::ptrdiff_t n) {
    const double b0 = taps[0], b1 = taps[1], a1 = taps[2];
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        for (int c = 0; c < C; ++c) {
            const double x = ld(in + i * C + c);
            const double y = (b0 * x) + ld(s + c);
            out[i * C + c] = st(y);
            const double fb = c == 1 ? ld(out + i * C + c) : y;
            s[c] = st((b1 * x) - (a1 * fb));
        }
    }
}

// Order N >= 2. Elements 0 and 1 feed the next pair's outputs: they are carried in locals
// between pairs (rounded, as stored) rather than reloaded from the array just written.
template <int C, class T>
void highOrder(const T* taps, std::ptrdiff_t N, float* s, const float* in, float* out,
               std::ptrdiff_t n) {
    const T* b = taps;
    const T* a = taps + N;  // a[k] for k = 1 ... N
    std::ptrdiff_t i = 0;
    if (n >= 2) {
        double s0[C], s1[C];
        for (int c = 0; c < C; ++c) {
            s0[c] = ld(s + c);
            s1[c] = ld(s + C + c);
        }
        for (; i + 1 < n; i += 2) {
            for (int c = 0; c < C; ++c) {
                float* sc = s + c;
                const double x0 = ld(in + i * C + c), x1 = ld(in + (i + 1) * C + c);
                const double y0 = (dv(b[0]) * x0) + s0[c];
                const double y1 = (((dv(b[0]) * x1) + (dv(b[1]) * x0)) - (dv(a[1]) * y0)) + s1[c];
                out[i * C + c] = st(y0);
                out[(i + 1) * C + c] = st(y1);
                // New element j, from the elements of before the pair: the merged updates of
                // x0 and x1 for j <= N - 2 (with the carried sum s(j + 2) below N - 2), and the
                // update of x1 alone for j = N - 1.
                auto element = [&](std::ptrdiff_t j) {
                    if (j == N - 1) return st((dv(b[N]) * x1) - (dv(a[N]) * y1));
                    const std::ptrdiff_t k = j + 2;
                    const double t =
                        (((dv(b[k - 1]) * x1) - (dv(a[k - 1]) * y1)) + (dv(b[k]) * x0)) -
                        (dv(a[k]) * y0);
                    return st(k < N ? t + ld(sc + k * C) : t);
                };
                const float e0 = element(0), e1 = element(1);  // read elements 2 and 3 first
                for (std::ptrdiff_t j = 2; j < N; ++j)
                    sc[j * C] = element(j);
                s0[c] = e0;
                s1[c] = e1;
            }
        }
        for (int c = 0; c < C; ++c) {
            s[c] = st(s0[c]);
            s[C + c] = st(s1[c]);
        }
    }
    if (i < n) {
        for (int c = 0; c < C; ++c) {
            float* sc = s + c;
            const double x = ld(in + i * C + c);
            out[i * C + c] = st((dv(b[0]) * x) + ld(sc));
            const double y = ld(out + i * C + c);
            for (std::ptrdiff_t k = 1; k < N; ++k)
                sc[(k - 1) * C] = st(((dv(b[k]) * x) - (dv(a[k]) * y)) + ld(sc + k * C));
            sc[(N - 1) * C] = st((dv(b[N]) * x) - (dv(a[N]) * y));
        }
    }
}

// Coefficients and delay values of cascade section q; w1 is element 2q, w2 element 2q + 1.
struct Section {
    double a1, a2, b1, b2, w1, w2;
    float* w1p;
    float* w2p;
    template <class T>
    Section(const T* taps, float* dly, std::ptrdiff_t q, std::ptrdiff_t stride)
        : a1(taps[1 + 4 * q]),
          a2(taps[2 + 4 * q]),
          b1(taps[3 + 4 * q]),
          b2(taps[4 + 4 * q]),
          w1p(dly + 2 * q * stride),
          w2p(w1p + stride) {
        w1 = ld(w1p);
        w2 = ld(w2p);
    }
};

template <int C, class T>
void cascade(const T* taps, std::ptrdiff_t numQuads, float* dly, const float* in, float* out,
             std::ptrdiff_t n) {
    const double g = taps[0];
    std::ptrdiff_t i = 0;
    for (; i + 1 < n; i += 2) {
        double u0[C], u1[C];
        for (int c = 0; c < C; ++c) {
            u0[c] = g * ld(in + i * C + c);
            u1[c] = g * ld(in + (i + 1) * C + c);
        }
        for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
            for (int c = 0; c < C; ++c) {
                const Section sec(taps, dly + c, q, C);
                const double w = (u0[c] - (sec.a1 * sec.w1)) - (sec.a2 * sec.w2);
                const double wn = (u1[c] - (sec.a1 * w)) - (sec.a2 * sec.w1);
                u0[c] = (w + (sec.b1 * sec.w1)) + (sec.b2 * sec.w2);
                u1[c] = (wn + (sec.b1 * w)) + (sec.b2 * sec.w1);
                *sec.w1p = st(wn);
                *sec.w2p = st(w);
            }
        }
        for (int c = 0; c < C; ++c) {
            out[i * C + c] = st(u0[c]);
            out[(i + 1) * C + c] = st(u1[c]);
        }
    }
    if (i < n) {
        double u[C];
        for (int c = 0; c < C; ++c)
            u[c] = g * ld(in + i * C + c);
        for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
            for (int c = 0; c < C; ++c) {
                const Section sec(taps, dly + c, q, C);
                const double w = (u[c] - (sec.a1 * sec.w1)) - (sec.a2 * sec.w2);
                u[c] = (w + (sec.b1 * sec.w1)) + (sec.b2 * sec.w2);
                *sec.w2p = *sec.w1p;
                *sec.w1p = st(w);
            }
        }
        for (int c = 0; c < C; ++c)
            out[i * C + c] = st(u[c]);
    }
}

// Cascades of up to eight sections, software-pipelined: at step t section j works on pair
// t - j, with the section outputs of the previous step held in locals. The sections of one step
// are then independent of each other, and an out-of-order core overlaps them; each section still
// sees its pairs in order and computes exactly the two-sample step. Sections go from the last
// to the first, so each reads its predecessor's output of the step before, and section 0 reads
// its pair before any output of that pair or a later one is written.
template <int C, int M, class T>
void cascadePipelined(const T* taps, float* dly, const float* in, float* out,
                      std::ptrdiff_t numPairs) {
    const double g = dv(taps[0]);
    double a1[M], a2[M], b1[M], b2[M], w1[M][C], w2[M][C];
    double o0[M][C] = {}, o1[M][C] = {};  // read only once written; cleared for the compiler
    for (int j = 0; j < M; ++j) {
        a1[j] = dv(taps[1 + 4 * j]);
        a2[j] = dv(taps[2 + 4 * j]);
        b1[j] = dv(taps[3 + 4 * j]);
        b2[j] = dv(taps[4 + 4 * j]);
        for (int c = 0; c < C; ++c) {
            w1[j][c] = ld(dly + 2 * j * C + c);
            w2[j][c] = ld(dly + (2 * j + 1) * C + c);
        }
    }
    for (std::ptrdiff_t t = 0; t < numPairs + M - 1; ++t) {
        for (int j = M - 1; j >= 0; --j) {
            const std::ptrdiff_t p = t - j;
            if (p < 0 || p >= numPairs) continue;
            for (int c = 0; c < C; ++c) {
                const double u0 = j ? o0[j - 1][c] : g * ld(in + 2 * p * C + c);
                const double u1 = j ? o1[j - 1][c] : g * ld(in + (2 * p + 1) * C + c);
                const double w = (u0 - (a1[j] * w1[j][c])) - (a2[j] * w2[j][c]);
                const double wn = (u1 - (a1[j] * w)) - (a2[j] * w1[j][c]);
                o0[j][c] = (w + (b1[j] * w1[j][c])) + (b2[j] * w2[j][c]);
                o1[j][c] = (wn + (b1[j] * w)) + (b2[j] * w1[j][c]);
                w2[j][c] = st(w);
                w1[j][c] = st(wn);
            }
        }
        if (t >= M - 1) {
            const std::ptrdiff_t p = t - (M - 1);
            for (int c = 0; c < C; ++c) {
                out[2 * p * C + c] = st(o0[M - 1][c]);
                out[(2 * p + 1) * C + c] = st(o1[M - 1][c]);
            }
        }
    }
    for (int j = 0; j < M; ++j)
        for (int c = 0; c < C; ++c) {
            dly[2 * j * C + c] = st(w1[j][c]);
            dly[(2 * j + 1) * C + c] = st(w2[j][c]);
        }
}

template <int C, class T>
void cascadeBlock(const T* taps, std::ptrdiff_t numQuads, float* dly, const float* in, float* out,
                  std::ptrdiff_t n) {
    const std::ptrdiff_t pairs = n / 2;
    if (pairs == 0 || numQuads < 2 || numQuads > 8)
        return cascade<C>(taps, numQuads, dly, in, out, n);
    switch (numQuads) {
        case 2:
            cascadePipelined<C, 2>(taps, dly, in, out, pairs);
            break;
        case 3:
            cascadePipelined<C, 3>(taps, dly, in, out, pairs);
            break;
        case 4:
            cascadePipelined<C, 4>(taps, dly, in, out, pairs);
            break;
        case 5:
            cascadePipelined<C, 5>(taps, dly, in, out, pairs);
            break;
        case 6:
            cascadePipelined<C, 6>(taps, dly, in, out, pairs);
            break;
        case 7:
            cascadePipelined<C, 7>(taps, dly, in, out, pairs);
            break;
        default:
            cascadePipelined<C, 8>(taps, dly, in, out, pairs);
            break;
    }
    // An odd last sample: a single-sample step from the delay line just written back.
    if (n % 2) cascade<C>(taps, numQuads, dly, in + (n - 1) * C, out + (n - 1) * C, 1);
}

// The kernels read every coefficient once per pair; converting them to double once per call
// takes that work off the loop. Longer arrays than the local copy holds are read as floats.
constexpr std::ptrdiff_t kCachedCoefs = 129;  // a 32-section cascade, a direct form of order 64

template <class Run>
void withDoubleCoefs(const float* taps, std::ptrdiff_t used, Run run) {
    if (used > kCachedCoefs) return run(taps);
    double d[kCachedCoefs];
#ifdef __clang_analyzer__
    // The analyser cannot tie used to the order the kernel reads up to; clearing the copy costs
    // a real build a kilobyte of stores per call, so only the analysis sees it.
    std::memset(d, 0, sizeof d);
#endif
    for (std::ptrdiff_t k = 0; k < used; ++k)
        d[k] = taps[k];
    run(static_cast<const double*>(d));
}

template <int C>
void direct(const float* taps, int32_t order, float* dly, const float* in, float* out,
            std::ptrdiff_t n) {
    if (order == 0)
        gainOnly(taps, in, out, C * n);
    else if (order == 1)
        firstOrder<C>(taps, dly, in, out, n);
    else
        withDoubleCoefs(taps, 2 * static_cast<std::ptrdiff_t>(order) + 1,
                        [&](const auto* t) { highOrder<C>(t, order, dly, in, out, n); });
}

template <int C>
void biquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
            std::ptrdiff_t n) {
    const std::ptrdiff_t numQuads = order / 2;
    withDoubleCoefs(taps, 4 * numQuads + 1,
                    [&](const auto* t) { cascadeBlock<C>(t, numQuads, dly, in, out, n); });
}

}  // namespace

const IirKernels scalar::kIir = {direct<1>, biquad<1>, direct<2>, biquad<2>};

const IirKernels& iirKernels() noexcept {
    return pickKernels<IirKernels>();
}

}  // namespace orv
