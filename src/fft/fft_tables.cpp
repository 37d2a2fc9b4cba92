#include "fft/fft_tables.hpp"

#include <sched.h>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <limits>

#include "frame/memory.hpp"

namespace orv {

namespace {

// Zero at load: every slot empty, the lock free.
constinit FftCache gFftCache{};

bool inRange(int32_t k) {
    return k >= 0 && k <= kFftMaxOrder;
}

std::size_t pointsOf(int32_t k) {
    return std::size_t{1} << k;
}

// A spin lock on the cache's flag: builds are rare, short next to the transforms that follow,
// and must not need any state with a destructor.
class BuildLock {
  public:
    BuildLock() noexcept : flag_(getFftCache()->buildLock) {
        while (flag_.exchange(true, std::memory_order_acquire)) {
            while (flag_.load(std::memory_order_relaxed))
                sched_yield();
        }
    }
    ~BuildLock() { flag_.store(false, std::memory_order_release); }
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;

  private:
    std::atomic<bool>& flag_;
};

void* peek(std::atomic<void*>& slot) {
    return slot.load(std::memory_order_acquire);
}

void publish(std::atomic<void*>& slot, void* tbl) {
    slot.store(tbl, std::memory_order_release);
}

void release(std::atomic<void*>* slots, int32_t k) {
    if (!inRange(k)) return;
    void* tbl = slots[k].exchange(nullptr, std::memory_order_acq_rel);
    freeAligned(tbl);
}

void releaseLocking(std::atomic<void*>* slots, int32_t k) {
    BuildLock lock;
    release(slots, k);
}

// Tables are built in round-to-nearest whatever the caller set: the first thread to use an
// order decides the bits every later caller gets, so they must not depend on its rounding
// mode. The caller's whole environment (mode, exception flags and masks) comes back after the
// build, so the flags the sines raised stay out of the caller's, and with every exception held
// masked meanwhile an unmasked inexact cannot trap inside the library.
class NearestRounding {
  public:
    NearestRounding() noexcept {
        std::feholdexcept(&saved_);
        std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding() { std::fesetenv(&saved_); }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

  private:
    std::fenv_t saved_;
};

// Angle index m in 0..3n/4 of order k, from the quarter-wave table.
struct Angle {
    const float* t;
    std::size_t q, half, threeQ;
    float cosOf(std::size_t m) const {
        if (m <= q) return t[q - m];
        if (m <= half) return -t[m - q];
        return -t[threeQ - m];
    }
    float sinOf(std::size_t m) const {
        if (m <= q) return t[m];
        if (m <= half) return t[half - m];
        return -t[m - half];
    }
    ComplexFloat w(std::size_t m) const { return {cosOf(m), -sinOf(m)}; }
};

Angle angleOf(const float* t, int32_t k) {
    const std::size_t n = pointsOf(k);
    return {t, n / 4, n / 2, 3 * (n / 4)};
}

// Builders: called under the lock with the slot empty. Each returns the filled table or null
// with nothing left allocated.

int32_t* buildBitRev(int32_t k) {
    if (k < 2) return reinterpret_cast<int32_t*>(allocAlignedFloats(1));
    const std::size_t m = pointsOf(k - 2);
    auto* tbl = reinterpret_cast<int32_t*>(allocAlignedFloats(m + 1));
    if (!tbl) return nullptr;
    // Pairs fill the table from the front, self-reversed middles from position m - 1 down.
    std::size_t pairPos = 0, selfPos = m - 1, r = 0;
    for (std::size_t i = 1; i < m; ++i) {
        std::size_t h = m / 2;
        while (h <= r) {
            r -= h;
            h /= 2;
        }
        r += h;
        if (i < r) {
            tbl[pairPos++] = static_cast<int32_t>(4 * i);
            tbl[pairPos++] = static_cast<int32_t>(4 * r);
        } else if (i == r) {
            tbl[selfPos--] = static_cast<int32_t>(4 * i);
        }
    }
    tbl[pairPos] = 0;
    tbl[m] = 0;
    return tbl;
}

// Allocates bytes, builds the sine table and runs fill(table, t); frees both on failure.
template <class T, class Fill>
T* buildTwiddles(int32_t k, std::size_t bytes, Fill fill) {
    void* tbl = allocAligned(bytes);
    if (!tbl) return nullptr;
    NearestRounding nearest;
    float* t = makeSineTbl(k);
    if (!t) {
        freeAligned(tbl);
        return nullptr;
    }
    fill(static_cast<T*>(tbl), angleOf(t, k));
    freeAligned(t);
    return static_cast<T*>(tbl);
}

Radix4Rec* buildRadix4(int32_t k) {
    const std::size_t recs = pointsOf(k) / 4 + 1;
    return buildTwiddles<Radix4Rec>(k, 32 * recs, [recs](Radix4Rec* r, const Angle& a) {
        for (std::size_t j = 0; j < recs; ++j)
            r[j] = {a.w(j), a.w(2 * j), a.w(3 * j)};
    });
}

ComplexFloat* buildBig(int32_t k) {
    const std::size_t q = pointsOf(k) / 4;
    // The second part, above one super-block: the quarter circle of a super-block.
    const int32_t sb = superBlockOrderOf(k);
    const std::size_t extra = k > sb ? pointsOf(sb) / 4 : 0;
    return buildTwiddles<ComplexFloat>(k, 8 * (q + extra),
                                       [k, q, sb, extra](ComplexFloat* e, const Angle& a) {
                                           for (std::size_t j = 0; j < q; ++j)
                                               e[j] = {a.t[q - j], -a.t[j]};
                                           if (!extra) return;
                                           // The super-block's quarter circle is the same table
                                           // read with stride s.
                                           const std::size_t s = std::size_t{1} << (k - sb);
                                           for (std::size_t j = 0; j < extra; ++j)
                                               e[q + j] = {a.t[s * (extra - j)], -a.t[s * j]};
                                       });
}

std::size_t splitBytes(int32_t k) {
    return k > 3 ? 8 * pointsOf(k - 2) : 16;
}

ComplexFloat* buildReal(int32_t k) {
    const std::size_t q = pointsOf(k) / 4;
    return buildTwiddles<ComplexFloat>(k, splitBytes(k), [q](ComplexFloat* e, const Angle& a) {
        for (std::size_t j = 0; j < q; ++j) {
            e[j] = {0.5f * a.t[q - j], static_cast<float>(0.5 - 0.5 * double{a.t[j]})};
        }
    });
}

ComplexFloat* buildCcs(int32_t k) {
    const std::size_t q = pointsOf(k) / 4;
    return buildTwiddles<ComplexFloat>(k, splitBytes(k), [q](ComplexFloat* e, const Angle& a) {
        for (std::size_t j = 0; j < q; ++j)
            e[j] = {a.t[q - j], -a.t[j]};
    });
}

// Load under the lock: the slot is checked again, since another thread may have built it
// between the caller's unlocked peek and taking the lock.
template <class T, class Build>
T* loadLocked(std::atomic<void*>* slots, int32_t k, Build build) {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peek(slots[k])) return static_cast<T*>(tbl);
    T* tbl = build(k);
    if (tbl) publish(slots[k], tbl);
    return tbl;
}

int32_t* loadBitRevLocked(int32_t k) {
    return loadLocked<int32_t>(getFftCache()->bitRevTbl, k, buildBitRev);
}
ComplexFloat* loadBigLocked(int32_t k) {
    return loadLocked<ComplexFloat>(getFftCache()->bigTwdTbl, k, buildBig);
}
// The engine's table of complex order k when all of cplxTablesOf(k) is built, else null.
void* peekCplx(FftCache* ctx, int32_t k) {
    const CplxTablesOf t = cplxTablesOf(k);
    void* rec = peek(ctx->radix4TwdTbl[t.recordOrder]);
    if (!t.big || !rec) return rec;
    return peek(ctx->bigTwdTbl[k]);
}
void* loadCplxLocked(int32_t k) {
    if (!inRange(k)) return nullptr;
    const CplxTablesOf t = cplxTablesOf(k);
    void* rec = loadLocked<Radix4Rec>(getFftCache()->radix4TwdTbl, t.recordOrder, buildRadix4);
    if (!t.big || !rec) return rec;
    return loadBigLocked(k);
}
ComplexFloat* loadSplitLocked(SplitKind kind, int32_t k) {
    FftCache* ctx = getFftCache();
    return kind == SplitKind::Real ? loadLocked<ComplexFloat>(ctx->realTwdTbl, k, buildReal)
                                   : loadLocked<ComplexFloat>(ctx->ccsTwdTbl, k, buildCcs);
}

void freeCplxLocked(int32_t k) {
    if (!inRange(k)) return;
    const CplxTablesOf t = cplxTablesOf(k);
    FftCache* ctx = getFftCache();
    release(ctx->radix4TwdTbl, t.recordOrder);
    if (t.big) release(ctx->bigTwdTbl, k);
}

void freeAllLocked() {
    FftCache* ctx = getFftCache();
    for (std::atomic<void*>* slots :
         {ctx->bigTwdTbl, ctx->radix4TwdTbl, ctx->realTwdTbl, ctx->ccsTwdTbl, ctx->bitRevTbl}) {
        for (int32_t k = 0; k < kFftSlots; ++k)
            release(slots, k);
    }
}

// One attempt: all three loads run whatever an earlier one returned.
bool attempt(int32_t k, SplitKind kind, FftTables* out) {
    out->twiddles = loadCplxLocked(k - 1);
    out->split = loadSplitLocked(kind, k);
    out->bitRev = loadBitRevLocked(k - 1);
    return out->twiddles && out->split && out->bitRev;
}

}  // namespace

FftCache* getFftCache() noexcept {
    return &gFftCache;
}

float* makeSineTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    const std::size_t n = pointsOf(k);
    const std::size_t q = n / 4;
    float* t = static_cast<float*>(allocAligned(4 * q + 4));
    if (!t) return nullptr;
    NearestRounding nearest;
    const double step = 6.283185307179586 / static_cast<double>(n);
    // The sine is accurate near 0 and the cosine near the quarter, so each half of the
    // quarter comes from the function that is flat there.
    const std::size_t eighth = n / 8;
    for (std::size_t i = 0; i <= eighth; ++i)
        t[i] = static_cast<float>(std::sin(double(i) * step));
    for (std::size_t i = eighth + 1; i <= q; ++i) {
        t[i] = static_cast<float>(std::cos(double(q - i) * step));
    }
    return t;
}

