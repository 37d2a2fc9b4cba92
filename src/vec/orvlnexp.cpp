// Exported natural logarithm of a float vector.
#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "orv.h"
#include "vec/arg_checks.hpp"
#include "vec/ln_kernels.hpp"

namespace {

constexpr const char* kFile = "orvlnexp";

// The kernel needs round-to-nearest, masked exceptions and no flush-to-zero of subnormal
// inputs. The caller's settings, exception flags included, are put back afterwards: a flag
// the kernel raised (0 * inf in a placeholder lane, say) must neither show up in the
// caller's flags nor fire later as a delayed trap under the caller's unmasked exceptions.
// The kernels use only the vector unit's state, so where that state is one register pair
// (MXCSR; FPCR and FPSR) saving it keeps the promise at a fraction of the cost of the whole
// environment; elsewhere the whole environment it is.
class KernelFpEnv {
  public:
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2_MATH__))
    // 0x1F80: every exception masked, no flag raised, round to nearest, FTZ and DAZ off.
    KernelFpEnv() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(0x1F80u);
    }
    ~KernelFpEnv() {
        _mm_setcsr(saved_);
    }

  private:
    unsigned saved_;
#elif defined(__aarch64__)
    // FPCR 0: round to nearest, no flush-to-zero, no default NaN, every trap disabled.
    KernelFpEnv() noexcept {
        __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr_));
        __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr_));
        __asm__ volatile("msr fpcr, %0" : : "r"(std::uint64_t{0}));
    }
    ~KernelFpEnv() {
        __asm__ volatile("msr fpcr, %0" : : "r"(fpcr_));
        __asm__ volatile("msr fpsr, %0" : : "r"(fpsr_));
    }

  private:
    std::uint64_t fpcr_, fpsr_;
#else
    KernelFpEnv() noexcept {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
#if defined(__i386__) && !defined(__SSE2_MATH__)
        // x87 arithmetic: 53-bit significand rather than the default 64-bit one.
        unsigned short cw;
        __asm__ volatile("fnstcw %0" : "=m"(cw));
        cw = static_cast<unsigned short>((cw & ~0x0300u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
    }
    ~KernelFpEnv() {
        std::fesetenv(&saved_);
    }

  private:
    std::fenv_t saved_;
#endif

  public:
    KernelFpEnv(const KernelFpEnv&) = delete;
    KernelFpEnv& operator=(const KernelFpEnv&) = delete;
};

}  // namespace

extern "C" ORV_API void orvsbLn2(const float* src, float* dst, int32_t len) noexcept {
    namespace c = orv::checks::orvsbLn2;
    if (!orv::vec::checksPass(kFile, len, c::len, {{src, c::src}, {dst, c::dst}})) return;
    const orv::LnKernels& kernels = orv::lnKernels();
    KernelFpEnv env;
    kernels.ln(src, dst, len);
}
