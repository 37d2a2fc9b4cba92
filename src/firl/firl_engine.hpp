// Block driver shared by the per-ISA FIR kernel files. Each including file compiles its own
// copy (everything here has internal linkage), so no tier's build of this code ever meets
// another tier's or the baseline one at link time. Nothing here may include
// frame/dispatch.hpp.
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

// ---- planning -------------------------------------------------------------------------------
//
// A block is cut into chunks of outputs (chunkOut of every class), the classes into batches
// whose running sums are live together, and each class's taps into runs of chunkTaps. In the
// common case one window holds every tap of every class for a chunk, and consecutive chunks
// overlap, so the window slides and each input is converted once. Filters too long for that
// cut their tap runs and carry the running sums in accs; outputs too far apart to share a
// window get one each.

// The dot routines' widest paths take whole multiples of this many outputs, so the chunks of a
// sliding window are cut to them and only the block's last chunk ends in a narrower tail.
inline constexpr Index kOutputQuantum = 64;
// Taps per run when the tap runs are cut: a quarter of the window, the rest left for outputs.
inline constexpr Index kTapRun = kWindow / 4;

// Taps per run are even so that a pair of the single-rate grouping never straddles two runs.
Index evenFloor(Index v) {
    return v & ~Index{1};
}

struct Plan {
    Index chunkOut;   // outputs of each class per chunk
    Index batch;      // classes per batch
    Index chunkTaps;  // taps per run (the first run of an odd paired filter takes one more)
    bool slide;       // a single run and a single batch: the window slides from chunk to chunk
};

Plan planFir(const Rates& g, Index n, Index maxTaps, Index spread) {
    const Index D = g.D;
    Plan p;
    if (spread + maxTaps + (kOutputQuantum - 1) * D <= kWindow) {
        // The window fits every tap of at least kOutputQuantum outputs of every class.
        const Index fit = 1 + (kWindow - spread - maxTaps) / D;
        p.chunkTaps = maxTaps;
        p.chunkOut = minIdx(n, fit - fit % kOutputQuantum);
        p.batch = g.U;
        p.slide = true;
    } else if (D <= kTapRun) {
        // Outputs at most a tap run apart still share their window, a chunk at a time.
        p.chunkTaps = evenFloor(kTapRun);
        const Index fit = 1 + (kWindow - spread - p.chunkTaps - 1) / D;
        p.chunkOut = minIdx(minIdx(n, kAccs), maxIdx(1, fit));
        p.batch = maxIdx(1, minIdx(g.U, kAccs / p.chunkOut));
        p.slide = false;
    } else {
        // Outputs this far apart share few inputs; each gets a window of its own, all of it
        // for taps but the lone lead tap's cell.
        p.chunkTaps = evenFloor(kWindow - 2);
        p.chunkOut = 1;
        p.batch = 1;
        p.slide = false;
    }
    return p;
}

// ---- the sample window --------------------------------------------------------------------

// The window's cells c hold the inputs t0 + c for the current run. A sliding window keeps the
// cells the next chunk shares with the previous one, which started shift inputs earlier.
struct Window {
    double* cells;
    Index loaded = 0;

    void load(Index t0, Index count, Index shift, bool slide, const Signal& s) {
        Index kept = 0;
        if (slide && loaded > shift) {
            kept = loaded - shift;
            std::memmove(cells, cells + shift, static_cast<std::size_t>(kept) * sizeof(double));
        }
        fillWindow(cells, t0, kept, count, s);
        loaded = count;
    }
};

// ---- one run of taps for a batch of classes ------------------------------------------------

// A run of taps [k0, k1) over outputs m0 .. m0 + mc - 1 of the classes of a batch from r0.
struct Run {
    Index m0, mc, k0, k1, r0;
    bool paired;
};

template <DotFn Dot, ClassFn Classes>
struct FirBlock {
    const float* h;
    const Rates& g;
    const Signal& s;
    float* y;
    Index n;
    double* accs;
    Window win;
    Index maxTaps;

    // Window cell of class c's input for output m0 under tap k0; the window starts at the
    // batch's first class (newest input sFirst) under the run's last tap.
    static Index cellOf(const Run& run, const ClassInfo& c, Index sFirst) {
        return c.newest - sFirst + (run.k1 - 1 - run.k0);
    }

    // The four-class path: classes r .. r + 3 share their newest input and have consecutive
    // phases, which holds for interpolation by a multiple of 4 without decimation whenever
    // the four phases do not wrap around the grid.
    bool classQuad(Index r) const {
        if (g.D != 1 || g.U % 4 != 0 || r % 4 != 0) return false;
        const ClassInfo c = classOf(g, r), last = classOf(g, r + 3);
        return last.newest == c.newest && last.phase == c.phase + 3;
    }