int32_t* loadBitRevTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peek(getFftCache()->bitRevTbl[k])) return static_cast<int32_t*>(tbl);
    BuildLock lock;
    return loadBitRevLocked(k);
}

void* loadCplxTwdTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peekCplx(getFftCache(), k)) return tbl;
    BuildLock lock;
    return loadCplxLocked(k);
}

const Radix4Rec* kernelBlockRecords() noexcept {
    return static_cast<const Radix4Rec*>(peek(getFftCache()->radix4TwdTbl[kKernelOrder]));
}

ComplexFloat* loadBigTwdTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peek(getFftCache()->bigTwdTbl[k])) return static_cast<ComplexFloat*>(tbl);
    BuildLock lock;
    return loadBigLocked(k);
}

ComplexFloat* loadRealTwdTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peek(getFftCache()->realTwdTbl[k])) return static_cast<ComplexFloat*>(tbl);
    BuildLock lock;
    return loadSplitLocked(SplitKind::Real, k);
}

ComplexFloat* loadCcsTwdTbl(int32_t k) noexcept {
    if (!inRange(k)) return nullptr;
    if (void* tbl = peek(getFftCache()->ccsTwdTbl[k])) return static_cast<ComplexFloat*>(tbl);
    BuildLock lock;
    return loadSplitLocked(SplitKind::Ccs, k);
}

