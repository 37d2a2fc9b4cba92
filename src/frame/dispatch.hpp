// Run-time choice of kernel versions. The CPU is probed once; every family reads activeIsa()
// when it picks from its table, so tests can force the scalar kernels on an AVX2 machine.
//
// Files compiled with AVX2 flags must not include this header: it holds inline functions with
// external linkage, and a copy of one built for AVX2 could be the one the linker keeps.
#pragma once

#include <type_traits>

namespace orv {

enum class Isa { Scalar, Avx2 };

Isa detectedIsa() noexcept;       // the best the CPU and the OS support (Scalar without AVX2 code)
Isa activeIsa() noexcept;         // detectedIsa() unless a test forced a lower one
void forceIsa(Isa isa) noexcept;  // test-only; a request above detectedIsa() is clamped
const char* isaName(Isa isa) noexcept;

// Kernel tables are plain structs of function pointers; a family passes its scalar table and,
// where the AVX2 version was compiled in, the address of that table (ORV_AVX2_TABLE gives it,
// or null in a build without the AVX2 files).
template <class Table>
inline const Table& pickKernels(const Table& scalar,
                                std::type_identity_t<const Table*> avx2) noexcept {
    return (avx2 && activeIsa() == Isa::Avx2) ? *avx2 : scalar;
}

}  // namespace orv

#if defined(ORV_HAVE_AVX2)
#define ORV_AVX2_TABLE(table) (&(table))
#else
#define ORV_AVX2_TABLE(table) nullptr
#endif