    void quad(const Run& run, Index r, Index sFirst) {
        const ClassInfo c = classOf(g, r);
        ClassJob cj;
        cj.x = win.cells + cellOf(run, c, sFirst);
        cj.h = h + c.phase;
        cj.hStride = static_cast<std::ptrdiff_t>(g.U);
        for (int l = 0; l < 4; ++l)
            cj.laneTaps[l] = static_cast<std::ptrdiff_t>(classOf(g, r + l).taps);
        cj.count = static_cast<std::ptrdiff_t>(run.mc);
        cj.out = y + r + run.m0 * g.U;
        cj.outStride = static_cast<std::ptrdiff_t>(g.U);
        Classes(cj);
    }

    void dot(const Run& run, Index r, Index sFirst) {
        const ClassInfo c = classOf(g, r);
        if (run.k0 > 0 && run.k0 >= c.taps) return;
        DotJob j;
        j.x = win.cells + cellOf(run, c, sFirst);
        j.step = static_cast<std::ptrdiff_t>(g.D);
        j.h = h + c.phase + run.k0 * g.U;
        j.hStride = static_cast<std::ptrdiff_t>(g.U);
        j.taps = static_cast<std::ptrdiff_t>(maxIdx(0, minIdx(run.k1, c.taps) - run.k0));
        j.count = static_cast<std::ptrdiff_t>(run.mc);
        j.paired = run.paired;
        j.lead = run.paired && run.k0 == 0 && g.oddT;
        // Only a class whose taps span several runs has running sums, and only then does the
        // plan bound batch * mc by kAccs.
        const bool carried = run.k0 > 0 || run.k1 < c.taps;
        double* acc = carried ? accs + (r - run.r0) * run.mc : nullptr;
        j.accIn = run.k0 > 0 ? acc : nullptr;
        j.accOut = run.k1 < c.taps ? acc : nullptr;
        j.out = y + r + run.m0 * g.U;
        j.outStride = static_cast<std::ptrdiff_t>(g.U);
        Dot(j);
    }

    // Every run of taps of classes r0 .. r1 - 1 for one chunk of outputs.
    void batch(const Plan& p, Index m0, Index mc, Index shift, Index r0, Index r1) {
        const Index sFirst = classOf(g, r0).newest;
        const Index sLast = classOf(g, r1 - 1).newest;
        Run run{m0, mc, 0, 0, r0, m0 >= g.pairedFrom};
        for (run.k0 = 0; run.k0 < maxTaps; run.k0 = run.k1) {
            const Index lead = run.k0 == 0 && g.oddT ? 1 : 0;
            run.k1 = minIdx(maxTaps, run.k0 + p.chunkTaps + lead);
            const Index t0 = sFirst + m0 * g.D - (run.k1 - 1);
            win.load(t0, sLast + (m0 + mc - 1) * g.D - run.k0 - t0 + 1, shift, p.slide, s);
            for (Index r = r0; r < r1; ++r) {
                if constexpr (Classes != nullptr) {
                    // A sliding window has the single run and batch the class path needs.
                    if (p.slide && classQuad(r)) {
                        quad(run, r, sFirst);
                        r += 3;
                        continue;
                    }
                }
                dot(run, r, sFirst);
            }
        }
    }

    void run(const Plan& p) {
        Index prevOut = 0;
        for (Index m0 = 0; m0 < n; m0 += prevOut) {
            // A chunk never straddles the change to the paired grouping.
            Index mc = minIdx(p.chunkOut, n - m0);
            if (m0 < g.pairedFrom && m0 + mc > g.pairedFrom) mc = g.pairedFrom - m0;
            for (Index r0 = 0; r0 < g.U; r0 += p.batch)
                batch(p, m0, mc, prevOut * g.D, r0, minIdx(g.U, r0 + p.batch));
            prevOut = mc;
        }
    }
};

template <DotFn Dot, ClassFn Classes>
void runFir(const float* h, const Rates& g, const Signal& s, float* y, Index n) {
    alignas(32) double win[kWindow];
    alignas(32) double accs[kAccs];
    const Index maxTaps = (g.T + g.U - 1) / g.U;
    const Index spread = classOf(g, g.U - 1).newest - classOf(g, 0).newest;
    FirBlock<Dot, Classes> fir{h, g, s, y, n, accs, Window{win}, maxTaps};
    fir.run(planFir(g, n, maxTaps, spread));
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
