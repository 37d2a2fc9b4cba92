// IIR kernels for x86-64 with AVX2: the same expressions as the portable kernels, evaluated on
// independent work side by side. No fused multiply-add is used: every product here is rounded
// to double before its sum, as in the portable kernels (the file is built with -mfma, but the
// intrinsics are plain multiplies and adds and -ffp-contract=off keeps them apart).
//
// The recursion is serial in time, so the lanes hold what is independent within one step:
//  - cascade, real: two sections per 128-bit vector; cascade, complex: two sections per 256-bit
//    vector, each 128-bit half holding one section's real and imaginary parts;
//  - direct form, real: two delay elements per 128-bit vector; complex: one element (re, im).
// The cascade is software-pipelined: at step t section j works on sample pair t - j, so the
// sections of a step do not wait for each other and only the first and last steps of a block
// (where some sections have no pair) need a lane mask. Coefficients and delay values stay in
// registers for the whole block; the delay values are kept rounded to single precision, exactly
// as the portable kernels reload them, and are written back once at the end.
#include <immintrin.h>

#include "iir/iir_kernels.hpp"

namespace orv::avx2 {

namespace {

constexpr int kMaxVecs = 4;  // vectors of two sections each in one software-pipelined group
constexpr int kMaxSections = 2 * kMaxVecs;
constexpr int kMaxOrder = 12;  // direct forms of higher order run on the portable kernels

// ---- lane operations of the two cascade layouts ---------------------------------------------

struct RealLanes {
    using V = __m128d;
    static constexpr int kStride = 1;  // floats per sample and per delay element
    static V zero() { return _mm_setzero_pd(); }
    // One value per section, sections s and s + 1 (absent ones read as zero).
    static V pairOf(const float* p, int s, int count, std::ptrdiff_t step) {
        const double lo = s < count ? p[s * step] : 0.0;
        const double hi = s + 1 < count ? p[(s + 1) * step] : 0.0;
        return _mm_set_pd(hi, lo);
    }
    static void storePair(float* p, int s, int count, std::ptrdiff_t step, V v) {
        if (s < count) p[s * step] = static_cast<float>(_mm_cvtsd_f64(v));
        if (s + 1 < count)
            p[(s + 1) * step] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
    }
    static V round(V v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
    // First vector: the new sample enters lane 0, section 0's output moves to lane 1.
    static V feedFirst(V fresh, V out) { return _mm_shuffle_pd(fresh, out, 0); }
    // Later vectors: the previous vector's upper section feeds this vector's lower one.
    static V feed(V prevOut, V out) { return _mm_shuffle_pd(prevOut, out, 1); }
    static V select(V mask, V a, V b) { return _mm_blendv_pd(b, a, mask); }
    static V sectionIndex(int v) { return _mm_set_pd(2 * v + 1, 2 * v); }
    static V broadcast(double x) { return _mm_set1_pd(x); }
    static V le(V a, V b) { return _mm_cmple_pd(a, b); }
    static V lt(V a, V b) { return _mm_cmplt_pd(a, b); }
    static V andMask(V a, V b) { return _mm_and_pd(a, b); }
    static V input(double g, const float* x) { return _mm_set_sd(g * static_cast<double>(*x)); }
    static void output(float* y, V v, int lane) {
        if (lane) v = _mm_unpackhi_pd(v, v);
        *y = static_cast<float>(_mm_cvtsd_f64(v));
    }
    // A section output kept unrounded for the next group of sections.
    static V inputExact(const double* u) { return _mm_load_sd(u); }
    static void outputExact(double* u, V v, int lane) {
        if (lane) v = _mm_unpackhi_pd(v, v);
        _mm_store_sd(u, v);
    }
};

struct ComplexLanes {
    using V = __m256d;
    static constexpr int kStride = 2;
    static V zero() { return _mm256_setzero_pd(); }
    static V pairOf(const float* p, int s, int count, std::ptrdiff_t step) {
        const double lo = s < count ? p[s * step] : 0.0;
        const double hi = s + 1 < count ? p[(s + 1) * step] : 0.0;
        return _mm256_set_pd(hi, hi, lo, lo);
    }
    // Delay values: re/im pairs of sections s and s + 1.
    static V statePair(const float* p, int s, int count, std::ptrdiff_t step) {
        const __m128 lo = s < count ? load2(p + s * step) : _mm_setzero_ps();
        const __m128 hi = s + 1 < count ? load2(p + (s + 1) * step) : _mm_setzero_ps();
        return _mm256_cvtps_pd(_mm_movelh_ps(lo, hi));
    }
    static void storeStatePair(float* p, int s, int count, std::ptrdiff_t step, V v) {
        const __m128 f = _mm256_cvtpd_ps(v);
        if (s < count) _mm_storel_pi(reinterpret_cast<__m64*>(p + s * step), f);
        if (s + 1 < count) _mm_storeh_pi(reinterpret_cast<__m64*>(p + (s + 1) * step), f);
    }
    static __m128 load2(const float* p) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    }
    static V round(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
    static V feedFirst(V fresh, V out) { return _mm256_permute2f128_pd(fresh, out, 0x20); }
    static V feed(V prevOut, V out) { return _mm256_permute2f128_pd(prevOut, out, 0x21); }
    static V select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    static V sectionIndex(int v) { return _mm256_set_pd(2 * v + 1, 2 * v + 1, 2 * v, 2 * v); }
    static V broadcast(double x) { return _mm256_set1_pd(x); }
    static V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V andMask(V a, V b) { return _mm256_and_pd(a, b); }
    static V input(double g, const float* x) {
        const __m128d u = _mm_mul_pd(_mm_set1_pd(g), _mm_cvtps_pd(load2(x)));
        return _mm256_castpd128_pd256(u);
    }
    static void output(float* y, V v, int lane) {
        _mm_storel_pi(reinterpret_cast<__m64*>(y), _mm_cvtpd_ps(half(v, lane)));
    }
    static V inputExact(const double* u) { return _mm256_castpd128_pd256(_mm_loadu_pd(u)); }
    static void outputExact(double* u, V v, int lane) { _mm_storeu_pd(u, half(v, lane)); }
    static __m128d half(V v, int lane) {
        return lane ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
    }
};

template <class L>
typename L::V loadState(const float* dly, int v, int count) {
    if constexpr (L::kStride == 1)
        return L::pairOf(dly, 2 * v, count, 2);
    else
        return L::statePair(dly, 2 * v, count, 4);
}

template <class L>
void storeState(float* dly, int v, int count, typename L::V x) {
    if constexpr (L::kStride == 1)
        L::storePair(dly, 2 * v, count, 2, x);
    else
        L::storeStatePair(dly, 2 * v, count, 4, x);
}

// Where a group of cascade sections takes its input and leaves its output: the caller's float
// blocks (scaled by the gain on the way in, rounded on the way out), or unrounded doubles passed
// between groups.
struct Ends {
    double g;
    const float* in;
    const double* inExact;  // used when in is null
    float* out;
    double* outExact;  // used when out is null
};

// ---- software-pipelined cascade ---------------------------------------------------------------

template <class L, int NV>
struct Cascade {
    using V = typename L::V;
    V a1[NV], a2[NV], b1[NV], b2[NV];
    V w1[NV], w2[NV];      // rounded delay values of each section
    V out0[NV], out1[NV];  // each section's outputs of the previous step
    V index[NV];

