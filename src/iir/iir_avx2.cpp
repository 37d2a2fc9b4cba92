// IIR kernels for x86-64 with AVX2: the same expressions as the portable kernels, evaluated on
// independent work side by side. No fused multiply-add is used: every product here is rounded
// to double before its sum, as in the portable kernels (the file is built with -mfma, but the
// intrinsics are plain multiplies and adds and -ffp-contract=off keeps them apart).
//
// The recursion is serial in time, so the lanes hold what is independent within one step:
//  - cascade, real: two sections per 128-bit vector (up to four sections) or four per 256-bit
//    vector; complex: two sections per 256-bit vector, each 128-bit half holding one section's
//    real and imaginary parts;
//  - direct form, real: delay elements in pairs per 128-bit vector, the two that feed the next
//    outputs alone; complex: one element (re, im) per 128-bit vector.
// The cascade is software-pipelined: at step t section j works on sample pair t - j, so the
// sections of a step do not wait for each other and only the first and last steps of a block
// (where some sections have no pair) need a lane mask; more than eight sections run as groups
// of eight, one group after another. Coefficients and delay values stay in registers for the
// whole block; the delay values are kept rounded to single precision, exactly as the portable
// kernels reload them, and are written back once at the end.
#include <immintrin.h>

#include <cmath>

#include "iir/iir_kernels.hpp"

