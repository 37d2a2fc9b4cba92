#include "frame/lanes/lanes_avx2.hpp"
#include "vec/ln_engine.hpp"
#include "vec/ln_impl.hpp"
#include "vec/ln_kernels.hpp"

// The AVX2 logarithm: four groups at once, one vector per lane number, over the shared steps
// of vec/ln_impl.hpp; this file holds the batch's shuffles and the loop's pipelining.
namespace orv::avx2 {

namespace {

using Ln = LnImpl<F32, F64>;

// A batch is indices base .. base + 15: four groups whose top indices are base + 15, + 11,
// + 7 and + 3. Row j (elements base + 4j .. base + 4j + 3) is group 3 - j in increasing index
// order, so after the transpose vector c holds lane 4 - c of the four groups.
//
// The work is split after the division, and the loop is software-pipelined: the front half
// (loads, decomposition, the division, s = (m - 1) / (m + 1)) of the next batch is issued
// before the back half (polynomial, stores) of the current one, so the division's latency
// hides behind independent work; this measured faster than one batch per step. Two records
// take turns, so no batch state is copied. The next batch lies below the current one, so its
// loads still come before any store that could cover them.
struct Front {
    __m256 lo, hi;
    __m256d s[4], kln2[4];
    bool special;
};

[[gnu::always_inline]] inline void front(const float* src, std::ptrdiff_t base, Front* f) {
    f->lo = F32::loadu(src + base);
    f->hi = F32::loadu(src + base + 8);
    f->special = !F32::all(F32::maskAnd(Ln::ordinary(f->lo), Ln::ordinary(f->hi)));
    __m256d d[4] = {
        F64::widen(_mm256_castps256_ps128(f->lo)), F64::widen(_mm256_extractf128_ps(f->lo, 1)),
        F64::widen(_mm256_castps256_ps128(f->hi)), F64::widen(_mm256_extractf128_ps(f->hi, 1))};
    F64::transpose4(d[0], d[1], d[2], d[3]);
    Ln::groups(d, f->special, f->s, f->kln2);
}

[[gnu::always_inline]] inline void back(const Front& f, float* dst, std::ptrdiff_t base) {
    __m256d y0 = Ln::poly(f.s[0], f.kln2[0]), y1 = Ln::poly(f.s[1], f.kln2[1]);
    __m256d y2 = Ln::poly(f.s[2], f.kln2[2]), y3 = Ln::poly(f.s[3], f.kln2[3]);
    F64::transpose4(y0, y1, y2, y3);
    __m256 outLo = _mm256_set_m128(F64::narrow(y1), F64::narrow(y0));
    __m256 outHi = _mm256_set_m128(F64::narrow(y3), F64::narrow(y2));
    if (f.special) {
        outLo = F32::blend(Ln::ordinary(f.lo), Ln::specials(f.lo), outLo);
        outHi = F32::blend(Ln::ordinary(f.hi), Ln::specials(f.hi), outHi);
    }
    F32::storeu(dst + base, outLo);
    F32::storeu(dst + base + 8, outHi);
}

void lnAvx2(const float* src, float* dst, std::ptrdiff_t n) {
    const std::ptrdiff_t r = ln::shortCount(n);
    std::ptrdiff_t i = n - 1;
    if (i - 15 >= r) {
        Front a, b;
        front(src, i - 15, &a);
        // One step: the back half of cur, after the front half of the batch below it.
        auto step = [&](const Front& cur, Front* next) {
            const bool more = i - 31 >= r;
            if (more) front(src, i - 31, next);
            back(cur, dst, i - 15);
            i -= 16;
            return more;
        };
        while (step(a, &b) && step(b, &a)) {
        }
    }
    for (; i >= r; i -= 4)
        ln::blockGroup(src, dst, i);
    ln::shortTail(src, dst, r);
}

}  // namespace

const LnKernels kLn = {lnAvx2};

}  // namespace orv::avx2