    // One step: section j handles pair t - j. With Masked, sections without a pair in this step
    // keep their delay values (their outputs are never used).
    template <bool Masked>
    void step(V fresh0, V fresh1, V tv, V pairs) {
        V in0[NV], in1[NV];
        in0[0] = L::feedFirst(fresh0, out0[0]);
        in1[0] = L::feedFirst(fresh1, out1[0]);
        for (int v = 1; v < NV; ++v) {
            in0[v] = L::feed(out0[v - 1], out0[v]);
            in1[v] = L::feed(out1[v - 1], out1[v]);
        }
        for (int v = 0; v < NV; ++v) {
            const V w = (in0[v] - a1[v] * w1[v]) - a2[v] * w2[v];
            const V wn = (in1[v] - a1[v] * w) - a2[v] * w1[v];
            out0[v] = (w + b1[v] * w1[v]) + b2[v] * w2[v];
            out1[v] = (wn + b1[v] * w) + b2[v] * w1[v];
            if constexpr (Masked) {
                const V lag = tv - index[v];
                const V live = L::andMask(L::le(L::zero(), lag), L::lt(lag, pairs));
                const V n1 = L::round(wn), n2 = L::round(w);
                w1[v] = L::select(live, n1, w1[v]);
                w2[v] = L::select(live, n2, w2[v]);
            } else {
                w1[v] = L::round(wn);
                w2[v] = L::round(w);
            }
        }
    }

