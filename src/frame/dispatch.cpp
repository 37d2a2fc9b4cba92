#include "frame/dispatch.hpp"

#include <array>
#include <atomic>
#include <cstddef>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace orv {

namespace {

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

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "";
#endif

// consteval, like the other helpers of the tier table: they run only while compiling.
consteval bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

struct Tier {
    Isa isa;
    const char* name;
    bool onArch;  // a tier of the architecture being built for
    bool built;   // its files are in the build
    unsigned cpuid1Ecx, cpuid7Ebx, xcr0;
};

constexpr Tier kTiers[] = {
    {Isa::Scalar, "scalar", true, true, 0, 0, 0},
#define ORV_TIER(Enum, name, NAME, arch, ecx1, ebx7, xcr0, flags)                               \
    {Isa::Enum, #name, sameText(#arch, kArch), ORV_BUILT(NAME) && sameText(#arch, kArch), ecx1, \
     ebx7,      xcr0},
#include "frame/tiers.def"
#undef ORV_TIER
};

constexpr std::size_t kTierCount = sizeof kTiers / sizeof kTiers[0];

consteval bool enumMatchesList() {
    for (std::size_t i = 0; i < kTierCount; ++i)
        if (static_cast<std::size_t>(kTiers[i].isa) != i) return false;
    return true;
}
static_assert(enumMatchesList(), "kTiers is indexed by Isa");

consteval std::size_t builtCount() {
    std::size_t n = 0;
    for (const Tier& t : kTiers)
        n += t.built;
    return n;
}

constexpr auto kBuilt = [] {
    std::array<Isa, builtCount()> built{};
    std::size_t n = 0;
    for (const Tier& t : kTiers)
        if (t.built) built[n++] = t.isa;
    return built;
}();

struct CpuBits {
    unsigned cpuid1Ecx = 0, cpuid7Ebx = 0, xcr0 = 0;
};

CpuBits readCpu() noexcept {
    CpuBits bits;
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) bits.cpuid1Ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) bits.cpuid7Ebx = ebx;
    // xgetbv exists only where the OS enabled it (OSXSAVE).
    if (bits.cpuid1Ecx & (1u << 27)) {
        unsigned xcr0Lo, xcr0Hi;
        __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
        (void)xcr0Hi;
        bits.xcr0 = xcr0Lo;
    }
#endif
    return bits;
}

// The tiers of one architecture form a chain: each needs its own bits and every lower tier's.
Isa probeCpu() noexcept {
    const CpuBits cpu = readCpu();
    Isa best = Isa::Scalar;
    for (const Tier& t : kTiers) {
        if (!t.onArch) continue;
        const bool has = (cpu.cpuid1Ecx & t.cpuid1Ecx) == t.cpuid1Ecx &&
                         (cpu.cpuid7Ebx & t.cpuid7Ebx) == t.cpuid7Ebx &&
                         (cpu.xcr0 & t.xcr0) == t.xcr0;
        if (!has) break;
        if (t.built) best = t.isa;
    }
    return best;
}

const Tier* findTier(Isa isa) noexcept {
    const auto i = static_cast<std::size_t>(isa);
    return i < kTierCount ? &kTiers[i] : nullptr;
}

// -1: not probed yet. Probing is idempotent, so a race between first callers is harmless.
constinit std::atomic<int> gDetected{-1};
constinit std::atomic<int> gForced{-1};

}  // namespace

Isa detectedIsa() noexcept {
    int v = gDetected.load(std::memory_order_relaxed);
    if (v < 0) {
        v = static_cast<int>(probeCpu());
        gDetected.store(v, std::memory_order_relaxed);
    }
    return static_cast<Isa>(v);
}

Isa activeIsa() noexcept {
    const Isa detected = detectedIsa();
    const int forced = gForced.load(std::memory_order_relaxed);
    if (forced < 0) return detected;
    // This architecture's tiers rank in enum order and the runnable ones are the built ones up
    // to detected; another architecture's tier has no lower tier here but Scalar.
    const Tier* want = findTier(static_cast<Isa>(forced));
    if (!want || !want->onArch) return Isa::Scalar;
    for (std::size_t i = static_cast<std::size_t>(want->isa); i > 0; --i)
        if (kTiers[i].onArch && kTiers[i].built && kTiers[i].isa <= detected) return kTiers[i].isa;
    return Isa::Scalar;
}

void forceIsa(Isa isa) noexcept {
    gForced.store(static_cast<int>(isa), std::memory_order_relaxed);
}

const char* isaName(Isa isa) noexcept {
    const Tier* t = findTier(isa);
    return t ? t->name : "scalar";
}

bool isaRunnable(Isa isa) noexcept {
    const Tier* t = findTier(isa);
    return t && t->onArch && t->built && isa <= detectedIsa();
}

std::span<const Isa> builtIsas() noexcept {
    return kBuilt;
}

}  // namespace orv
