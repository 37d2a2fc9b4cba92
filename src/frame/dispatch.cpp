#include "frame/dispatch.hpp"

#include <atomic>

#if defined(ORV_HAVE_AVX2)
#include <cpuid.h>
#endif

namespace orv {

namespace {

Isa probeCpu() noexcept {
#if defined(ORV_HAVE_AVX2)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return Isa::Scalar;
    const bool fma = ecx & (1u << 12);
    const bool osxsave = ecx & (1u << 27);
    const bool avx = ecx & (1u << 28);
    if (!(fma && osxsave && avx)) return Isa::Scalar;
    // The OS must save the YMM state on context switches (XCR0 bits 1 and 2), or AVX code
    // faults even though cpuid advertises it.
    unsigned xcr0Lo, xcr0Hi;
    __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
    (void)xcr0Hi;
    if ((xcr0Lo & 6u) != 6u) return Isa::Scalar;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return Isa::Scalar;
    if (!(ebx & (1u << 5))) return Isa::Scalar;
    return Isa::Avx2;
#else
    return Isa::Scalar;
#endif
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
    if (forced >= 0 && forced < static_cast<int>(detected)) return static_cast<Isa>(forced);
    return detected;
}

void forceIsa(Isa isa) noexcept {
    gForced.store(static_cast<int>(isa), std::memory_order_relaxed);
}

const char* isaName(Isa isa) noexcept {
    switch (isa) {
        case Isa::Avx2:
            return "avx2";
        case Isa::Scalar:
            break;
    }
    return "scalar";
}

}  // namespace orv
