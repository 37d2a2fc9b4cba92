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
// driver copies the samples a chunk of outputs needs into a stack window of doubles, each
// converted once, and hands runs of outputs of one class to the ISA's dot routine, which keeps
// one output per lane and adds that output's products in increasing tap order. Since no
// output's sum is regrouped, the delay-line and direct phases need no separate code: outputs
// that reach back into the history simply find it in the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/memory.hpp"
#include "orv.h"

namespace orv {
namespace {

using Index = std::int64_t;

// One dot routine call: count outputs of one class, over one run of taps.
struct DotJob {
    // Window element of output 0 for the run's first tap; output m reads x + m.
    const double* x;
    // Stepping to the next tap (one input older) moves up one row, or from row 0 to the last
    // row and one column left. rows == 1 means the window is one contiguous row.
    std::ptrdiff_t rowLen;
    std::int32_t row;
    std::int32_t rows;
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

// Steps a window pointer to the element one input older (see DotJob).
template <bool kLinear>
struct Cursor {
    const double* p;
    std::int32_t row;
    void older(const DotJob& j) {
        if (kLinear) {
            --p;
        } else {
            p -= j.rowLen;
            if (--row < 0) {
                row = j.rows - 1;
                p += j.rows * j.rowLen - 1;
            }
        }
    }
};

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

// Fills columns [c0, c1) of every row: the cell in row q, column c holds x[t0 + q + c*rows].
// Positions before the history or after the block read as 0.0; the driver never feeds them
// to a tap, they only pad whole columns.
void fillWindow(double* win, Index rowLen, Index rows, Index t0, Index c0, Index c1,
                const Signal& s) {
    for (Index q = 0; q < rows; ++q) {
        double* d = win + q * rowLen;
        Index c = c0;
        Index t = t0 + q + c * rows;
        for (; c < c1 && t < 0; ++c, t += rows) {
            const Index e = -1 - t;
            d[c] = e < s.L ? static_cast<double>(s.dly[e]) : 0.0;
        }
        if (c < c1 && t < s.nIn) {
            const Index cIn = minIdx(c1, c + (s.nIn - t + rows - 1) / rows);
            const float* src = s.x + t;
            if (rows == 1) {
                for (Index i = 0; i < cIn - c; ++i)
                    d[c + i] = static_cast<double>(src[i]);
            } else {
                for (Index i = 0; i < cIn - c; ++i)
                    d[c + i] = static_cast<double>(src[i * rows]);
            }
            c = cIn;
        }
        for (; c < c1; ++c)
            d[c] = 0.0;
    }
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

template <DotFn Dot>
void runFir(const float* h, const Rates& g, const Signal& s, float* y, Index n) {
    alignas(32) double win[kWindow];
    alignas(32) double accs[kAccs];

    const Index U = g.U, D = g.D;
    const Index maxTaps = (g.T + U - 1) / U;
    const Index spread = classOf(g, U - 1).newest - classOf(g, 0).newest;
    const Index lead = g.oddT ? 1 : 0;

    // Plan: rows of the window, columns per row, outputs per chunk, classes per batch, taps
    // per chunk. Up to a decimation of 64 the window is split into D rows (one per input
    // phase) so that the outputs of a class, D inputs apart, sit in consecutive cells.
    Index rows, rowLen, chunkOut, batch, chunkTaps;
    bool slide = false;
    if (D <= kWindow / 32) {
        rows = D;
        rowLen = kWindow / D;
        const Index room = rowLen * D - spread;
        if (room - maxTaps >= 31 * D) {
            chunkTaps = maxTaps;
            chunkOut = minIdx(n, 1 + (room - maxTaps) / D);
            batch = U;
            slide = true;
        } else {
            chunkTaps = (kWindow / 4) & ~Index{1};
            chunkOut = minIdx(minIdx(n, kAccs), maxIdx(1, 1 + (room - chunkTaps - 1) / D));
            batch = maxIdx(1, minIdx(U, kAccs / chunkOut));
        }
    } else {
        // Outputs more than 64 inputs apart share little; each gets a window of its own.
        rows = 1;
        rowLen = kWindow;
        chunkOut = 1;
        batch = 1;
        chunkTaps = (kWindow - 2) & ~Index{1};
        if (maxTaps <= chunkTaps) chunkTaps = maxTaps;
    }

    Index winCols = 0, prevOut = 0;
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
                const Index cols = rows == 1 ? cells : (cells - 1) / rows + 1;
                if (slide && winCols > 0) {
                    // The previous chunk's window started prevOut columns earlier.
                    const Index kept = winCols - prevOut;
                    for (Index q = 0; q < rows; ++q)
                        std::memmove(win + q * rowLen, win + q * rowLen + prevOut,
                                     static_cast<std::size_t>(kept) * sizeof(double));
                    fillWindow(win, rowLen, rows, t0, kept, cols, s);
                } else {
                    fillWindow(win, rowLen, rows, t0, 0, cols, s);
                }
                winCols = cols;
                for (Index r = r0; r < r1; ++r) {
                    const ClassInfo c = classOf(g, r);
                    if (k0 > 0 && k0 >= c.taps) continue;
                    const Index off = c.newest - sFirst + (k1 - 1 - k0);
                    DotJob j;
                    j.row = static_cast<std::int32_t>(off % rows);
                    j.x = win + j.row * rowLen + off / rows;
                    j.rowLen = static_cast<std::ptrdiff_t>(rowLen);
                    j.rows = static_cast<std::int32_t>(rows);
                    j.h = h + c.phase + k0 * U;
                    j.hStride = static_cast<std::ptrdiff_t>(U);
                    j.taps = static_cast<std::ptrdiff_t>(maxIdx(0, minIdx(k1, c.taps) - k0));
                    j.count = static_cast<std::ptrdiff_t>(mc);
                    j.paired = paired;
                    j.lead = paired && k0 == 0 && g.oddT;
                    double* acc = accs + (r - r0) * mc;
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

template <DotFn Dot>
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
        runFir<Dot>(h, g, s, out, n);
    }
    updateDelay(s, dlySt->dlyl);
}

template <DotFn Dot>
void multiRate(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in, float* out,
               std::int32_t numIters, Index U, Index Pu) {
    const Index n = numIters;
    const Index D = tapSt->decimFactor;
    const Signal s{in, D * n, dlySt->dlyl, dlySt->dlylLen};
    Rates g{U, Pu, D, tapSt->decimPhase, tapSt->tapsLen, INT64_MAX, false};
    runFir<Dot>(tapSt->taps, g, s, out, n);
    updateDelay(s, dlySt->dlyl);
}

template <DotFn Dot>
void firDecimatingKernel(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in,
                         float* out, std::int32_t numIters) {
    multiRate<Dot>(tapSt, dlySt, in, out, numIters, 1, 0);
}

template <DotFn Dot>
void firPolyphaseKernel(const FirlTapState* tapSt, FirlDlyState* dlySt, const float* in, float* out,
                        std::int32_t numIters) {
    multiRate<Dot>(tapSt, dlySt, in, out, numIters, tapSt->interpFactor, tapSt->interpPhase);
}

}  // namespace
}  // namespace orv
