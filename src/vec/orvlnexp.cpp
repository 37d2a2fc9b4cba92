// Exported natural logarithm of a float vector.
#include <cfenv>
#include <cstdint>

#include "orv.h"
#include "frame/context.hpp"
#include "vec/ln_kernels.hpp"

namespace {

constexpr const char* kFile = "orvlnexp";

// The kernel needs round-to-nearest, masked exceptions and no flush-to-zero of subnormal
// inputs. The caller's settings and exception flags are put back afterwards: a flag the kernel
// raised (0 * inf in a placeholder lane, say) must neither show up in the caller's flags nor
// fire later as a delayed trap under the caller's unmasked exceptions.
#if defined(__aarch64__)
// On Arm the whole state is two registers: FPCR (controls) and FPSR (cumulative flags).
class KernelFpEnv {
  public:
    KernelFpEnv() noexcept {
        __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr_));
        __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr_));
        __asm__ volatile("msr fpcr, %0" : : "r"(fpcr_ & ~kKernelClears) : "memory");
    }
    ~KernelFpEnv() {
        __asm__ volatile("msr fpcr, %0" : : "r"(fpcr_) : "memory");
        __asm__ volatile("msr fpsr, %0" : : "r"(fpsr_) : "memory");
    }
    KernelFpEnv(const KernelFpEnv&) = delete;
    KernelFpEnv& operator=(const KernelFpEnv&) = delete;

  private:
    // Cleared for the call: FIZ, AH and NEP (bits 0-2, which change flushing, NaN and
    // min/max results where the core has them), the trap enables (8-12, 15), the rounding
    // mode (22-23: 0 is to nearest), flush-to-zero (24) and default NaN (25, which would
    // replace every NaN payload).
    static constexpr uint64_t kKernelClears =
        0x7u | (0x1Fu << 8) | (1u << 15) | (0x3u << 22) | (1u << 24) | (1u << 25);
    uint64_t fpcr_;
    uint64_t fpsr_;
};
#else
// The caller's whole environment is saved and the default one installed.
class KernelFpEnv {
  public:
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
    KernelFpEnv(const KernelFpEnv&) = delete;
    KernelFpEnv& operator=(const KernelFpEnv&) = delete;

  private:
    std::fenv_t saved_;
};
#endif

}  // namespace

extern "C" ORV_API void orvsbLn2(const float* src, float* dst, int32_t len) noexcept {
    if (len <= 0) {
        ORV_REPORT(orv::StatusBadArgument, "orvsbLn2", "len<=0", kFile);
        return;
    }
    if (!src) {
        ORV_REPORT(orv::StatusBadArgument, "orvsbLn2", "src==0", kFile);
        return;
    }
    if (!dst) {
        ORV_REPORT(orv::StatusBadArgument, "orvsbLn2", "dst==0", kFile);
        return;
    }
    const orv::LnKernels& kernels = orv::lnKernels();
    KernelFpEnv env;
    kernels.ln(src, dst, len);
}