namespace orv::avx2 {

namespace {

constexpr int kMaxSections = 8;  // in one software-pipelined group
constexpr int kMaxOrder = 12;    // direct forms of higher order run on the portable kernels

// ---- lane operations of the three cascade layouts -------------------------------------------

// A lane holds one channel (real, or the real or imaginary part) of one section; lane
// i * kStride + c of vector v is channel c of section kLanes * v + i. Everything but the
// arithmetic goes through these few operations.
struct RealPairLanes {  // two sections per 128-bit vector
    using V = __m128d;
    static constexpr int kStride = 1;  // floats per sample and per delay element
    static constexpr int kLanes = 2;   // sections per vector
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V zero() { return _mm_setzero_pd(); }
    static V round(V v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
    // First vector: the new sample enters lane 0, section 0's output moves to lane 1.
    static V feedFirst(V fresh, V out) { return _mm_shuffle_pd(fresh, out, 0); }
    // Later vectors: the previous vector's upper section feeds this vector's lower one.
    static V feed(V prevOut, V out) { return _mm_shuffle_pd(prevOut, out, 1); }
    static V select(V mask, V a, V b) { return _mm_blendv_pd(b, a, mask); }
    static V keep(V mask, V a) { return _mm_and_pd(mask, a); }  // zero where mask is clear
    static V broadcast(double x) { return _mm_set1_pd(x); }
    static V live(V lag, V pairs) {
        return _mm_and_pd(_mm_cmple_pd(_mm_setzero_pd(), lag), _mm_cmplt_pd(lag, pairs));
    }
    static V input(double g, const float* x) { return _mm_set_sd(g * static_cast<double>(*x)); }
    static V inputExact(const double* u) { return _mm_load_sd(u); }
    // The channels of section lane (0 ... kLanes - 1) in the low end of a 128-bit vector, by a
    // variable permutation set up once per block (the output section is known only then).
    static __m256i pickIndex(int lane) { return _mm256_set1_epi64x(2 * lane); }
    static __m128d pick(V v, __m256i index) {
        return _mm_permutevar_pd(v, _mm256_castsi256_si128(index));
    }
};

// What the two 256-bit layouts share.
struct WideLanes {
    using V = __m256d;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V zero() { return _mm256_setzero_pd(); }
    static V round(V v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
    static V select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    static V keep(V mask, V a) { return _mm256_and_pd(mask, a); }
    static V broadcast(double x) { return _mm256_set1_pd(x); }
    static V live(V lag, V pairs) {
        return _mm256_and_pd(_mm256_cmp_pd(_mm256_setzero_pd(), lag, _CMP_LE_OQ),
                             _mm256_cmp_pd(lag, pairs, _CMP_LT_OQ));
    }
    static __m128d pick(V v, __m256i index) {
        return _mm256_castpd256_pd128(
            _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), index)));
    }
};

struct RealQuadLanes : WideLanes {  // four sections per 256-bit vector
    static constexpr int kStride = 1;
    static constexpr int kLanes = 4;
    // Outputs move up one lane (3, 0, 1, 2), and lane 0 takes the fresh value or the previous
    // vector's top section.
    static V up(V v) { return _mm256_permute4x64_pd(v, 0x93); }
    static V feedFirst(V fresh, V out) { return _mm256_blend_pd(up(out), fresh, 1); }
    static V feed(V prevOut, V out) { return _mm256_blend_pd(up(out), up(prevOut), 1); }
    static V input(double g, const float* x) {
        return _mm256_castpd128_pd256(_mm_set_sd(g * static_cast<double>(*x)));
    }
    static V inputExact(const double* u) { return _mm256_castpd128_pd256(_mm_load_sd(u)); }
    static __m256i pickIndex(int lane) {
        return _mm256_setr_epi32(2 * lane, 2 * lane + 1, 0, 0, 0, 0, 0, 0);
    }
};

struct ComplexLanes : WideLanes {  // two sections per vector, each half (re, im) of one section
    static constexpr int kStride = 2;
    static constexpr int kLanes = 2;
    static V feedFirst(V fresh, V out) { return _mm256_permute2f128_pd(fresh, out, 0x20); }
    static V feed(V prevOut, V out) { return _mm256_permute2f128_pd(prevOut, out, 0x21); }
    static V input(double g, const float* x) {
        const __m128 xs = _mm_castsi128_ps(_mm_loadu_si64(x));  // may-alias load of two floats
        return _mm256_castpd128_pd256(_mm_mul_pd(_mm_set1_pd(g), _mm_cvtps_pd(xs)));
    }
    static V inputExact(const double* u) { return _mm256_castpd128_pd256(_mm_loadu_pd(u)); }
    static __m256i pickIndex(int lane) {
        return _mm256_setr_epi32(4 * lane, 4 * lane + 1, 4 * lane + 2, 4 * lane + 3, 0, 0, 0, 0);
    }
};

// Set-up and write-back of vector v: one value per lane, from sections that exist (absent
// sections read as zero and are never written). step: floats between consecutive sections.
template <class L>
typename L::V gatherLanes(const float* p, int v, int count, std::ptrdiff_t step, bool perChannel) {
    double t[L::kLanes * L::kStride];
    for (int i = 0; i < L::kLanes; ++i) {
        const int q = L::kLanes * v + i;
        for (int c = 0; c < L::kStride; ++c)
            t[i * L::kStride + c] = q < count ? p[q * step + (perChannel ? c : 0)] : 0.0;
    }
    return L::load(t);
}

template <class L>
void scatterLanes(float* p, int v, int count, std::ptrdiff_t step, typename L::V x) {
    double t[L::kLanes * L::kStride];
    L::store(t, x);
    for (int i = 0; i < L::kLanes; ++i) {
        const int q = L::kLanes * v + i;
        if (q < count)
            for (int c = 0; c < L::kStride; ++c)
                p[q * step + c] = static_cast<float>(t[i * L::kStride + c]);
    }
}

template <class L>
typename L::V sectionIndex(int v) {
    double t[L::kLanes * L::kStride];
    for (int i = 0; i < L::kLanes * L::kStride; ++i) {
        const int section = L::kLanes * v + i / L::kStride;  // the same for each channel
        t[i] = section;
    }
    return L::load(t);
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
    V present[NV];  // lanes of sections that exist

    // One step: section j handles pair t - j. With Masked, sections without a pair in this step
    // keep their delay values (their outputs are never used).
    //
    // A lane that does no work of the portable kernels must raise no floating-point flag that
    // they would not: with the invalid trap unmasked that kills the host. So a lane without a
    // section (its coefficients are zero), and with Masked a section without a pair, computes
    // from zeros instead of the infinities a diverging filter passes along: a product of zero
    // and infinity raises invalid. Zero times a finite coefficient raises nothing; a cascade
    // with an infinite coefficient runs on the portable kernels (see cascadeBlock).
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
            V p1 = w1[v], p2 = w2[v], live{};
            if constexpr (Masked) {
                live = L::keep(present[v], L::live(tv - index[v], pairs));
                in0[v] = L::keep(live, in0[v]);
                in1[v] = L::keep(live, in1[v]);
                p1 = L::keep(live, p1);
                p2 = L::keep(live, p2);
            } else if (v == NV - 1) {  // only the last vector has lanes without a section
                in0[v] = L::keep(present[v], in0[v]);
                in1[v] = L::keep(present[v], in1[v]);
            }
            const V w = (in0[v] - a1[v] * p1) - a2[v] * p2;
            const V wn = (in1[v] - a1[v] * w) - a2[v] * p1;
            out0[v] = (w + b1[v] * p1) + b2[v] * p2;
            out1[v] = (wn + b1[v] * w) + b2[v] * p1;
            if constexpr (Masked) {
                const V n1 = L::round(wn), n2 = L::round(w);
                w1[v] = L::select(live, n1, w1[v]);
                w2[v] = L::select(live, n2, w2[v]);
            } else {
                w1[v] = L::round(wn);
                w2[v] = L::round(w);
            }
        }
    }

    // Source and sink are fixed per instantiation: a test in the loop costs a fifth of the
    // throughput of the latency-bound cascades.
    template <bool FromFloats>
    V fresh(const Ends& e, std::ptrdiff_t sample) const {
        constexpr std::ptrdiff_t S = L::kStride;
        if constexpr (FromFloats)
            return L::input(e.g, e.in + sample * S);
        else
            return L::inputExact(e.inExact + sample * S);
    }
    template <bool ToFloats>
    void emit(const Ends& e, std::ptrdiff_t sample, V v, __m256i pickIndex) const {
        const __m128d u = L::pick(v, pickIndex);
        if constexpr (L::kStride == 1) {
            if constexpr (ToFloats)
                e.out[sample] = static_cast<float>(_mm_cvtsd_f64(u));
            else
                _mm_store_sd(e.outExact + sample, u);
        } else {
            if constexpr (ToFloats)
                _mm_storel_pi(reinterpret_cast<__m64*>(e.out + 2 * sample), _mm_cvtpd_ps(u));
            else
                _mm_storeu_pd(e.outExact + 2 * sample, u);
        }
    }

    // Sections coef[4q ...] with delay elements dly[2q ...], q < numQuads <= kLanes * NV.
    template <bool FromFloats, bool ToFloats>
    void run(const float* coef, int numQuads, float* dly, const Ends& e, std::ptrdiff_t numPairs) {
        constexpr std::ptrdiff_t S = L::kStride;
        for (int v = 0; v < NV; ++v) {
            a1[v] = gatherLanes<L>(coef, v, numQuads, 4, false);
            a2[v] = gatherLanes<L>(coef + 1, v, numQuads, 4, false);
            b1[v] = gatherLanes<L>(coef + 2, v, numQuads, 4, false);
            b2[v] = gatherLanes<L>(coef + 3, v, numQuads, 4, false);
            w1[v] = gatherLanes<L>(dly, v, numQuads, 2 * S, true);
            w2[v] = gatherLanes<L>(dly + S, v, numQuads, 2 * S, true);
            out0[v] = out1[v] = L::zero();
            index[v] = sectionIndex<L>(v);
            present[v] = L::live(index[v], L::broadcast(numQuads));
        }
        const int last = numQuads - 1;  // the group's output section
        const __m256i outLane = L::pickIndex(last % L::kLanes);
        const V pairs = L::broadcast(static_cast<double>(numPairs));
        const std::ptrdiff_t steps = numPairs + last;
        std::ptrdiff_t t = 0;
        // Filling: sections above t have no pair yet.
        for (; t < steps && t < last; ++t) {
            const V f0 = t < numPairs ? fresh<FromFloats>(e, 2 * t) : L::zero();
            const V f1 = t < numPairs ? fresh<FromFloats>(e, 2 * t + 1) : L::zero();
            step<true>(f0, f1, L::broadcast(static_cast<double>(t)), pairs);
        }
        for (; t < numPairs; ++t) {
            step<false>(fresh<FromFloats>(e, 2 * t), fresh<FromFloats>(e, 2 * t + 1), pairs, pairs);
            emit<ToFloats>(e, 2 * (t - last), out0[last / L::kLanes], outLane);
            emit<ToFloats>(e, 2 * (t - last) + 1, out1[last / L::kLanes], outLane);
        }
        // Draining: sections below t - numPairs + 1 are done.
        for (; t < steps; ++t) {
            step<true>(L::zero(), L::zero(), L::broadcast(static_cast<double>(t)), pairs);
            emit<ToFloats>(e, 2 * (t - last), out0[last / L::kLanes], outLane);
            emit<ToFloats>(e, 2 * (t - last) + 1, out1[last / L::kLanes], outLane);
        }
        for (int v = 0; v < NV; ++v) {
            scatterLanes<L>(dly, v, numQuads, 2 * S, w1[v]);
            scatterLanes<L>(dly + S, v, numQuads, 2 * S, w2[v]);
        }
    }
};

