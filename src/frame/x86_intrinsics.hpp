// <immintrin.h> for the x86 tier files. GCC 12 builds the AVX-512 headers' undefined-vector
// helpers (_mm512_undefined_ps and the like) from a self-initialised variable, which -Wall
// reports as uninitialised (once optimised, as maybe uninitialised) wherever an intrinsic
// that uses one (_mm512_reduce_add_ps, _mm512_cvtpd_ps, _mm512_extractf64x4_pd, ...) is
// inlined; GCC 13 no longer does.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
