// orv_checks.hpp: the argument checks of orv's C functions, in one table.
//
// C++17, header-only, constants only: nothing here is compiled into liborv.so or exported. The
// library's C entry points report from this table and orv.hpp refers to it for function() and
// context() of orv::Error, so the two cannot drift apart.
//
// Each row is one check of one function, in the order the function makes its checks:
//   X(function, name, status, text)
// function is the C function that reports, name the check's name within it (mostly the argument
// it tests), status the status it reports (ORV_CHECK_BAD: bad argument, ORV_CHECK_OOM: out of
// memory) and text the context text of the report. A check that several conditions share (a
// null source or destination, "Null buffer pointer") is one row.
#ifndef ORV_CHECKS_HPP
#define ORV_CHECKS_HPP

#include <cstddef>
#include <cstdint>

#define ORV_CHECK_BAD (-5)
#define ORV_CHECK_OOM (-4)

// The count first, then each pointer (the vector operations)
#define ORV_CHECKS_VEC1(X, fn)          \
    X(fn, len, ORV_CHECK_BAD, "len<=0") \
    X(fn, vec, ORV_CHECK_BAD, "vec==0")

#define ORV_CHECKS_VECTOR(X)                                                      \
    ORV_CHECKS_VEC1(X, orvsbAbs1)                                                 \
    ORV_CHECKS_VEC1(X, orvsbThresh1)                                              \
    ORV_CHECKS_VEC1(X, orvsbSqrt1)                                                \
    X(orvsbSqrt1, negative, ORV_CHECK_BAD, "Element of input vector is negative") \
    X(orvsbMpy1, n, ORV_CHECK_BAD, "n<=0")                                        \
    X(orvsbMpy1, dst, ORV_CHECK_BAD, "dst==0")                                    \
    X(orvsbCopy, n, ORV_CHECK_BAD, "n<=0")                                        \
    X(orvsbCopy, src, ORV_CHECK_BAD, "src==0")                                    \
    X(orvsbCopy, dst, ORV_CHECK_BAD, "dst==0")                                    \
    X(orvsbLn2, len, ORV_CHECK_BAD, "len<=0")                                     \
    X(orvsbLn2, src, ORV_CHECK_BAD, "src==0")                                     \
    X(orvsbLn2, dst, ORV_CHECK_BAD, "dst==0")                                     \
    X(orvcbCartToPolar, length, ORV_CHECK_BAD, "length<=0")                       \
    X(orvcbCartToPolar, src, ORV_CHECK_BAD, "src==0")                             \
    X(orvcbCartToPolar, mag, ORV_CHECK_BAD, "mag==0")                             \
    X(orvcbCartToPolar, phase, ORV_CHECK_BAD, "phase==0")                         \
    X(orvcbPolarToCart, length, ORV_CHECK_BAD, "length<=0")                       \
    X(orvcbPolarToCart, mag, ORV_CHECK_BAD, "mag==0")                             \
    X(orvcbPolarToCart, phase, ORV_CHECK_BAD, "phase==0")                         \
    X(orvcbPolarToCart, dst, ORV_CHECK_BAD, "dst==0")

// A phase at or past the factor is reported as the factor's fault, before a negative phase.
#define ORV_CHECKS_RESAMPLE(X, fn)                           \
    X(fn, srcLen, ORV_CHECK_BAD, "Invalid src array length") \
    X(fn, buffer, ORV_CHECK_BAD, "Null buffer pointer")      \
    X(fn, dstLen, ORV_CHECK_BAD, "Null dstLen pointer")      \
    X(fn, phasePtr, ORV_CHECK_BAD, "Null phase pointer")     \
    X(fn, factor, ORV_CHECK_BAD, "Invalid factor value")     \
    X(fn, phase, ORV_CHECK_BAD, "Invalid phase value")

#define ORV_CHECKS_SAMPLING(X)                                        \
    ORV_CHECKS_RESAMPLE(X, orvsUpSample)                              \
    X(orvsUpSample, outLen, ORV_CHECK_BAD, "srcLen*factor>INT32_MAX") \
    ORV_CHECKS_RESAMPLE(X, orvsDownSample)