template <class L, int NV>
void groupRun(const float* coef, int numQuads, float* dly, const Ends& e, std::ptrdiff_t numPairs) {
    Cascade<L, NV> c;
#ifdef __clang_analyzer__
    // Exactly one end of each side is set. The analyser cannot follow that from the callers,
    // and a test in the real build changes how the compiler lays out the dispatch below (the
    // complex cascades lost a fifth of their speed).
    if (!e.in == !e.inExact || !e.out == !e.outExact) return;
#endif
    if (e.in && e.out)
        c.template run<true, true>(coef, numQuads, dly, e, numPairs);
    else if (e.in)
        c.template run<true, false>(coef, numQuads, dly, e, numPairs);
    else if (e.out)
        c.template run<false, true>(coef, numQuads, dly, e, numPairs);
    else
        c.template run<false, false>(coef, numQuads, dly, e, numPairs);
}

// One group of at most kMaxSections sections over numPairs pairs.
template <class L>
void groupPairs(const float* coef, int numQuads, float* dly, const Ends& e,
                std::ptrdiff_t numPairs) {
    const int vecs = (numQuads + L::kLanes - 1) / L::kLanes;
    static_assert(kMaxSections == 8, "the cases below cover groups of up to eight sections");
    if constexpr (L::kLanes == 4) {
        if (vecs == 1) return groupRun<L, 1>(coef, numQuads, dly, e, numPairs);
        return groupRun<L, 2>(coef, numQuads, dly, e, numPairs);
    } else {
        switch (vecs) {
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

// The idle lanes of the pipelined cascade multiply its coefficients by zero (see Cascade::step).
bool hasInfinity(const float* p, int count) {
    for (int i = 0; i < count; ++i)
        // Compared with both infinities rather than through std::fabs, whose inline copy an
        // unoptimised build would emit as a symbol other tiers could link to.
        if (p[i] == HUGE_VALF || p[i] == -HUGE_VALF) return true;
    return false;
}

template <class L>
void cascadeBlock(IirKernelFn portable, const float* taps, int32_t order, float* dly,
                  const float* in, float* out, std::ptrdiff_t n) {
    const int numQuads = order / 2;
    const std::ptrdiff_t pairs = n / 2;
    if (numQuads < 1 || pairs == 0 || hasInfinity(taps, 1 + 4 * numQuads))
        return portable(taps, order, dly, in, out, n);
    cascadePairs<L>(taps, numQuads, dly, in, out, pairs);
    // An odd last sample is a single-sample step, from the delay line just written back.
    if (n % 2) {
        const std::ptrdiff_t i = n - 1;
        portable(taps, order, dly, in + i * L::kStride, out + i * L::kStride, 1);
    }
}

void realBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    // Up to four sections, two per vector keep every lane move within 128 bits and the
    // recursion at its latency bound; longer cascades run out of arithmetic throughput first, and
    // four sections per vector halve the work.
    if (order / 2 <= 4)
        cascadeBlock<RealPairLanes>(scalar::kIir.realBiquad, taps, order, dly, in, out, n);
    else
        cascadeBlock<RealQuadLanes>(scalar::kIir.realBiquad, taps, order, dly, in, out, n);
}

void cplxBiquad(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    cascadeBlock<ComplexLanes>(scalar::kIir.cplxBiquad, taps, order, dly, in, out, n);
}

// ---- direct form, real: delay elements in pairs -------------------------------------------

// Packed conversions even for one value: the scalar forms merge into their destination, which
// costs about two cycles more per rounding on the recursion's critical path.
inline __m128d roundPd(__m128d v) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}
inline __m128d loadPair(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si64(p)));
}
inline void storePair(float* p, __m128d v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
}

