/*
 * orv: block signal processing on single-precision samples.
 *
 * The host owns every sample array and every filter record; the library only keeps the addresses
 * a record holds. Arrays need the alignment of their elements, 4 bytes (float and ComplexFloat
 * alike), and no more. Every function checks its arguments first; a
 * failed check (a null pointer, a bad length, a bad record) ends the process with exit code 1
 * before any output is written. No function returns a value.
 *
 * Threads: functions may be called from any thread. A record or an array must not be used by two
 * threads at once. The FFT table cache is shared by all threads.
 *
 * Valid C99 and C++.
 */
#ifndef ORV_H
#define ORV_H

#include <stddef.h>
#include <stdint.h>

#include "orv_version.h" /* ORV_VERSION_MAJOR, _MINOR, _PATCH, ORV_VERSION_STRING */

#if defined(__GNUC__)
#define ORV_API __attribute__((visibility("default")))
#else
#define ORV_API
#endif

#ifdef __cplusplus
#define ORV_NOEXCEPT noexcept
extern "C" {
#else
#define ORV_NOEXCEPT
#endif

/* ---------------------------------------------------------------------------------------------
 * Shared types and constants
 * ------------------------------------------------------------------------------------------- */

/** A complex sample: real part first. */
typedef struct ComplexFloat {
    float re;
    float im;
} ComplexFloat;

/* Flags of orvsRealFft and orvsCcsFft (combine with |). */
enum {
    FftForward = 1,    /**< forward transform: n real samples to the CCS spectrum */
    FftInverse = 2,    /**< inverse transform: CCS spectrum to n real samples, scaled by 1/n */
    FftTablesOnly = 4, /**< build the tables of the order and return; samps is not touched */
    FftFreeTables = 8, /**< release the cached tables of the order and return */
    FftNoScaling = 16  /**< with FftInverse: leave out the 1/n scaling */
};

/* iirType of the IIR set-up functions. */
enum {
    IirTypeArray = 0,    /**< taps is the coefficient array */
    IirTypeArrayAlt = 1, /**< same as IirTypeArray */
    IirTypeHandOver = 2  /**< taps is the address of a float* variable; the record takes its array
                              and sets the variable to NULL (low-level set-up only) */
};

/* iirForm of IirlTapState. */
enum { IirFormDirect = 0, IirFormBiquad = 2 };

/* relation of orvsbThresh1; any non-zero value acts as ThreshGreaterThan. */
enum { ThreshLessThan = 0, ThreshGreaterThan = 1 };

/** initMarker of a managed IIR state that owns its buffers. */
enum { IirInitMarker = 31725 };

/* ---------------------------------------------------------------------------------------------
 * FIR filtering
 * ------------------------------------------------------------------------------------------- */

/** FIR tap record. taps points to the host's array of tapsLen floats (never copied).
 *  The host may set multiRate, interpFactor/interpPhase and decimFactor/decimPhase itself for
 *  multirate filtering; orvsFirlInit sets them to single rate. */
typedef struct FirlTapState {
    float* taps;
    int32_t tapsLen;
    int32_t interpFactor;
    int32_t interpPhase;
    int32_t decimFactor;
    int32_t decimPhase;
    int32_t multiRate;
    int32_t filterMode;
    int32_t reserved;
} FirlTapState;

/** FIR delay-line record. dlyl points to the host's array of dlylLen floats: tapsLen for a
 *  single-rate tap record, ceil(tapsLen / interpFactor) for a multirate one. */
typedef struct FirlDlyState {
    float* dlyl;
    int32_t dlylLen;
    int32_t filterMode;
} FirlDlyState;

/** Set up *tapStPtr as a single-rate filter over the host's array.
 *  taps      [tapsLen] tap values, left as they are; the record keeps the address, so the
 *            array must stay alive and in place while the record is used
 *  tapsLen   number of taps, >= 1
 *  tapStPtr  the host's record; every field is written */
ORV_API void orvsFirlInit(float* taps, int32_t tapsLen, FirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Attach the host's delay array to *dlyStPtr and size it from the tap record (set the
 *  multirate fields first). The array's contents are not touched; call orvsFirlSetDlyl
 *  before filtering.
 *  tapStPtr  a set-up tap record, read only; a multirate one needs both factors >= 1
 *  dlyl      [dlylLen] the host's delay array (see FirlDlyState); the record keeps the address
 *  dlyStPtr  the host's record */
ORV_API void orvsFirlInitDlyl(const FirlTapState* tapStPtr, float* dlyl,
                              FirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Load new tap values into the array attached to *tapStPtr (its address and tapsLen stay).
 *  taps      [tapsLen] values, or NULL to zero the taps; must not overlap the attached array
 *            unless it is that array (then nothing is copied)
 *  tapStPtr  a set-up tap record */
ORV_API void orvsFirlSetTaps(const float* taps, FirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Load the filter's history into the attached delay array and mark it ready for filtering.
 *  M = dlylLen - 1 values for a single-rate filter (the last element carries no history),
 *  dlylLen for a multirate one.
 *  tapStPtr  the tap record the delay record was set up from, read only
 *  dlyl      [M] past inputs oldest first, or NULL to zero the whole array, or the attached
 *            array itself: holding the history oldest first, it is reversed in place, unless
 *            the delay line is already ready (then nothing changes)
 *  dlyStPtr  an attached delay record */
ORV_API void orvsFirlSetDlyl(const FirlTapState* tapStPtr, const float* dlyl,
                             FirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Filter one block; consecutive calls filter one continuous signal.
 *  tapStPtr  a set-up tap record, read only (multirate: factors >= 1, phases in range)
 *  dlyStPtr  a ready delay record of this tap record; its array is updated
 *  inSamps   [D * numIters] inputs (D = 1 in single rate)
 *  outSamps  [U * numIters] outputs (U = 1 in single rate); must not overlap inSamps
 *  numIters  >= 1; D * numIters and U * numIters must fit in int32_t
 *  Multirate (interpolation U, decimation D): input s of the block sits at interpPhase + s*U
 *  on an up-sampled grid, zeros between, and output i is the filtered grid at
 *  decimPhase + i*D. Each output is a double-precision sum of float products taken in tap
 *  order (past the first tapsLen outputs of a single-rate block, neighbouring taps are added
 *  to each other first), rounded to float once. Not for two threads on one pair of records.
 *  Stack: up to 48 KiB of the calling thread's stack in an optimised build (a window of the
 *  samples in double and the vector kernels' transposed copy of it), more than the other
 *  operations need; give a thread that filters that much room beyond its own use. */
ORV_API void orvsbFirl(const FirlTapState* tapStPtr, FirlDlyState* dlyStPtr, const float* inSamps,
                       float* outSamps, int32_t numIters) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * IIR filtering, low level: the host owns the coefficient and delay arrays
 * ------------------------------------------------------------------------------------------- */

/** IIR tap record, set up by orvsIirlInit or orvsIirlInitBq.
 *  order: the direct form's order N, or 2 * sections for a biquad cascade (the number of delay
 *  elements); taps: the host's coefficient array in the normalised layout (the library keeps the
 *  address, never a copy); iirType: as given at set-up; iirForm: IirFormDirect or IirFormBiquad. */
typedef struct IirlTapState {
    int32_t order;
    float* taps;
    int32_t iirType;
    int32_t iirForm;
} IirlTapState;

/** IIR delay-line record: dlyl points to the host's array of order floats (real signals) or
 *  order ComplexFloat values (complex signals). For a cascade, element 2i is section i's newer
 *  internal value and 2i + 1 the older; for a direct form, element k is the partial sum for the
 *  output k + 1 samples ahead. The record does not know its length: use it only with the tap
 *  record it was set up with. */
typedef struct IirlDlyState {
    float* dlyl;
} IirlDlyState;

/** Direct form of order >= 0, normalised in place:
 *  iirType:  IirTypeArray or IirTypeArrayAlt (taps is the array), or IirTypeHandOver (taps is the
 *            address of a float* variable; the record takes that array and the variable is set
 *            to NULL). The library never frees the array.
 *  taps:     [2 * order + 2] b0..bN then a0..aN, a0 neither +-0 nor NaN (with denormals-are-zero
 *            set, a subnormal a0 counts as zero); becomes b0/a0..bN/a0, a1/a0..aN/a0 (aN itself
 *            is left in the last place). Must outlive the record.
 *  order:    N >= 0.
 *  tapStPtr: the host's record; written even when a0 fails its test (then the array is not). */
ORV_API void orvsIirlInit(int32_t iirType, float* taps, int32_t order,
                          IirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Cascade of biquads, rewritten in place into the filtering layout:
 *  taps:     [6 * numQuads] b0 b1 b2 a0 a1 a2 per section, b0 and a0 neither +-0 nor NaN (nor,
 *            with denormals-are-zero set, subnormal);
 *            becomes gain, then a1/a0 a2/a0 b1/b0 b2/b0 per section (4 * numQuads + 1 floats).
 *  numQuads: 1 <= numQuads <= INT32_MAX / 2 (order is stored as 2 * numQuads).
 *  iirType, tapStPtr: as orvsIirlInit. */
ORV_API void orvsIirlInitBq(int32_t iirType, float* taps, int32_t numQuads,
                            IirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Attach dlyl[tapStPtr->order] to *dlyStPtr and clear it to +0.0 (no history can be passed;
 *  write it into the array afterwards). dlyl may be NULL for order 0. */
ORV_API void orvsIirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl,
                              IirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Filter numIters >= 0 real samples, continuing from and updating the delay line. Results are
 *  reproducible to the bit on every machine. Samples are processed in pairs, so splitting a
 *  signal at an odd position may change the last bits of later outputs. inSamps and outSamps
 *  may be the same array; they must not otherwise overlap. */
ORV_API void orvsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                       const float* inSamps, float* outSamps, int32_t numIters) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * IIR filtering, managed: the state owns copies of the coefficients and its delay line
 * ------------------------------------------------------------------------------------------- */

/** Managed IIR state; set up by one of the four Init functions, released by orvIirFree.
 *  The host allocates the record and must give initMarker a value other than IirInitMarker
 *  (for instance by zeroing the record) before the first Init. spareWord is the host's: no
 *  operation reads or writes it. A byte copy shares the buffers; free only one copy. */
typedef struct IirState {
    IirlTapState tapSt;
    int32_t spareWord;
    IirlDlyState dlySt;
    int32_t initMarker;
} IirState;

/** Real-signal direct form. iirType: IirTypeArray or IirTypeArrayAlt; tapVals: [2 * order + 2]
 *  as orvsIirlInit, read only and copied (the host may reuse it); order >= 0. Allocates the
 *  coefficient and delay buffers and clears the delay line. */
ORV_API void orvsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                         IirState* statePtr) ORV_NOEXCEPT;
/** Complex-signal direct form with real taps; as orvsIirInit. Filter with orvcsbIir only. */
ORV_API void orvcsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                          IirState* statePtr) ORV_NOEXCEPT;
/** Real-signal biquad cascade; tapVals: [6 * numQuads] as orvsIirlInitBq (read only, copied),
 *  numQuads >= 1. */
ORV_API void orvsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                           IirState* statePtr) ORV_NOEXCEPT;
/** Complex-signal biquad cascade with real taps; as orvsIirInitBq. Filter with orvcsbIir only. */
ORV_API void orvcsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                            IirState* statePtr) ORV_NOEXCEPT;
/** Release the buffers of a set-up state; the record is free again (initMarker 0). */
ORV_API void orvIirFree(IirState* statePtr) ORV_NOEXCEPT;
/** Filter numIters >= 0 real samples through a state set up for real signals; as orvsbIirl.
 *  inSamps and outSamps may be the same array. */
ORV_API void orvsbIir(IirState* statePtr, const float* inSamps, float* outSamps,
                      int32_t numIters) ORV_NOEXCEPT;
/** Filter numIters >= 0 complex samples through a state set up for complex signals; the real
 *  and imaginary parts each go through the filter on their own. inSamps and outSamps may be the
 *  same array. */
ORV_API void orvcsbIir(IirState* statePtr, const ComplexFloat* inSamps, ComplexFloat* outSamps,
                       int32_t numIters) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * FFT of real signals, n = 2^order points, in place
 * ------------------------------------------------------------------------------------------- */

/** Real FFT of n = 2^order samples, in place, into the CCS spectrum.
 *
 *  samps  [n + 2] floats, any 4-byte alignment; the host allocates. On entry samps[0..n-1] is
 *         the signal; on return samps[0..n+1] holds X[0..n/2] as (re, im) pairs with
 *         X[j] = sum_k x[k] exp(-+2 pi i j k / n) (minus sign for FftForward, plus for
 *         FftInverse); the imaginary places of X[0] and X[n/2] are +0.0. Order 0 writes only
 *         samps[1] (= 0), since X[n/2] is X[0] itself.
 *  order  0 <= order <= 31 (order > 30 needs more than 2^32 bytes of buffer).
 *  flags  exactly one of FftForward, FftInverse; FftInverse is scaled by 1/n (every one of the
 *         n + 2 floats) unless FftNoScaling is also set. FftTablesOnly builds the tables of the
 *         order and returns (samps may be null). FftFreeTables releases them and returns; it
 *         checks nothing and never touches samps.
 *
 *  Checks, in order: order < 0, order > 31, then the tables are built (orders >= 2), then
 *  samps == 0, both directions, no direction. A failed check or a table build that fails
 *  twice (the whole cache is flushed between the tries) ends the process with exit code 1
 *  before samps is written.
 *
 *  Threads: the per-order tables are cached for every thread; a transform may run on any
 *  thread, concurrently with others, and the first use of an order builds its tables under a
 *  lock. Releasing tables while another thread transforms with them is the caller's error
 *  (orders of 11 and more share one set of 1024-point tables, which releasing any of them
 *  drops), and so is running out of table memory while other transforms are in flight (the
 *  recovery flushes the cache). Call once with FftTablesOnly before real-time use: later
 *  transforms of that order take no lock and allocate nothing. */
ORV_API void orvsRealFft(float* samps, int32_t order, int32_t flags) ORV_NOEXCEPT;

/** Real signal of n = 2^order samples from its CCS spectrum, in place; with FftInverse the
 *  reverse of orvsRealFft with FftForward.
 *
 *  samps  [n + 2] floats, any 4-byte alignment, holding X[0..n/2] as orvsRealFft writes it;
 *         the imaginary places of X[0] and X[n/2] are ignored. On return samps[0..n-1] holds
 *         x[k] = sum_j X[j] exp(-+2 pi i j k / n) over all n indices, X[n - j] = conj X[j];
 *         samps[n] and samps[n + 1] keep their values. Order 0 leaves the buffer as it is.
 *  order  0 <= order <= 31.
 *  flags  as for orvsRealFft; FftInverse scales the n samples by 1/n unless FftNoScaling.
 *
 *  Checks, failures, table cache and threads: as orvsRealFft. The two functions share the
 *  complex tables of an order, so releasing through either drops them for both. */
ORV_API void orvsCcsFft(float* samps, int32_t order, int32_t flags) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Resampling by an integer factor, with a phase carried between calls
 * ------------------------------------------------------------------------------------------- */

/** Up-sample by zero insertion: output group k (factor floats) holds src[k] at position *phase
 *  and zeros elsewhere. srcLen >= 1, factor >= 1, 0 <= *phase < factor, and srcLen * factor
 *  must fit in int32_t. dst: [srcLen * factor]; it may be src itself (expansion in place in a
 *  buffer of srcLen * factor floats), other overlaps are not allowed. *dstLen receives
 *  srcLen * factor. *phase is read, not changed: every call spans whole factor periods, so
 *  consecutive blocks continue the same grid. */
ORV_API void orvsUpSample(const float* src, int32_t srcLen, float* dst, int32_t* dstLen,
                          int32_t factor, int32_t* phase) ORV_NOEXCEPT;

/** Down-sample by decimation: dst[m] = src[*phase + m * factor] for every such index below
 *  srcLen. srcLen >= 1, factor >= 1, 0 <= *phase < factor. dst: [ceil((srcLen - *phase) /
 *  factor)] floats, none when *phase >= srcLen; it may be src itself. *dstLen receives the count
 *  written, and *phase the index of the next kept sample within the next block (again in
 *  [0, factor)), so a signal cut into blocks gives the samples of one call on the whole. */
ORV_API void orvsDownSample(const float* src, int32_t srcLen, float* dst, int32_t* dstLen,
                            int32_t factor, int32_t* phase) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * Element-wise vector operations (len >= 1)
 * ------------------------------------------------------------------------------------------- */

/** vec[i] = |vec[i]| (sign bit cleared; NaN payloads kept). */
ORV_API void orvsbAbs1(float* vec, int32_t len) ORV_NOEXCEPT;

/** Replace elements below (ThreshLessThan) or above (ThreshGreaterThan) threshold by it,
 *  ranking -0.0 just below +0.0 and NaNs by their bit patterns. */
ORV_API void orvsbThresh1(float* vec, int32_t len, float threshold, int32_t relation) ORV_NOEXCEPT;

/** vec[i] = sqrt(vec[i]) for non-negative elements; negative elements are left unchanged and
 *  then reported (the process ends). */
ORV_API void orvsbSqrt1(float* vec, int32_t len) ORV_NOEXCEPT;

/** dst[i] = dst[i] * value, one rounding, current rounding mode. */
ORV_API void orvsbMpy1(float value, float* dst, int32_t n) ORV_NOEXCEPT;

/** dst[i] = ln(src[i]), evaluated in double precision and rounded to float: the correctly rounded
 *  logarithm or a float next to it.
 *  The bits of an element depend on where it sits: with r = len for len <= 3 and len % 4
 *  otherwise, dst[0..r-1] are ln 2 * log2(src[i]) in double, rounded once; the others go in
 *  groups of four (r to r + 3, r + 4 to r + 7, ...) that share one division, so an element's last
 *  bit depends on its group's four values. A group gives the bits of a call on those four alone,
 *  on every tier; the same value elsewhere, or in a call of another length, may come out an ulp
 *  apart. +0 and -0 give -infinity, negative numbers (-infinity included) the NaN 0xFFC00000,
 *  +infinity itself, a NaN the same NaN made quiet. src, dst: [len]; dst may be src itself,
 *  other overlaps are not allowed. The kernels run in round-to-nearest with every exception
 *  masked and no flush-to-zero, whatever the caller set: on x86-64 the SSE control and status
 *  register (MXCSR: rounding, exception masks and flags, flush-to-zero, denormals-are-zero) is
 *  saved, set for the call and restored after it, flags included; on aarch64 the FPCR and FPSR
 *  registers are; the x87 state, which the kernels do not use, is left alone. Other targets save
 *  and restore the whole floating-point environment (fegetenv, fesetenv). */
ORV_API void orvsbLn2(const float* src, float* dst, int32_t len) ORV_NOEXCEPT;

/** Cartesian to polar: mag[i] = |src[i]|, phase[i] = atan2(im, re) in radians, within
 *  [-3.14159274f, 3.14159274f]; both computed in double from the float parts (no overflow or
 *  underflow for finite input) and rounded once. On the real axis (im zero of either sign, or
 *  NaN): re > 0 gives (re, +0), re < 0 gives (-re, 3.14159274f), re zero or NaN gives (+0, +0).
 *  src: [length]; mag, phase: [length] floats; outputs must not overlap the input. */
ORV_API void orvcbCartToPolar(const ComplexFloat* src, float* mag, float* phase,
                              int32_t length) ORV_NOEXCEPT;

/** Polar to Cartesian: dst[i] = (cos(phase[i]) * mag[i], sin(phase[i]) * mag[i]), phase in
 *  radians, any size (reduced exactly), computed in double and rounded once. mag, phase:
 *  [length] floats; dst: [length]; the output must not overlap the inputs. */
ORV_API void orvcbPolarToCart(const float* mag, const float* phase, ComplexFloat* dst,
                              int32_t length) ORV_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ORV_H */
