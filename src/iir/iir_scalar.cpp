// Portable IIR kernels, the delay line read and written in place.
//
// A complex signal is two real channels interleaved with a stride of two floats; the channels
// never mix, so the complex kernels run the real recursion for each channel. Every input sample
// is loaded into a local before any store, which keeps out == in safe.
#include "frame/dispatch.hpp"
#include "iir/iir_kernels.hpp"

namespace orv {

namespace {

inline double ld(const float* p) {
    return static_cast<double>(*p);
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

// Order N >= 2.
template <int C>
void highOrder(const float* taps, std::ptrdiff_t N, float* s, const float* in, float* out,
               std::ptrdiff_t n) {
    const float* b = taps;
    const float* a = taps + N;  // a[k] for k = 1 ... N
    std::ptrdiff_t i = 0;
    for (; i + 1 < n; i += 2) {
        for (int c = 0; c < C; ++c) {
            float* sc = s + c;
            const double x0 = ld(in + i * C + c), x1 = ld(in + (i + 1) * C + c);
            const double y0 = (ld(b) * x0) + ld(sc);
            const double y1 = (((ld(b) * x1) + (ld(b + 1) * x0)) - (ld(a + 1) * y0)) + ld(sc + C);
            out[i * C + c] = st(y0);
            out[(i + 1) * C + c] = st(y1);
            for (std::ptrdiff_t k = 2; k < N; ++k) {
                sc[(k - 2) * C] =
                    st(((((ld(b + k - 1) * x1) - (ld(a + k - 1) * y1)) + (ld(b + k) * x0)) -
                        (ld(a + k) * y0)) +
                       ld(sc + k * C));
            }
            sc[(N - 2) * C] =
                st((((ld(b + N - 1) * x1) - (ld(a + N - 1) * y1)) + (ld(b + N) * x0)) -
                   (ld(a + N) * y0));
            sc[(N - 1) * C] = st((ld(b + N) * x1) - (ld(a + N) * y1));
        }
    }
    if (i < n) {
        for (int c = 0; c < C; ++c) {
            float* sc = s + c;
            const double x = ld(in + i * C + c);
            out[i * C + c] = st((ld(b) * x) + ld(sc));
            const double y = ld(out + i * C + c);
            for (std::ptrdiff_t k = 1; k < N; ++k)
                sc[(k - 1) * C] = st(((ld(b + k) * x) - (ld(a + k) * y)) + ld(sc + k * C));
            sc[(N - 1) * C] = st((ld(b + N) * x) - (ld(a + N) * y));
        }
    }
}

// Coefficients and delay values of cascade section q; w1 is element 2q, w2 element 2q + 1.
struct Section {
    double a1, a2, b1, b2, w1, w2;
    float* w1p;
    float* w2p;
    Section(const float* taps, float* dly, std::ptrdiff_t q, std::ptrdiff_t stride)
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

template <int C>
void cascade(const float* taps, std::ptrdiff_t numQuads, float* dly, const float* in, float* out,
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

template <int C>
void direct(const float* taps, int32_t order, float* dly, const float* in, float* out,
            std::ptrdiff_t n) {
    if (order == 0)
        gainOnly(taps, in, out, C * n);
    else if (order == 1)
        firstOrder<C>(taps, dly, in, out, n);
    else
        highOrder<C>(taps, order, dly, in, out, n);
}

template <int C>
void biquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
            std::ptrdiff_t n) {
    cascade<C>(taps, order / 2, dly, in, out, n);
}

}  // namespace

const IirKernels kIirScalar = {direct<1>, biquad<1>, direct<2>, biquad<2>};

const IirKernels& iirKernels() noexcept {
#if defined(ORV_HAVE_AVX2)
    return pickKernels(kIirScalar, &avx2::kIirAvx2);
#else
    return pickKernels(kIirScalar, static_cast<const IirKernels*>(nullptr));
#endif
}

}  // namespace orv