// Two-sample steps of order N >= 2 over numPairs pairs. Elements 0 and 1 feed the next step's
// outputs and lie on the recursion's critical path, so each is computed alone in lane 0 of its
// own register: no shuffle or blend stands between the rounding of one step and the first sum
// of the next. Elements 2 onwards go in pairs, vector v holding elements 2v and 2v + 1; for odd
// N the upper lane of the last vector is padding (element N, held at -0.0).
// Every lane computes either work of the portable kernels or values that raise no
// floating-point flag, so that the flags (and the traps of a host that unmasks them) are the
// portable kernels' ones: lane 1 of the registers of elements 0 and 1 repeats lane 0, and no
// product meets the zero coefficients of the padding (zero times an infinite output would raise
// invalid).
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
        if constexpr (N > 2) n0 = n0 + _mm_movedup_pd(S[1]);
        __m128d n1;
        if constexpr (N == 2) {
            n1 = (b2 * x1) - (a2 * y1);
        } else {
            n1 = (((b2 * x1) - (a2 * y1)) + (b3 * x0)) - (a3 * y0);
            if constexpr (N > 3) n1 = n1 + _mm_unpackhi_pd(S[1], S[1]);
        }
        const __m128d Y0 = _mm_movedup_pd(y0), Y1 = _mm_movedup_pd(y1);
        // The last vector has a lane whose result is not used: its sums are scalar operations
        // (the _sd forms), since a compiler may fill an unused lane of a packed one with any
        // operands, an infinite output times a zero coefficient among them.
        for (int v = 1; v < NV; ++v) {
            __m128d next;
            if (v < NV - 1) {
                const __m128d t1 = (B1[v] * x1) - (A1[v] * Y1);
                const __m128d t2 = (t1 + (B2[v] * x0)) - (A2[v] * Y0);
                next = t2 + S[v + 1];
                // For odd N element N - 2 (the upper lane of the next to last vector) has no
                // carried sum: adding the padding would turn +0 into -0 when rounding down.
                if (N % 2 == 1 && v == NV - 2) next = _mm_blend_pd(next, t2, 2);
            } else if constexpr (N % 2 == 0) {
                // Element N - 2 without a carried sum (lower lane), element N - 1 (upper).
                const __m128d t1 = (B1[v] * x1) - (A1[v] * Y1);
                next = _mm_sub_sd(_mm_add_sd(t1, _mm_mul_sd(B2[v], x0)), _mm_mul_sd(A2[v], Y0));
            } else {  // element N - 1, then the padding
                const __m128d t1 = _mm_sub_sd(_mm_mul_sd(B1[v], x1), _mm_mul_sd(A1[v], Y1));
                next = _mm_move_sd(negZero, t1);
            }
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
    directBlock(scalar::kIir.realDirect, pickOrder<RealPick>(order), 1, taps, order, dly, in, out,
                n);
}

void cplxDirect(const float* taps, int32_t order, float* dly, const float* in, float* out,
                std::ptrdiff_t n) {
    if (order == 0) return gainOnly(taps, in, out, 2 * n);
    if (order == 1) return cplxFirstOrder(taps, dly, in, out, n);
    directBlock(scalar::kIir.cplxDirect, pickOrder<CplxPick>(order), 2, taps, order, dly, in, out,
                n);
}

}  // namespace

const IirKernels kIir = {realDirect, realBiquad, cplxDirect, cplxBiquad};

}  // namespace orv::avx2