    V fresh(const Ends& e, std::ptrdiff_t sample) const {
        constexpr std::ptrdiff_t S = L::kStride;
        return e.in ? L::input(e.g, e.in + sample * S) : L::inputExact(e.inExact + sample * S);
    }
    void emit(const Ends& e, std::ptrdiff_t sample, V v, int lane) const {
        constexpr std::ptrdiff_t S = L::kStride;
        if (e.out)
            L::output(e.out + sample * S, v, lane);
        else
            L::outputExact(e.outExact + sample * S, v, lane);
    }

    // Sections coef[4q ...] with delay elements dly[2q ...], q < numQuads <= 2 * NV.
    void run(const float* coef, int numQuads, float* dly, const Ends& e, std::ptrdiff_t numPairs) {
        constexpr std::ptrdiff_t S = L::kStride;
        for (int v = 0; v < NV; ++v) {
            a1[v] = L::pairOf(coef, 2 * v, numQuads, 4);
            a2[v] = L::pairOf(coef + 1, 2 * v, numQuads, 4);
            b1[v] = L::pairOf(coef + 2, 2 * v, numQuads, 4);
            b2[v] = L::pairOf(coef + 3, 2 * v, numQuads, 4);
            w1[v] = loadState<L>(dly, v, numQuads);
            w2[v] = loadState<L>(dly + S, v, numQuads);
            out0[v] = out1[v] = L::zero();
            index[v] = L::sectionIndex(v);
        }
        const int last = numQuads - 1;  // the group's output section
        const V pairs = L::broadcast(static_cast<double>(numPairs));
        const std::ptrdiff_t steps = numPairs + last;
        std::ptrdiff_t t = 0;
        // Filling: sections above t have no pair yet.
        for (; t < steps && t < last; ++t) {
            const V f0 = t < numPairs ? fresh(e, 2 * t) : L::zero();
            const V f1 = t < numPairs ? fresh(e, 2 * t + 1) : L::zero();
            step<true>(f0, f1, L::broadcast(static_cast<double>(t)), pairs);
        }
        for (; t < numPairs; ++t) {
            step<false>(fresh(e, 2 * t), fresh(e, 2 * t + 1), pairs, pairs);
            emit(e, 2 * (t - last), out0[last / 2], last % 2);
            emit(e, 2 * (t - last) + 1, out1[last / 2], last % 2);
        }
        // Draining: sections below t - numPairs + 1 are done.
        for (; t < steps; ++t) {
            step<true>(L::zero(), L::zero(), L::broadcast(static_cast<double>(t)), pairs);
            emit(e, 2 * (t - last), out0[last / 2], last % 2);
            emit(e, 2 * (t - last) + 1, out1[last / 2], last % 2);
        }
        for (int v = 0; v < NV; ++v) {
            storeState<L>(dly, v, numQuads, w1[v]);
            storeState<L>(dly + S, v, numQuads, w2[v]);
        }
    }
};

template <class L, int NV>
void groupRun(const float* coef, int numQuads, float* dly, const Ends& e, std::ptrdiff_t numPairs) {
    Cascade<L, NV> c;
    c.run(coef, numQuads, dly, e, numPairs);
}

// One group of at most kMaxSections sections over numPairs pairs.
template <class L>
void groupPairs(const float* coef, int numQuads, float* dly, const Ends& e,
                std::ptrdiff_t numPairs) {
    switch ((numQuads + 1) / 2) {
        case 1:
            return groupRun<L, 1>(coef, numQuads, dly, e, numPairs);
        case 2:
            return groupRun<L, 2>(coef, numQuads, dly, e, numPairs);
        case 3:
            return groupRun<L, 3>(coef, numQuads, dly, e, numPairs);
        default:
            return groupRun<L, 4>(coef, numQuads, dly, e, numPairs);
    }
}

// A longer cascade runs group after group over chunks of the block; a group's outputs wait in
// a chunk buffer as exact doubles, so the next group reads the values the one-pass recursion
// would have passed on.
template <class L>
void cascadePairs(const float* taps, int numQuads, float* dly, const float* in, float* out,
                  std::ptrdiff_t numPairs) {
    constexpr std::ptrdiff_t S = L::kStride;
    const double g = taps[0];
    if (numQuads <= kMaxSections)
        return groupPairs<L>(taps + 1, numQuads, dly, Ends{g, in, nullptr, out, nullptr}, numPairs);
    constexpr std::ptrdiff_t kChunk = 256;  // pairs
    double bufA[2 * kChunk * S], bufB[2 * kChunk * S];
    for (std::ptrdiff_t p0 = 0; p0 < numPairs; p0 += kChunk) {
        const std::ptrdiff_t pairs = numPairs - p0 < kChunk ? numPairs - p0 : kChunk;
        const double* src = nullptr;
        double* dst = bufA;
        for (int q = 0; q < numQuads; q += kMaxSections) {
            const int count = numQuads - q < kMaxSections ? numQuads - q : kMaxSections;
            const bool first = q == 0, final = q + count == numQuads;
            const Ends e{g, first ? in + 2 * p0 * S : nullptr, src,
                         final ? out + 2 * p0 * S : nullptr, final ? nullptr : dst};
            groupPairs<L>(taps + 1 + 4 * q, count, dly + 2 * q * S, e, pairs);
            src = dst;
            dst = dst == bufA ? bufB : bufA;
        }
    }
}

template <class L>
void cascadeBlock(IirKernelFn portable, const float* taps, int32_t order, float* dly,
                  const float* in, float* out, std::ptrdiff_t n) {
    const int numQuads = order / 2;
    const std::ptrdiff_t pairs = n / 2;
    if (numQuads < 1 || pairs == 0) return portable(taps, order, dly, in, out, n);
    cascadePairs<L>(taps, numQuads, dly, in, out, pairs);
    // An odd last sample is a single-sample step, from the delay line just written back.
    if (n % 2) {
        const std::ptrdiff_t i = n - 1;
        portable(taps, order, dly, in + i * L::kStride, out + i * L::kStride, 1);
    }
}

void realBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    cascadeBlock<RealLanes>(kIirScalar.realBiquad, taps, order, dly, in, out, n);
}

void cplxBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    cascadeBlock<ComplexLanes>(kIirScalar.cplxBiquad, taps, order, dly, in, out, n);
}

// ---- direct form, real: delay elements in pairs -------------------------------------------

// Packed conversions even for one value: the scalar forms merge into their destination, which
// costs about two cycles more per rounding on the recursion's critical path.
inline __m128d roundPd(__m128d v) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}
inline __m128d loadPair(const float* p) {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}
inline void storePair(float* p, __m128d v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}

