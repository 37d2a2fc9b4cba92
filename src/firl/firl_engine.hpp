// Block driver shared by the per-ISA FIR kernel files. Each including file compiles its own
// copy (everything here has internal linkage), so the AVX2 build of this code never meets the
// baseline one at link time. Nothing here may include frame/dispatch.hpp.
//
// Every output of every mode is one sum over a run of taps:
//
//   y[r + m*U] = sum over k < cnt(p_r) of h[p_r + k*U] * x[s_r + m*D - k]
//
// where r (0..U-1) is the output's class, p_r its grid phase and s_r the newest input at or
// before its grid position (x[-1 - e] is delay element e). Single rate is U = D = 1. The
// driver copies the samples a chunk of outputs needs into a stack window of doubles and hands
// runs of outputs of one class to the ISA's dot routine, which keeps one output per lane and
// adds that output's products in tap order. Since no output's sum depends on how the others
// are computed, the history needs no code path of its own: outputs that reach back into it
// find it in the window, just before the block's first input. The grouping of the products
// differs only where the single-rate definition pairs them (outputs from pairedFrom on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/memory.hpp"
#include "orv.h"

namespace orv {
namespace {

using Index = std::int64_t;

// One dot routine call: count outputs of one class, over one run of taps. Output m takes
// tap k (counted from the run's start) times x[m * step - k].
struct DotJob {
    const double* x;
    std::ptrdiff_t step;     // D: inputs between consecutive outputs of a class
    const float* h;          // first tap of the run
    std::ptrdiff_t hStride;  // U
    std::ptrdiff_t taps;     // may be 0 (a grid phase without taps yields 0.0)
    std::ptrdiff_t count;    // outputs
    bool paired;             // single-rate direct phase: taps added to each other in pairs
    bool lead;               // paired with odd T: the run's first tap is added alone
    const double* accIn;     // running sums to continue, or null to start at 0.0
    double* accOut;          // where to leave the sums, or null to round them into out
    float* out;
    std::ptrdiff_t outStride;
};

using DotFn = void (*)(const DotJob&);

// Four classes side by side: interpolation by a multiple of 4 without decimation, where the
// classes r .. r + 3 share their newest input and have the phases p .. p + 3. Output m of
// lane l is out[m * outStride + l] and takes the taps h[l + k * hStride], k < laneTaps[l],
// times x[m - k].
struct ClassJob {
    const double* x;
    const float* h;
    std::ptrdiff_t hStride;
    std::ptrdiff_t laneTaps[4];  // non-increasing, the first at most one above the last
    std::ptrdiff_t count;
    float* out;
    std::ptrdiff_t outStride;
};

using ClassFn = void (*)(const ClassJob&);

inline constexpr Index kWindow = 2048;  // doubles of sample window on the stack (16 KiB)
inline constexpr Index kAccs = 256;     // running sums kept between tap chunks (2 KiB)

Index minIdx(Index a, Index b) {
    return a < b ? a : b;
}
Index maxIdx(Index a, Index b) {
    return a > b ? a : b;
}

struct Signal {
    const float* x;  // the block: nIn inputs
    Index nIn;
    const float* dly;  // history, newest first
    Index L;
};

// win[c] = x[t0 + c] for c in [c0, c1), the history standing in for negative positions.
// Positions before the history or after the block read as 0.0; the driver never feeds them
// to a tap.
void fillWindow(double* win, Index t0, Index c0, Index c1, const Signal& s) {
    Index c = c0;
    for (; c < c1 && t0 + c < 0; ++c) {
        const Index e = -1 - (t0 + c);
        win[c] = e < s.L ? static_cast<double>(s.dly[e]) : 0.0;
    }
    const Index cIn = minIdx(c1, s.nIn - t0);
    const float* src = s.x + t0;
    for (; c < cIn; ++c)
        win[c] = static_cast<double>(src[c]);
    for (; c < c1; ++c)
        win[c] = 0.0;
}

// The newest L inputs become the delay line; when the block is shorter, the older history
// moves up by the block's length.
void updateDelay(const Signal& s, float* dly) {
    if (s.nIn < s.L)
        moveBytes(dly + s.nIn, dly, static_cast<std::ptrdiff_t>((s.L - s.nIn) * sizeof(float)));
    const Index keep = minIdx(s.L, s.nIn);
    for (Index e = 0; e < keep; ++e)
        dly[e] = s.x[s.nIn - 1 - e];
}

struct Rates {
    Index U, Pu, D, Pd;
    Index T;           // taps on the grid
    Index pairedFrom;  // outputs from here on take the paired grouping (single rate only)
    bool oddT;
};

struct ClassInfo {
    Index phase, newest, taps;
};

ClassInfo classOf(const Rates& g, Index r) {
    const Index a = g.Pd + r * g.D - g.Pu + g.U;  // positive: Pu < U
    ClassInfo c;
    c.phase = a % g.U;
    c.newest = a / g.U - 1;
    c.taps = c.phase < g.T ? (g.T - c.phase + g.U - 1) / g.U : 0;
    return c;
}

template <DotFn Dot, ClassFn Classes>
void runFir(const float* h, const Rates& g, const Signal& s, float* y, Index n) {
    alignas(32) double win[kWindow];
    alignas(32) double accs[kAccs];

    const Index U = g.U, D = g.D;
    const Index maxTaps = (g.T + U - 1) / U;
    const Index spread = classOf(g, U - 1).newest - classOf(g, 0).newest;
    const Index lead = g.oddT ? 1 : 0;

    // Plan: outputs per chunk, classes per batch, taps per chunk. In the common case one
    // window holds every tap of every class for a chunk of outputs, and consecutive chunks
    // overlap, so the window slides and each input is converted once. Filters too long for
    // that cut their tap runs into chunks and carry the running sums in accs.
    Index chunkOut, batch, chunkTaps;
    bool slide = false;
    if (spread + maxTaps + 31 * D <= kWindow) {
        chunkTaps = maxTaps;
        chunkOut = 1 + (kWindow - spread - maxTaps) / D;
        // Whole multiples of 32 outputs keep the dot routines on their widest path until
        // the block's last chunk.
        chunkOut = minIdx(n, chunkOut & ~Index{31});
        batch = U;
        slide = true;
    } else if (D <= kWindow / 4) {
        chunkTaps = (kWindow / 4) & ~Index{1};
        chunkOut = minIdx(minIdx(n, kAccs), maxIdx(1, 1 + (kWindow - spread - chunkTaps - 1) / D));
        batch = maxIdx(1, minIdx(U, kAccs / chunkOut));
    } else {
        // Outputs this far apart share few inputs; each gets a window of its own.
        chunkTaps = (kWindow - 2) & ~Index{1};
        chunkOut = 1;
        batch = 1;
    }

    Index winCells = 0, prevOut = 0;
    for (Index m0 = 0; m0 < n; m0 += prevOut) {
        Index mc = minIdx(chunkOut, n - m0);
        if (m0 < g.pairedFrom && m0 + mc > g.pairedFrom) mc = g.pairedFrom - m0;
        const bool paired = m0 >= g.pairedFrom;
        for (Index r0 = 0; r0 < U; r0 += batch) {
            const Index r1 = minIdx(U, r0 + batch);
            const Index sFirst = classOf(g, r0).newest;
            const Index sLast = classOf(g, r1 - 1).newest;
            Index k1;
            for (Index k0 = 0; k0 < maxTaps; k0 = k1) {
                // Chunk edges fall between pairs, so a pair never straddles two chunks.
                k1 = minIdx(maxTaps, k0 + chunkTaps + (k0 == 0 ? lead : 0));
                const Index t0 = sFirst + m0 * D - (k1 - 1);
                const Index cells = sLast + (m0 + mc - 1) * D - k0 - t0 + 1;
                Index kept = 0;
                if (slide && winCells > prevOut * D) {
                    // The previous chunk's window started prevOut outputs earlier.
                    kept = winCells - prevOut * D;
                    std::memmove(win, win + prevOut * D,
                                 static_cast<std::size_t>(kept) * sizeof(double));
                }
                fillWindow(win, t0, kept, cells, s);
                winCells = cells;
                for (Index r = r0; r < r1; ++r) {
                    const ClassInfo c = classOf(g, r);
                    if constexpr (Classes != nullptr) {
                        // slide: one tap chunk and every class in one batch.
                        if (slide && D == 1 && U % 4 == 0 && r % 4 == 0) {
                            const ClassInfo last = classOf(g, r + 3);
                            if (last.newest == c.newest && last.phase == c.phase + 3) {
                                ClassJob cj;
                                cj.x = win + (c.newest - sFirst + (k1 - 1));
                                cj.h = h + c.phase;
                                cj.hStride = static_cast<std::ptrdiff_t>(U);
                                for (int l = 0; l < 4; ++l)
                                    cj.laneTaps[l] =
                                        static_cast<std::ptrdiff_t>(classOf(g, r + l).taps);
                                cj.count = static_cast<std::ptrdiff_t>(mc);
                                cj.out = y + r + m0 * U;
                                cj.outStride = static_cast<std::ptrdiff_t>(U);
                                Classes(cj);
                                r += 3;
                                continue;
                            }
                        }
                    }
                    if (k0 > 0 && k0 >= c.taps) continue;
                    DotJob j;
                    j.x = win + (c.newest - sFirst + (k1 - 1 - k0));
                    j.step = static_cast<std::ptrdiff_t>(D);
                    j.h = h + c.phase + k0 * U;
                    j.hStride = static_cast<std::ptrdiff_t>(U);
                    j.taps = static_cast<std::ptrdiff_t>(maxIdx(0, minIdx(k1, c.taps) - k0));
                    j.count = static_cast<std::ptrdiff_t>(mc);
                    j.paired = paired;
                    j.lead = paired && k0 == 0 && g.oddT;
                    // Only a class whose taps span several chunks has running sums, and
                    // only then does the plan bound batch * mc by kAccs.
                    const bool carried = k0 > 0 || k1 < c.taps;
                    double* acc = carried ? accs + (r - r0) * mc : nullptr;
                    j.accIn = k0 > 0 ? acc : nullptr;
                    j.accOut = k1 < c.taps ? acc : nullptr;
                    j.out = y + r + m0 * U;
                    j.outStride = static_cast<std::ptrdiff_t>(U);
                    Dot(j);
                }
            }
        }
        prevOut = mc;
    }
}

// --- the three kernels; each ISA file instantiates them over its dot routine
// ------------------------------------------

template <DotFn Dot, ClassFn Classes = nullptr>
void firSingleRateKernel(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in,
                         float* out, std::int32_t numIters) {
    const Index T = dlySt->dlylLen;
    const Index n = numIters;
    const float* h = tapSt->taps;
    const Signal s{in, n, dlySt->dlyl, T};
    if (T == 1) {
        // A float product rounded from its exact double value is the float product itself.
        const float h0 = h[0];
        for (Index i = 0; i < n; ++i)
            out[i] = h0 * in[i];
    } else {
        Rates g{1, 0, 1, 0, T, n > T ? T + ((n - T) & 1) : n, (T & 1) != 0};
        runFir<Dot, Classes>(h, g, s, out, n);
    }
    updateDelay(s, dlySt->dlyl);
}

template <DotFn Dot, ClassFn Classes>
void multiRate(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in, float* out,
               std::int32_t numIters, Index U, Index Pu) {
    const Index n = numIters;
    const Index D = tapSt->decimFactor;
    const Signal s{in, D * n, dlySt->dlyl, dlySt->dlylLen};
    Rates g{U, Pu, D, tapSt->decimPhase, tapSt->tapsLen, INT64_MAX, false};
    runFir<Dot, Classes>(tapSt->taps, g, s, out, n);
    updateDelay(s, dlySt->dlyl);
}

template <DotFn Dot, ClassFn Classes = nullptr>
void firDecimatingKernel(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in,
                         float* out, std::int32_t numIters) {
    multiRate<Dot, Classes>(tapSt, dlySt, in, out, numIters, 1, 0);
}

template <DotFn Dot, ClassFn Classes = nullptr>
void firPolyphaseKernel(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in, float* out,
                        std::int32_t numIters) {
    multiRate<Dot, Classes>(tapSt, dlySt, in, out, numIters, tapSt->interpFactor,
                            tapSt->interpPhase);
}

}  // namespace
}  // namespace orv