// The rate fields of a multirate tap record are the host's to write, and are checked where they
// are used.
#define ORV_CHECKS_FIR(X)                                                           \
    X(orvsFirlInit, taps, ORV_CHECK_BAD, "Null buffer pointer")                     \
    X(orvsFirlInit, tapStPtr, ORV_CHECK_BAD, "Null buffer pointer")                 \
    X(orvsFirlInit, tapsLen, ORV_CHECK_BAD, "Invalid array length")                 \
    X(orvsFirlInitDlyl, dlyl, ORV_CHECK_BAD, "Null buffer pointer")                 \
    X(orvsFirlInitDlyl, dlyStPtr, ORV_CHECK_BAD, "Null buffer pointer")             \
    X(orvsFirlInitDlyl, tapStPtr, ORV_CHECK_BAD, "Null buffer pointer")             \
    X(orvsFirlInitDlyl, interpFactor, ORV_CHECK_BAD, "interpFactor<1")              \
    X(orvsFirlInitDlyl, decimFactor, ORV_CHECK_BAD, "decimFactor<1")                \
    X(orvsFirlSetTaps, tapStPtr, ORV_CHECK_BAD, "Null buffer pointer")              \
    X(orvsFirlSetDlyl, dlyStPtr, ORV_CHECK_BAD, "Null buffer pointer")              \
    X(orvsFirlSetDlyl, tapStPtr, ORV_CHECK_BAD, "Null buffer pointer")              \
    X(orvsbFirl, dlyStPtr, ORV_CHECK_BAD, "Null buffer pointer")                    \
    X(orvsbFirl, tapStPtr, ORV_CHECK_BAD, "Null buffer pointer")                    \
    X(orvsbFirl, inSamps, ORV_CHECK_BAD, "Null buffer pointer")                     \
    X(orvsbFirl, outSamps, ORV_CHECK_BAD, "Null buffer pointer")                    \
    X(orvsbFirl, numIters, ORV_CHECK_BAD, "Invalid array length")                   \
    X(orvsbFirl, dlyMode, ORV_CHECK_BAD, "Not filter mode")                         \
    X(orvsbFirl, tapMode, ORV_CHECK_BAD, "Not filter mode")                         \
    X(orvsbFirl, dlylLen, ORV_CHECK_BAD, "dlylLen!=tapsLen")                        \
    X(orvsbFirl, interpFactor, ORV_CHECK_BAD, "interpFactor<1")                     \
    X(orvsbFirl, decimFactor, ORV_CHECK_BAD, "decimFactor<1")                       \
    X(orvsbFirl, interpPhase, ORV_CHECK_BAD, "interpPhase out of range")            \
    X(orvsbFirl, decimPhase, ORV_CHECK_BAD, "decimPhase out of range")              \
    X(orvsbFirl, multiDlylLen, ORV_CHECK_BAD, "dlylLen<ceil(tapsLen/interpFactor)") \
    X(orvsbFirl, count, ORV_CHECK_BAD, "Invalid array length")

// The tap-record test of delay-line set-up and filtering covers three conditions (no taps, an
// unknown form, a negative order) with one text. Delay-line set-up and filtering report every
// failed check of a group before they stop.
#define ORV_CHECKS_IIRL_DLY(X, fn)                                            \
    X(fn, tapStPtr, ORV_CHECK_BAD, "tapStPtr==0")                             \
    X(fn, dlyStPtr, ORV_CHECK_BAD, "dlyStPtr==0")                             \
    X(fn, tapRecord, ORV_CHECK_BAD, "structure *tapStPtr wasn't initialized") \
    X(fn, dlyl, ORV_CHECK_BAD, "dlyl==0")

#define ORV_CHECKS_IIRL_FILTER(X, fn)                                         \
    X(fn, tapStPtr, ORV_CHECK_BAD, "tapStPtr==0")                             \
    X(fn, dlyStPtr, ORV_CHECK_BAD, "dlyStPtr==0")                             \
    X(fn, inSamps, ORV_CHECK_BAD, "inSamps==0")                               \
    X(fn, outSamps, ORV_CHECK_BAD, "outSamps==0")                             \
    X(fn, tapRecord, ORV_CHECK_BAD, "structure *tapStPtr wasn't initialized") \
    X(fn, dlyRecord, ORV_CHECK_BAD, "structure *dlyStPtr wasn't initialized") \
    X(fn, numIters, ORV_CHECK_BAD, "numIters < 0")

#define ORV_CHECKS_IIR_SETUP(X, fn, count, countText)                                 \
    X(fn, statePtr, ORV_CHECK_BAD, "statePtr==0")                                     \
    X(fn, tapVals, ORV_CHECK_BAD, "tapVals==0")                                       \
    X(fn, count, ORV_CHECK_BAD, countText)                                            \
    X(fn, iirType, ORV_CHECK_BAD, "iirType is out of range")                          \
    X(fn, initialized, ORV_CHECK_BAD,                                                 \
      "IIR filter state structure is already initialized! Use orvIirFree to free it") \
    X(fn, memory, ORV_CHECK_OOM, "insufficiency of memory for IIR filter state")

#define ORV_CHECKS_IIR_STATE(X, fn)               \
    X(fn, statePtr, ORV_CHECK_BAD, "statePtr==0") \
    X(fn, marker, ORV_CHECK_BAD, "IIR filter wasn't initialized")

