// Portable IIR kernels: one channel at a time, the delay line read and written in place.
//
// A complex signal is two real channels interleaved with a stride of two floats; the channels
// never mix, so the complex kernels run the real recursion once per channel. Every input sample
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

// Order 1. The real recursion feeds the unrounded output into the delay update; the imaginary
// channel of a complex signal (roundedFeedback) uses the output as stored instead.
void firstOrder(const float* taps, float* s, const float* in, float* out, std::ptrdiff_t n,
                std::ptrdiff_t stride, bool roundedFeedback) {
    const double b0 = taps[0], b1 = taps[1], a1 = taps[2];
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double x = ld(in + i * stride);
        const double y = (b0 * x) + ld(s);
        out[i * stride] = st(y);
        const double fb = roundedFeedback ? ld(out + i * stride) : y;
        *s = st((b1 * x) - (a1 * fb));
    }
}

// Order N >= 2, delay elements k * stride apart.
void highOrder(const float* taps, std::ptrdiff_t N, float* s, const float* in, float* out,
               std::ptrdiff_t n, std::ptrdiff_t stride) {
    const float* b = taps;
    const float* a = taps + N;  // a[k] for k = 1 ... N
    std::ptrdiff_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double x0 = ld(in + i * stride), x1 = ld(in + (i + 1) * stride);
        const double y0 = (ld(b) * x0) + ld(s);
        const double y1 = (((ld(b) * x1) + (ld(b + 1) * x0)) - (ld(a + 1) * y0)) + ld(s + stride);
        out[i * stride] = st(y0);
        out[(i + 1) * stride] = st(y1);
        for (std::ptrdiff_t k = 2; k < N; ++k) {
            s[(k - 2) * stride] =
                st(((((ld(b + k - 1) * x1) - (ld(a + k - 1) * y1)) + (ld(b + k) * x0)) -
                    (ld(a + k) * y0)) +
                   ld(s + k * stride));
        }
        s[(N - 2) * stride] = st(
            (((ld(b + N - 1) * x1) - (ld(a + N - 1) * y1)) + (ld(b + N) * x0)) - (ld(a + N) * y0));
        s[(N - 1) * stride] = st((ld(b + N) * x1) - (ld(a + N) * y1));
    }
    if (i < n) {
        const double x = ld(in + i * stride);
        out[i * stride] = st((ld(b) * x) + ld(s));
        const double y = ld(out + i * stride);
        for (std::ptrdiff_t k = 1; k < N; ++k)
            s[(k - 1) * stride] = st(((ld(b + k) * x) - (ld(a + k) * y)) + ld(s + k * stride));
        s[(N - 1) * stride] = st((ld(b + N) * x) - (ld(a + N) * y));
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

void cascade(const float* taps, std::ptrdiff_t numQuads, float* dly, const float* in, float* out,
             std::ptrdiff_t n, std::ptrdiff_t stride) {
    const double g = taps[0];
    std::ptrdiff_t i = 0;
    for (; i + 1 < n; i += 2) {
        double u0 = g * ld(in + i * stride);
        double u1 = g * ld(in + (i + 1) * stride);
        for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
            const Section c(taps, dly, q, stride);
            const double w = (u0 - (c.a1 * c.w1)) - (c.a2 * c.w2);
            const double wn = (u1 - (c.a1 * w)) - (c.a2 * c.w1);
            u0 = (w + (c.b1 * c.w1)) + (c.b2 * c.w2);
            u1 = (wn + (c.b1 * w)) + (c.b2 * c.w1);
            *c.w1p = st(wn);
            *c.w2p = st(w);
        }
        out[i * stride] = st(u0);
        out[(i + 1) * stride] = st(u1);
    }
    if (i < n) {
        double u = g * ld(in + i * stride);
        for (std::ptrdiff_t q = 0; q < numQuads; ++q) {
            const Section c(taps, dly, q, stride);
            const double w = (u - (c.a1 * c.w1)) - (c.a2 * c.w2);
            u = (w + (c.b1 * c.w1)) + (c.b2 * c.w2);
            *c.w2p = *c.w1p;
            *c.w1p = st(w);
        }
        out[i * stride] = st(u);
    }
}

void realDirect(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    if (order == 0)
        gainOnly(taps, in, out, n);
    else if (order == 1)
        firstOrder(taps, dly, in, out, n, 1, false);
    else
        highOrder(taps, order, dly, in, out, n, 1);
}

void realBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    cascade(taps, order / 2, dly, in, out, n, 1);
}

void cplxDirect(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    if (order == 0) {
        gainOnly(taps, in, out, 2 * n);
    } else if (order == 1) {
        firstOrder(taps, dly, in, out, n, 2, false);
        firstOrder(taps, dly + 1, in + 1, out + 1, n, 2, true);
    } else {
        highOrder(taps, order, dly, in, out, n, 2);
        highOrder(taps, order, dly + 1, in + 1, out + 1, n, 2);
    }
}

void cplxBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    cascade(taps, order / 2, dly, in, out, n, 2);
    cascade(taps, order / 2, dly + 1, in + 1, out + 1, n, 2);
}

}  // namespace

const IirKernels kIirScalar = {realDirect, realBiquad, cplxDirect, cplxBiquad};

const IirKernels& iirKernels() noexcept {
#if defined(ORV_HAVE_AVX2)
    return pickKernels(kIirScalar, &avx2::kIirAvx2);
#else
    return pickKernels(kIirScalar, static_cast<const IirKernels*>(nullptr));
#endif
}

}  // namespace orv