// Two-sample steps of order N >= 2 over numPairs pairs. Elements 0 and 1 feed the next step's
// outputs and lie on the recursion's critical path, so each is computed alone in lane 0 of its
// own register: no shuffle or blend stands between the rounding of one step and the first sum
// of the next (lane 1 of these registers carries values nobody reads). Elements 2 onwards go in
// pairs, vector v holding elements 2v and 2v + 1; element N of the padding lane (odd N) holds
// -0.0, the one value whose addition changes no operand, so the generic update serves element
// N - 2 as well.
template <int N>
void realDirectPairs(const float* taps, float* dly, const float* in, float* out,
                     std::ptrdiff_t numPairs) {
    constexpr int NV = (N + 1) / 2;
    auto b = [&](int k) { return k <= N ? static_cast<double>(taps[k]) : 0.0; };
    auto a = [&](int k) { return k <= N ? static_cast<double>(taps[N + k]) : 0.0; };
    __m128d B1[NV], A1[NV], B2[NV], A2[NV], S[NV];  // index 0 unused
    for (int v = 1; v < NV; ++v) {
        B1[v] = _mm_set_pd(b(2 * v + 2), b(2 * v + 1));
        A1[v] = _mm_set_pd(a(2 * v + 2), a(2 * v + 1));
        B2[v] = _mm_set_pd(b(2 * v + 3), b(2 * v + 2));
        A2[v] = _mm_set_pd(a(2 * v + 3), a(2 * v + 2));
        const double hi = 2 * v + 1 < N ? static_cast<double>(dly[2 * v + 1]) : -0.0;
        S[v] = _mm_set_pd(hi, dly[2 * v]);
    }
    const __m128d b0 = _mm_set1_pd(b(0)), b1 = _mm_set1_pd(b(1)), a1 = _mm_set1_pd(a(1));
    const __m128d b2 = _mm_set1_pd(b(2)), a2 = _mm_set1_pd(a(2));
    const __m128d b3 = _mm_set1_pd(b(3)), a3 = _mm_set1_pd(a(3));
    __m128d s0 = _mm_set1_pd(dly[0]), s1 = _mm_set1_pd(dly[1]);
    const __m128d negZero = _mm_set1_pd(-0.0);
    for (std::ptrdiff_t p = 0; p < numPairs; ++p) {
        const __m128d xs = loadPair(in + 2 * p);
        const __m128d x0 = _mm_movedup_pd(xs), x1 = _mm_unpackhi_pd(xs, xs);
        const __m128d y0 = (b0 * x0) + s0;
        const __m128d y1 = (((b0 * x1) + (b1 * x0)) - (a1 * y0)) + s1;
        storePair(out + 2 * p, _mm_unpacklo_pd(y0, y1));
        __m128d n0 = (((b1 * x1) - (a1 * y1)) + (b2 * x0)) - (a2 * y0);
        if constexpr (N > 2) n0 = n0 + S[1];
        __m128d n1;
        if constexpr (N == 2) {
            n1 = (b2 * x1) - (a2 * y1);
        } else {
            n1 = (((b2 * x1) - (a2 * y1)) + (b3 * x0)) - (a3 * y0);
            if constexpr (N > 3) n1 = n1 + _mm_unpackhi_pd(S[1], S[1]);
        }
        const __m128d Y0 = _mm_movedup_pd(y0), Y1 = _mm_movedup_pd(y1);
        for (int v = 1; v < NV; ++v) {
            const __m128d t1 = (B1[v] * x1) - (A1[v] * Y1);
            const __m128d t2 = (t1 + (B2[v] * x0)) - (A2[v] * Y0);
            __m128d next;
            if (v < NV - 1)
                next = t2 + S[v + 1];
            else if constexpr (N % 2 == 0)
                next = _mm_move_sd(t1, t2);  // element N - 2 without a carried sum, N - 1
            else
                next = _mm_move_sd(negZero, t1);  // element N - 1, then the padding
            S[v] = roundPd(next);
        }
        s0 = roundPd(n0);
        s1 = roundPd(n1);
    }
    dly[0] = static_cast<float>(_mm_cvtsd_f64(s0));
    dly[1] = static_cast<float>(_mm_cvtsd_f64(s1));
    for (int v = 1; v < NV; ++v) {
        dly[2 * v] = static_cast<float>(_mm_cvtsd_f64(S[v]));
        if (2 * v + 1 < N)
            dly[2 * v + 1] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(S[v], S[v])));
    }
}