void freeBitRevTbl(int32_t k) noexcept {
    releaseLocking(getFftCache()->bitRevTbl, k);
}
void freeBigTwdTbl(int32_t k) noexcept {
    releaseLocking(getFftCache()->bigTwdTbl, k);
}
void freeRealTwdTbl(int32_t k) noexcept {
    releaseLocking(getFftCache()->realTwdTbl, k);
}
void freeCcsTwdTbl(int32_t k) noexcept {
    releaseLocking(getFftCache()->ccsTwdTbl, k);
}
void freeCplxTwdTbl(int32_t k) noexcept {
    BuildLock lock;
    freeCplxLocked(k);
}
void freeAllTwdTbls() noexcept {
    BuildLock lock;
    freeAllLocked();
}

bool acquireFftTables(int32_t k, SplitKind kind, FftTables* out) noexcept {
    const int32_t m = k - 1;
    FftCache* ctx = getFftCache();
    // Fast path for every call after the first of an order: acquire loads, no lock.
    std::atomic<void*>* split = kind == SplitKind::Real ? ctx->realTwdTbl : ctx->ccsTwdTbl;
    out->twiddles = peekCplx(ctx, m);
    out->split = static_cast<const ComplexFloat*>(peek(split[k]));
    out->bitRev = static_cast<const int32_t*>(peek(ctx->bitRevTbl[m]));
    if (out->twiddles && out->split && out->bitRev) return true;
    BuildLock lock;
    if (attempt(k, kind, out)) return true;
    freeAllLocked();
    return attempt(k, kind, out);
}

void releaseFftTables(int32_t k, SplitKind kind) noexcept {
    // An order out of range releases nothing, not even the in-range complex order k - 1 of
    // k = 32.
    if (!inRange(k)) return;
    BuildLock lock;
    freeCplxLocked(k - 1);
    if (kind == SplitKind::Real) {
        release(getFftCache()->realTwdTbl, k);
    } else {
        release(getFftCache()->ccsTwdTbl, k);
    }
    release(getFftCache()->bitRevTbl, k - 1);
}

}  // namespace orv
