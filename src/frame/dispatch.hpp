// Run-time choice of kernel versions. The CPU is probed once; every family reads activeIsa()
// when it picks from its table, so tests can force the scalar kernels on an AVX2 machine.
//
// Files compiled with AVX2 flags must not include this header: it holds inline functions with
// external linkage, and a copy of one built for AVX2 could be the one the linker keeps.
#pragma once

namespace orv {

enum class Isa { Scalar, Avx2 };

Isa detectedIsa() noexcept;       // the best the CPU and the OS support (Scalar without AVX2 code)
Isa activeIsa() noexcept;         // detectedIsa() unless a test forced a lower one
void forceIsa(Isa isa) noexcept;  // test-only; a request above detectedIsa() is clamped
const char* isaName(Isa isa) noexcept;

// Kernel tables are plain structs of function pointers; a family passes its scalar table and,
// where the AVX2 version was compiled in, the address of that table.
template <class Table>
inline const Table& pickKernels(const Table& scalar, const Table* avx2) noexcept {
    return (avx2 && activeIsa() == Isa::Avx2) ? *avx2 : scalar;
}

}  // namespace orv
