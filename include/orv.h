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
 *  taps:     [2 * order + 2] b0..bN then a0..aN, a0 neither +-0 nor NaN; becomes b0/a0..bN/a0,
 *            a1/a0..aN/a0 (aN itself is left in the last place). Must outlive the record.
 *  order:    N >= 0.
 *  tapStPtr: the host's record; written even when a0 fails its test (then the array is not). */
ORV_API void orvsIirlInit(int32_t iirType, float* taps, int32_t order,
                          IirlTapState* tapStPtr) ORV_NOEXCEPT;

/** Cascade of biquads, rewritten in place into the filtering layout:
 *  taps:     [6 * numQuads] b0 b1 b2 a0 a1 a2 per section, b0 and a0 neither +-0 nor NaN;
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
 *  (for instance by zeroing the record) before the first Init. spareWord records whether the
 *  state filters real or complex signals. A byte copy shares the buffers; free only one copy. */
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

/** Real FFT. samps holds n + 2 floats: n samples in, or the CCS spectrum X[0..n/2] as
 *  (re, im) pairs (X[0] and X[n/2] with zero imaginary parts). flags: FftForward or FftInverse
 *  (scaled by 1/n unless FftNoScaling), or FftTablesOnly / FftFreeTables to manage the cache.
 *  1 <= order <= 31. */
ORV_API void orvsRealFft(float* samps, int32_t order, int32_t flags) ORV_NOEXCEPT;

/** CCS-format FFT: as orvsRealFft, for spectra held in the CCS layout of n + 2 floats. */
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