#define ORV_CHECKS_IIR(X)                                                       \
    X(orvsIirlInit, tapStPtr, ORV_CHECK_BAD, "tapStPtr==0")                     \
    X(orvsIirlInit, taps, ORV_CHECK_BAD, "taps==0")                             \
    X(orvsIirlInit, order, ORV_CHECK_BAD, "order < 0")                          \
    X(orvsIirlInit, iirType, ORV_CHECK_BAD, "iirType is out of range")          \
    X(orvsIirlInit, handOver, ORV_CHECK_BAD, "*((float**)taps)==0")             \
    X(orvsIirlInit, a0, ORV_CHECK_BAD, "taps[order+1] equals zero")             \
    X(orvsIirlInitBq, tapStPtr, ORV_CHECK_BAD, "tapStPtr==0")                   \
    X(orvsIirlInitBq, taps, ORV_CHECK_BAD, "taps==0")                           \
    X(orvsIirlInitBq, numQuads, ORV_CHECK_BAD, "numQuads <= 0")                 \
    X(orvsIirlInitBq, iirType, ORV_CHECK_BAD, "iirType is out of range")        \
    X(orvsIirlInitBq, handOver, ORV_CHECK_BAD, "*((float**)taps)==0")           \
    X(orvsIirlInitBq, range, ORV_CHECK_BAD, "numQuads is out of range")         \
    X(orvsIirlInitBq, zero, ORV_CHECK_BAD, "taps[?] equals zero")               \
    ORV_CHECKS_IIRL_DLY(X, orvsIirlInitDlyl)                                    \
    ORV_CHECKS_IIRL_DLY(X, orvcIirlInitDlyl)                                    \
    ORV_CHECKS_IIRL_FILTER(X, orvsbIirl)                                        \
    ORV_CHECKS_IIRL_FILTER(X, orvcsbIirl)                                       \
    ORV_CHECKS_IIR_SETUP(X, orvsIirInit, order, "order < 0")                    \
    ORV_CHECKS_IIR_SETUP(X, orvcsIirInit, order, "order < 0")                   \
    ORV_CHECKS_IIR_SETUP(X, orvsIirInitBq, numQuads, "numQuads <= 0")           \
    ORV_CHECKS_IIR_SETUP(X, orvcsIirInitBq, numQuads, "numQuads <= 0")          \
    ORV_CHECKS_IIR_STATE(X, orvIirFree)                                         \
    ORV_CHECKS_IIR_STATE(X, orvsbIir)                                           \
    X(orvsbIir, kind, ORV_CHECK_BAD, "IIR filter state is for complex signals") \
    ORV_CHECKS_IIR_STATE(X, orvcsbIir)                                          \
    X(orvcsbIir, kind, ORV_CHECK_BAD, "IIR filter state is for real signals")

// The order's range is checked before the tables are taken (their memory may run out), the
// buffer and the direction after.
#define ORV_CHECKS_FFT1(X, fn)                                         \
    X(fn, orderLow, ORV_CHECK_BAD, "order<0")                          \
    X(fn, orderHigh, ORV_CHECK_BAD, "order>31")                        \
    X(fn, memory, ORV_CHECK_OOM, "No working Twd memory")              \
    X(fn, samps, ORV_CHECK_BAD, "samps==0")                            \
    X(fn, bothDirections, ORV_CHECK_BAD, "(flags & 1) && (flags & 2)") \
    X(fn, noDirection, ORV_CHECK_BAD, "(flags & 1)==0 && (flags & 2)==0")

#define ORV_CHECKS_FFT(X)           \
    ORV_CHECKS_FFT1(X, orvsRealFft) \
    ORV_CHECKS_FFT1(X, orvsCcsFft)

// Every check of the library, family by family.
#define ORV_CHECK_TABLE(X) \
    ORV_CHECKS_VECTOR(X)   \
    ORV_CHECKS_SAMPLING(X) \
    ORV_CHECKS_FIR(X)      \
    ORV_CHECKS_IIR(X)      \
    ORV_CHECKS_FFT(X)

namespace orv {
namespace checks {

// One row of the table.
struct Check {
    const char* function;  // the C function that reports, e.g. "orvsbFirl"
    const char* text;      // the context text of its report, e.g. "Invalid array length"
    std::int32_t status;   // -5 bad argument, -4 out of memory
};

// checks::<function>::<name>, e.g. checks::orvsbFirl::numIters.
#define ORV_CHECK_DEFINE(fn, name, st, txt)    \
    namespace fn {                             \
    inline constexpr Check name{#fn, txt, st}; \
    }
ORV_CHECK_TABLE(ORV_CHECK_DEFINE)
#undef ORV_CHECK_DEFINE

// All rows in table order, for code that walks the table (the tests do).
#define ORV_CHECK_ROW(fn, name, st, txt) Check{#fn, txt, st},
inline constexpr Check kAll[] = {ORV_CHECK_TABLE(ORV_CHECK_ROW)};
#undef ORV_CHECK_ROW
inline constexpr std::size_t kCount = sizeof(kAll) / sizeof(kAll[0]);

}  // namespace checks
}  // namespace orv

#endif  // ORV_CHECKS_HPP
