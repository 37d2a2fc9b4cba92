// Run-time choice of kernel versions. The CPU is probed once; every family reads activeIsa()
// when it picks from its tables, so tests can force any lower tier on a machine that has more.
// The tiers themselves are described in frame/tiers.def.
//
// Files built for a tier must not include this header: it holds inline functions with
// external linkage, and a copy of one built with the tier's flags could be the one the linker
// keeps.
#pragma once

#include <span>

#include "frame/tiers.hpp"

namespace orv {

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
// highest tier at or below activeIsa() among those given, else the scalar one. Tables of tiers
// not built are null, so the comparison only ever meets tiers of this architecture, whose enum
// order is their rank.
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

// The family's kernels for the active tier, from the tables its *_kernels.hpp registers with
// ORV_KERNEL_TABLES (frame/tiers.hpp).
template <class Table>
const Table& pickKernels() noexcept {
    TierTables<Table> tiers;
    const Table& scalar = KernelTables<Table>::get(tiers);
    return pickKernels(scalar, tiers);
}

}  // namespace orv
