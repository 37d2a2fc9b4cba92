/*
 * orv: block signal processing on single-precision samples.
 *
 * The host owns every sample array and every filter record; the library only keeps the addresses
 * a record holds. Arrays may have any alignment. Every function checks its arguments first; a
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
    FftForward = 1,     /**< forward transform: n real samples to the CCS spectrum */
    FftInverse = 2,     /**< inverse transform: CCS spectrum to n real samples, scaled by 1/n */
    FftTablesOnly = 4,  /**< build the tables of the order and return; samps is not touched */
    FftFreeTables = 8,  /**< release the cached tables of the order and return */
    FftNoScaling = 16   /**< with FftInverse: leave out the 1/n scaling */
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

/** Attach taps[tapsLen] (taps[k] multiplies the sample k steps old) to *tapStPtr as a
 *  single-rate record, reversing the array in place into filtering order. tapsLen >= 1.
 *  The array stays the host's and must outlive the record. */
ORV_API void orvsFirlInit(float* taps, int32_t tapsLen, FirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Attach dlyl (sized as FirlDlyState says) to *dlyStPtr for the tap record and clear it. */
ORV_API void orvsFirlInitDlyl(const FirlTapState* tapStPtr, float* dlyl,
                              FirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Copy tapsLen new taps (host order) into the array attached to *tapStPtr. */
ORV_API void orvsFirlSetTaps(const float* taps, FirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Load dlylLen past input samples (oldest first) into the attached delay array; a null dlyl
 *  clears it. Marks the delay line ready for filtering. */
ORV_API void orvsFirlSetDlyl(const FirlTapState* tapStPtr, const float* dlyl,
                             FirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Filter numIters iterations. Single rate: numIters inputs to numIters outputs. Multirate
 *  (interpolation U, decimation D): D*numIters inputs to U*numIters outputs. in and out must
 *  not overlap. The delay record carries the signal's history between calls. */
ORV_API void orvsbFirl(const FirlTapState* tapStPtr, FirlDlyState* dlyStPtr, const float* inSamps,
                       float* outSamps, int32_t numIters) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * IIR filtering, low level: the host owns the coefficient and delay arrays
 * ------------------------------------------------------------------------------------------- */

/** IIR tap record; order is the filter order (direct form) or 2 * sections (biquad). */
typedef struct IirlTapState {
    int32_t order;
    float* taps;
    int32_t iirType;
    int32_t iirForm;
} IirlTapState;

/** IIR delay-line record: order floats (real signals) or order ComplexFloat values (complex
 *  signals), owned by the host. */
typedef struct IirlDlyState {
    float* dlyl;
} IirlDlyState;

/** Direct form of order >= 0. taps holds b0..bN, a0..aN (2 * order + 2 floats, a0 != 0) and is
 *  normalised in place by a0; the record keeps its address. */
ORV_API void orvsIirlInit(int32_t iirType, float* taps, int32_t order,
                          IirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Cascade of numQuads >= 1 biquads; taps holds b0 b1 b2 a0 a1 a2 per section (6 * numQuads
 *  floats, b0 and a0 non-zero), rewritten in place into the filtering layout. */
ORV_API void orvsIirlInitBq(int32_t iirType, float* taps, int32_t numQuads,
                            IirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Attach dlyl (order floats) to *dlyStPtr and clear it. */
ORV_API void orvsIirlInitDlyl(const IirlTapState* tapStPtr, float* dlyl,
                              IirlDlyState* dlyStPtr) ORV_NOEXCEPT;

/** Filter numIters real samples; inSamps and outSamps may be the same array. */
ORV_API void orvsbIirl(const IirlTapState* tapStPtr, const IirlDlyState* dlyStPtr,
                       const float* inSamps, float* outSamps, int32_t numIters) ORV_NOEXCEPT;

/* ---------------------------------------------------------------------------------------------
 * IIR filtering, managed: the state owns copies of the coefficients and its delay line
 * ------------------------------------------------------------------------------------------- */

/** Managed IIR state; set up by one of the four Init functions, released by orvIirFree.
 *  The host allocates the record; zero it (or free it) before the first Init. */
typedef struct IirState {
    IirlTapState tapSt;
    int32_t spareWord;
    IirlDlyState dlySt;
    int32_t initMarker;
} IirState;

/** Real-signal direct form; tapVals as orvsIirlInit (read only, copied). */
ORV_API void orvsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                         IirState* statePtr) ORV_NOEXCEPT;
/** Complex-signal direct form with real taps. */
ORV_API void orvcsIirInit(int32_t iirType, const float* tapVals, int32_t order,
                          IirState* statePtr) ORV_NOEXCEPT;
/** Real-signal biquad cascade; tapVals as orvsIirlInitBq (read only, copied). */
ORV_API void orvsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                           IirState* statePtr) ORV_NOEXCEPT;
/** Complex-signal biquad cascade with real taps. */
ORV_API void orvcsIirInitBq(int32_t iirType, const float* tapVals, int32_t numQuads,
                            IirState* statePtr) ORV_NOEXCEPT;
/** Release the buffers of a set-up state. */
ORV_API void orvIirFree(IirState* statePtr) ORV_NOEXCEPT;
/** Filter numIters real samples; inSamps and outSamps may be the same array. */
ORV_API void orvsbIir(IirState* statePtr, const float* inSamps, float* outSamps,
                      int32_t numIters) ORV_NOEXCEPT;
/** Filter numIters complex samples; inSamps and outSamps may be the same array. */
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

/** Insert factor - 1 zeros after each sample (position *phase of each group of factor outputs
 *  holds the sample). dst holds srcLen * factor floats; *dstLen receives the count written.
 *  src and dst may be the same array. 0 <= *phase < factor. */
ORV_API void orvsUpSample(const float* src, int32_t srcLen, float* dst, int32_t* dstLen,
                          int32_t factor, int32_t* phase) ORV_NOEXCEPT;

/** Keep every factor-th sample, starting at *phase; *phase is updated so that the next block
 *  continues the same grid. dst holds at least srcLen / factor + 1 floats. */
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

/** dst[i] = ln(src[i]); dst may equal src. */
ORV_API void orvsbLn2(const float* src, float* dst, int32_t len) ORV_NOEXCEPT;

/** mag[i] = |src[i]|, phase[i] = arg(src[i]) in [-pi, pi]. */
ORV_API void orvcbCartToPolar(const ComplexFloat* src, float* mag, float* phase,
                              int32_t length) ORV_NOEXCEPT;

/** dst[i] = mag[i] * (cos(phase[i]) + i sin(phase[i])). */
ORV_API void orvcbPolarToCart(const float* mag, const float* phase, ComplexFloat* dst,
                              int32_t length) ORV_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ORV_H */
