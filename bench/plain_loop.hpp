// The baselines are plain loops at -O2, what a host would write itself, whatever the build type.
#pragma once

// Only gcc can lower the optimisation of one function; clang keeps the build's level.
#if defined(__GNUC__) && !defined(__clang__)
#define ORV_PLAIN __attribute__((noinline, optimize("O2")))
#else
#define ORV_PLAIN __attribute__((noinline))
#endif
