// Run-time choice of kernel versions. The CPU is probed once; every family reads activeIsa()
// when it picks from its tables, so tests can force any lower tier on a machine that has more.
// The tiers themselves are described in frame/tiers.def.
//
// Files built for a tier must not include this header: it holds inline functions with
// external linkage, and a copy of one built with the tier's flags could be the one the linker
// keeps.
#pragma once

#include <span>

namespace orv {

// Scalar, then the tiers of frame/tiers.def in their order. Only the tiers of the
// architecture being built for can ever be active; each architecture's own ones rise in
// this order (x86-64: Scalar < Avx2 < Avx512; aarch64: Scalar < Neon).
enum class Isa {
    Scalar,
#define ORV_TIER(Enum, ...) Enum,
#include "frame/tiers.def"
#undef ORV_TIER
};

Isa detectedIsa() noexcept;  // the best tier built in that the CPU and the OS support
Isa activeIsa() noexcept;    // detectedIsa() unless a test forced a lower tier
// Test-only. A tier the CPU lacks (or that was not built) is clamped to the best lower one it
// has; a tier of another architecture gives Scalar.
void forceIsa(Isa isa) noexcept;
const char* isaName(Isa isa) noexcept;  // "scalar", "avx2", "avx512", "neon"
bool isaRunnable(Isa isa) noexcept;     // built in and supported here: forcing it takes effect
// Scalar and every tier of this architecture built in, rising; some may not be runnable.
std::span<const Isa> builtIsas() noexcept;

// The tables a family provides beside its scalar one, one member per tier (null: none).
template <class Table>
struct TierTables {
#define ORV_TIER(Enum, name, ...) const Table* name = nullptr;
#include "frame/tiers.def"
#undef ORV_TIER
};

// Kernel tables are plain structs of function pointers. The result is the table of the
// highest tier at or below activeIsa() that the family provides, else the scalar one, e.g.
//   pickKernels(kElemScalar, {.avx2 = ORV_AVX2_TABLE(avx2::kElemAvx2),
//                             .avx512 = ORV_AVX512_TABLE(avx512::kElemAvx512)})
// Tables of tiers not built are null (the ORV_<NAME>_TABLE macros), so the comparison only
// ever meets tiers of this architecture, whose enum order is their rank.
template <class Table>
const Table& pickKernels(const Table& scalar, TierTables<Table> tiers) noexcept {
    const Isa active = activeIsa();
    const Table* best = &scalar;
#define ORV_TIER(Enum, name, ...) \
    if (tiers.name && Isa::Enum <= active) best = tiers.name;
#include "frame/tiers.def"
#undef ORV_TIER
    return *best;
}

}  // namespace orv

// &table where that tier's files are built, else nullptr (its table does not exist then).
#if defined(ORV_HAVE_AVX2)
#define ORV_AVX2_TABLE(table) (&(table))
#else
#define ORV_AVX2_TABLE(table) nullptr
#endif
#if defined(ORV_HAVE_AVX512)
#define ORV_AVX512_TABLE(table) (&(table))
#else
#define ORV_AVX512_TABLE(table) nullptr
#endif
#if defined(ORV_HAVE_NEON)
#define ORV_NEON_TABLE(table) (&(table))
#else
#define ORV_NEON_TABLE(table) nullptr
#endif
