/* Compiled as strict C99: the public header must be valid C and fix the record layouts. */
#include <stddef.h>

#include "orv.h"

/* A true condition declares a char array type of size 1, a false one of size -1, which is a
   constraint violation in C, so a wrong layout stops the build. C99 has no _Static_assert. Each
   name must be unique here, as C99 does not allow a typedef to be repeated. */
#define ORV_CHECK(name, cond) typedef char orv_check_##name[(cond) ? 1 : -1]

ORV_CHECK(complex_size, sizeof(ComplexFloat) == 8);
ORV_CHECK(complex_im, offsetof(ComplexFloat, im) == 4);

/* Offsets are written relative to sizeof(float*), so the same lines hold for both pointer widths:
   interpPhase sits at 12 with 4-byte pointers and at 16 with 8-byte ones. */
ORV_CHECK(firl_tap_tapsLen, offsetof(FirlTapState, tapsLen) == sizeof(float*));
ORV_CHECK(firl_tap_interpFactor, offsetof(FirlTapState, interpFactor) == sizeof(float*) + 4);
ORV_CHECK(firl_tap_interpPhase, offsetof(FirlTapState, interpPhase) == sizeof(float*) + 8);
ORV_CHECK(firl_tap_decimFactor, offsetof(FirlTapState, decimFactor) == sizeof(float*) + 12);
ORV_CHECK(firl_tap_decimPhase, offsetof(FirlTapState, decimPhase) == sizeof(float*) + 16);
ORV_CHECK(firl_tap_multiRate, offsetof(FirlTapState, multiRate) == sizeof(float*) + 20);
ORV_CHECK(firl_tap_filterMode, offsetof(FirlTapState, filterMode) == sizeof(float*) + 24);
ORV_CHECK(firl_tap_reserved, offsetof(FirlTapState, reserved) == sizeof(float*) + 28);

ORV_CHECK(firl_dly_dlylLen, offsetof(FirlDlyState, dlylLen) == sizeof(float*));
ORV_CHECK(firl_dly_filterMode, offsetof(FirlDlyState, filterMode) == sizeof(float*) + 4);

ORV_CHECK(iirl_tap_taps, offsetof(IirlTapState, taps) == sizeof(float*));
ORV_CHECK(iirl_tap_iirType, offsetof(IirlTapState, iirType) == 2 * sizeof(float*));
ORV_CHECK(iirl_tap_iirForm, offsetof(IirlTapState, iirForm) == 2 * sizeof(float*) + 4);
ORV_CHECK(iirl_dly_size, sizeof(IirlDlyState) == sizeof(float*));

ORV_CHECK(iir_tapSt, offsetof(IirState, tapSt) == 0);
ORV_CHECK(iir_spareWord, offsetof(IirState, spareWord) == sizeof(IirlTapState));
/* Rounds the end of spareWord up to a multiple of the pointer size: on LP64 (24 + 4 + 7) / 8 * 8 =
   32, which leaves four bytes of padding. */
ORV_CHECK(iir_dlySt, offsetof(IirState, dlySt) == (sizeof(IirlTapState) + 4 + sizeof(float*) - 1) /
                                                      sizeof(float*) * sizeof(float*));
ORV_CHECK(iir_initMarker,
          offsetof(IirState, initMarker) == offsetof(IirState, dlySt) + sizeof(IirlDlyState));

ORV_CHECK(constants, FftForward == 1 && FftInverse == 2 && FftTablesOnly == 4 &&
                         FftFreeTables == 8 && FftNoScaling == 16 && IirTypeArray == 0 &&
                         IirTypeArrayAlt == 1 && IirTypeHandOver == 2 && IirFormDirect == 0 &&
                         IirFormBiquad == 2 && ThreshLessThan == 0 && ThreshGreaterThan == 1 &&
                         IirInitMarker == 31725);

#if defined(__x86_64__) || defined(__aarch64__)
/* The last field, reserved, starts at 8 + 28 = 36, so 40 leaves no room for a further field. */
ORV_CHECK(lp64_firl_tap, sizeof(FirlTapState) == 40);
ORV_CHECK(lp64_firl_dly, sizeof(FirlDlyState) == 16);
ORV_CHECK(lp64_iirl_tap, sizeof(IirlTapState) == 24);
/* On LP64 initMarker starts at 32 + 8 = 40, and the size is a multiple of 8 because the struct
   holds pointers. */
ORV_CHECK(lp64_iir, sizeof(IirState) == 48);
#endif
