/*
 * Works out which instruction-set tier the kernels run on. The tier list is expanded at compile
 * time into a table indexed by Isa, holding the CPU bits each tier needs. The first query reads
 * the CPU, walks that table upwards and caches the best built tier in an atomic. Later queries
 * reuse the cached value, lowered if a forced tier asks for less. The forced value is looked up
 * again on each call, so a change shows at the next activeIsa().
 */
#include "frame/dispatch.hpp"

#include <array>
#include <atomic>
#include <cstddef>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace orv {

namespace {

using tiers::sameText;

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "";
#endif

// The unsigned fields are masks of required bits, compared with the matching CpuBits fields; a
// zero mask requires nothing.
struct Tier {
    Isa isa;
    const char* name;
    bool onArch;  // a tier of the architecture being built for
    bool built;   // its files are in the build
    unsigned cpuid1Ecx, cpuid7Ebx, cpuid7Ecx, cpuid7Edx, xcr0;
    unsigned long hwcap;
};

// Tiers of other architectures keep their rows, with onArch false, so that indexing by Isa holds
// in every build.
constexpr Tier kTiers[] = {
    {Isa::Scalar, "scalar", true, true, 0, 0, 0, 0, 0, 0},
#define ORV_TIER(Enum, name, NAME, arch, ecx1, ebx7, ecx7, edx7, xcr0, hwcap, flags) \
    {Isa::Enum,                                                                      \
     #name,                                                                          \
     sameText(#arch, kArch),                                                         \
     ORV_BUILT(NAME) && sameText(#arch, kArch),                                      \
     ecx1,                                                                           \
     ebx7,                                                                           \
     ecx7,                                                                           \
     edx7,                                                                           \
     xcr0,                                                                           \
     hwcap},
#include "frame/tiers.def"
#undef ORV_TIER
};

constexpr std::size_t kTierCount = sizeof kTiers / sizeof kTiers[0];

// Catches a list entry added or moved without the same change in the enum, which would make
// findTier return the wrong row.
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

// Filled in table order, so the result rises from Scalar; builtCount() applies the same test, so
// no slot is left over.
constexpr auto kBuilt = [] {
    std::array<Isa, builtCount()> built{};
    std::size_t n = 0;
    for (const Tier& t : kTiers)
        if (t.built) built[n++] = t.isa;
    return built;
}();

struct CpuBits {
    unsigned cpuid1Ecx = 0, cpuid7Ebx = 0, cpuid7Ecx = 0, cpuid7Edx = 0, xcr0 = 0;
    unsigned long hwcap = 0;
};

CpuBits readCpu() noexcept {
    CpuBits bits;
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    // A CPU without the leaf makes the call return 0; the fields then stay zero and any tier that
    // needs them fails the test in probeCpu.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) bits.cpuid1Ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        bits.cpuid7Ebx = ebx;
        bits.cpuid7Ecx = ecx;
        bits.cpuid7Edx = edx;
    }
    // xgetbv exists only where the OS enabled it (OSXSAVE).
    if (bits.cpuid1Ecx & (1u << 27)) {
        unsigned xcr0Lo, xcr0Hi;
        // With ecx = 0 this reads XCR0, which tells which register state the OS saves. A CPU may
        // offer wide vectors that the OS has not enabled, so the cpuid bits alone are not enough.
        __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
        (void)xcr0Hi;
        bits.xcr0 = xcr0Lo;
    }
#elif defined(__aarch64__)
    bits.hwcap = getauxval(AT_HWCAP);
#endif
    return bits;
}

// The tiers of one architecture form a chain: each needs its own bits and every lower tier's.
Isa probeCpu() noexcept {
    const CpuBits cpu = readCpu();
    Isa best = Isa::Scalar;
    for (const Tier& t : kTiers) {
        if (!t.onArch) continue;
        // Every required bit must be present, not just some: a mask of 6 against CPU bits of 2
        // gives 2, not 6, and fails.
        const bool has = (cpu.cpuid1Ecx & t.cpuid1Ecx) == t.cpuid1Ecx &&
                         (cpu.cpuid7Ebx & t.cpuid7Ebx) == t.cpuid7Ebx &&
                         (cpu.cpuid7Ecx & t.cpuid7Ecx) == t.cpuid7Ecx &&
                         (cpu.cpuid7Edx & t.cpuid7Edx) == t.cpuid7Edx &&
                         (cpu.xcr0 & t.xcr0) == t.xcr0 && (cpu.hwcap & t.hwcap) == t.hwcap;
        // Stopping here keeps the chain rule: a higher tier is not considered once a lower one's
        // bits are missing.
        if (!has) break;
        // A supported tier that was not built is passed over without ending the walk, so a higher
        // built tier can still win.
        if (t.built) best = t.isa;
    }
    return best;
}

const Tier* findTier(Isa isa) noexcept {
    const auto i = static_cast<std::size_t>(isa);
    // A negative value turns into a huge index in the unsigned cast, so this one bound rejects
    // both ends.
    return i < kTierCount ? &kTiers[i] : nullptr;
}

// -1: not probed yet. Probing is idempotent, so a race between first callers is harmless.
constinit std::atomic<int> gDetected{-1};
// Negative means that no tier is forced.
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
    // Steps down from the forced tier to the first one that can run. With avx512 forced on a
    // machine whose detected tier is avx2, the avx512 row exceeds detected and the next one down,
    // avx2, is returned. Index 0 is Scalar, left to the return below.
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
    // Comparing with the detected tier is enough for CPU support because the tiers form a chain.
    // The built test is still needed, since an unbuilt tier may rank below the detected one.
    return t && t->onArch && t->built && isa <= detectedIsa();
}

std::span<const Isa> builtIsas() noexcept {
    // The span views a constant with static storage, so it stays valid for the whole run.
    return kBuilt;
}

}  // namespace orv
