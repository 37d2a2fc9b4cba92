// The instruction-set tiers of frame/tiers.def as C++: the Isa enum, whether a tier is built,
// and ORV_KERNEL_TABLES, the one declaration of a family's kernel tables. Unlike
// frame/dispatch.hpp this header is safe in a tier's files: it defines no function or variable
// a tier object would emit (its constexpr functions and templates only run at compile time or
// from the dispatch).
#pragma once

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

// ORV_BUILT(NAME) is true when CMake defined ORV_HAVE_<NAME>=1 (the tier's files are in the
// build), false when it left it undefined; unlike defined() it works inside a macro expansion.
#define ORV_BUILT_PLACEHOLDER_1 0,
#define ORV_BUILT_TAKE_SECOND(ignored, value, ...) value
// The argument is juxtaposed with a token on purpose, so it cannot be parenthesised.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define ORV_BUILT_PICK(argOrJunk) ORV_BUILT_TAKE_SECOND(argOrJunk true, false, ~)
#define ORV_BUILT_PASTE(value) ORV_BUILT_PICK(ORV_BUILT_PLACEHOLDER_##value)
#define ORV_BUILT_EXPAND(value) ORV_BUILT_PASTE(value)
#define ORV_BUILT(NAME) ORV_BUILT_EXPAND(ORV_HAVE_##NAME)

namespace tiers {

constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

#if defined(__x86_64__)
#define ORV_ARCH_NAME "x86_64"
#elif defined(__aarch64__)
#define ORV_ARCH_NAME "aarch64"
#else
#define ORV_ARCH_NAME ""
#endif

// The tier named `name` (its second field in tiers.def) has its files in this build.
constexpr bool built(const char* name) {
#define ORV_TIER(Enum, tier, NAME, arch, ...) \
    if (sameText(name, #tier)) return ORV_BUILT(NAME) && sameText(#arch, ORV_ARCH_NAME);
#include "frame/tiers.def"
#undef ORV_TIER
    return false;
}

// The Isa of the tier named `name`; Scalar for any other name.
constexpr Isa named(const char* name) {
#define ORV_TIER(Enum, tier, ...) \
    if (sameText(name, #tier)) return Isa::Enum;
#include "frame/tiers.def"
#undef ORV_TIER
    return Isa::Scalar;
}

}  // namespace tiers

// Specialised by ORV_KERNEL_TABLES for each family's table type.
template <class Table>
struct KernelTables;

}  // namespace orv

// ORV_KERNEL_TABLES(Table, kName, tier...) in namespace orv, in a family's *_kernels.hpp:
// declares the family's tables, scalar::kName and <tier>::kName for each tier listed (by its
// tiers.def name: avx2, avx512, neon, ...; the tiers the family has files for), and registers
// them for pickKernels<Table>() (frame/dispatch.hpp), which takes the best one at or below the
// active tier. A listed tier that this build leaves out is never referenced.
#define ORV_KERNEL_TABLES(Table, kName, ...)                                    \
    namespace scalar {                                                          \
    extern const Table kName;                                                   \
    }                                                                           \
    ORV_TIERS_FOR_EACH_(ORV_TIER_TABLE_DECL_, Table, kName, __VA_ARGS__)        \
    template <>                                                                 \
    struct KernelTables<Table> {                                                \
        template <class Tiers>                                                  \
        static const Table& get(Tiers& out) noexcept {                          \
            ORV_TIERS_FOR_EACH_(ORV_TIER_TABLE_SET_, Table, kName, __VA_ARGS__) \
            return scalar::kName;                                               \
        }                                                                       \
    }

#define ORV_TIER_TABLE_DECL_(Table, kName, tier) \
    namespace tier {                             \
    extern const Table kName;                    \
    }
#define ORV_TIER_TABLE_SET_(Table, kName, tier) \
    if constexpr (::orv::tiers::built(#tier)) out.tier = &tier::kName;

#define ORV_TIERS_FE1_(M, T, k, x) M(T, k, x)
#define ORV_TIERS_FE2_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE1_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE3_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE2_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE4_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE3_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE5_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE4_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE6_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE5_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE7_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE6_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_FE8_(M, T, k, x, ...) M(T, k, x) ORV_TIERS_FE7_(M, T, k, __VA_ARGS__)
#define ORV_TIERS_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define ORV_TIERS_FOR_EACH_(M, T, k, ...)                                                        \
    ORV_TIERS_PICK_(__VA_ARGS__, ORV_TIERS_FE8_, ORV_TIERS_FE7_, ORV_TIERS_FE6_, ORV_TIERS_FE5_, \
                    ORV_TIERS_FE4_, ORV_TIERS_FE3_, ORV_TIERS_FE2_, ORV_TIERS_FE1_, ~)           \
    (M, T, k, __VA_ARGS__)