// ---- direct form, complex: one element (re, im) per vector ----------------------------------

template <int N>
void cplxDirectPairs(const float* taps, float* dly, const float* in, float* out,
                     std::ptrdiff_t numPairs) {
    __m128d B[N + 1], A[N + 1], S[N];
    for (int k = 0; k <= N; ++k) {
        B[k] = _mm_set1_pd(taps[k]);
        A[k] = k ? _mm_set1_pd(taps[N + k]) : _mm_setzero_pd();
    }
    for (int k = 0; k < N; ++k)
        S[k] = loadPair(dly + 2 * k);
    for (std::ptrdiff_t p = 0; p < numPairs; ++p) {
        const __m128d X0 = loadPair(in + 4 * p), X1 = loadPair(in + 4 * p + 2);
        const __m128d y0 = (B[0] * X0) + S[0];
        const __m128d y1 = (((B[0] * X1) + (B[1] * X0)) - (A[1] * y0)) + S[1];
        storePair(out + 4 * p, y0);
        storePair(out + 4 * p + 2, y1);
        for (int k = 2; k < N; ++k)
            S[k - 2] =
                roundPd(((((B[k - 1] * X1) - (A[k - 1] * y1)) + (B[k] * X0)) - (A[k] * y0)) + S[k]);
        S[N - 2] = roundPd((((B[N - 1] * X1) - (A[N - 1] * y1)) + (B[N] * X0)) - (A[N] * y0));
        S[N - 1] = roundPd((B[N] * X1) - (A[N] * y1));
    }
    for (int k = 0; k < N; ++k)
        storePair(dly + 2 * k, S[k]);
}

// Order 1, complex: the imaginary part feeds back its stored output, the real part the exact one.
void cplxFirstOrder(const float* taps, float* dly, const float* in, float* out, std::ptrdiff_t n) {
    const __m128d b0 = _mm_set1_pd(taps[0]), b1 = _mm_set1_pd(taps[1]), a1 = _mm_set1_pd(taps[2]);
    __m128d s = loadPair(dly);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const __m128d x = loadPair(in + 2 * i);
        const __m128d y = (b0 * x) + s;
        storePair(out + 2 * i, y);
        const __m128d fb = _mm_move_sd(roundPd(y), y);
        s = roundPd((b1 * x) - (a1 * fb));
    }
    storePair(dly, s);
}

// Order 0: y = x * b0, independent per sample.
void gainOnly(const float* taps, const float* in, float* out, std::ptrdiff_t n) {
    const __m256d b0 = _mm256_set1_pd(taps[0]);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_cvtps_pd(_mm_loadu_ps(in + i)) * b0));
    for (; i < n; ++i)
        out[i] = static_cast<float>(static_cast<double>(in[i]) * taps[0]);
}

using PairsFn = void (*)(const float*, float*, const float*, float*, std::ptrdiff_t);

template <template <int> class Pick>
PairsFn pickOrder(int32_t order) {
    switch (order) {
        case 2:
            return Pick<2>::fn;
        case 3:
            return Pick<3>::fn;
        case 4:
            return Pick<4>::fn;
        case 5:
            return Pick<5>::fn;
        case 6:
            return Pick<6>::fn;
        case 7:
            return Pick<7>::fn;
        case 8:
            return Pick<8>::fn;
        case 9:
            return Pick<9>::fn;
        case 10:
            return Pick<10>::fn;
        case 11:
            return Pick<11>::fn;
        case 12:
            return Pick<12>::fn;
        default:
            return nullptr;
    }
}
static_assert(kMaxOrder == 12, "pickOrder lists the orders with their own kernel");

template <int N>
struct RealPick {
    static constexpr PairsFn fn = &realDirectPairs<N>;
};
template <int N>
struct CplxPick {
    static constexpr PairsFn fn = &cplxDirectPairs<N>;
};

void directBlock(IirKernelFn portable, PairsFn pairsFn, std::ptrdiff_t stride, const float* taps,
                 int32_t order, float* dly, const float* in, float* out, std::ptrdiff_t n) {
    const std::ptrdiff_t pairs = n / 2;
    if (!pairsFn || pairs == 0) return portable(taps, order, dly, in, out, n);
    pairsFn(taps, dly, in, out, pairs);
    if (n % 2) {
        const std::ptrdiff_t i = n - 1;
        portable(taps, order, dly, in + i * stride, out + i * stride, 1);
    }
}

void realDirect(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    if (order == 0) return gainOnly(taps, in, out, n);
    directBlock(kIirScalar.realDirect, pickOrder<RealPick>(order), 1, taps, order, dly, in, out, n);
}

void cplxDirect(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    if (order == 0) return gainOnly(taps, in, out, 2 * n);
    if (order == 1) return cplxFirstOrder(taps, dly, in, out, n);
    directBlock(kIirScalar.cplxDirect, pickOrder<CplxPick>(order), 2, taps, order, dly, in, out, n);
}

}  // namespace

const IirKernels kIirAvx2 = {realDirect, realBiquad, cplxDirect, cplxBiquad};

}  // namespace orv::avx2
