// Exported natural logarithm of a float vector.
#include <cfenv>

#include "orv.h"
#include "vec/arg_checks.hpp"
#include "vec/ln_kernels.hpp"

namespace {

constexpr const char* kFile = "orvlnexp";

// The kernel needs round-to-nearest, masked exceptions and no flush-to-zero of subnormal
// inputs. The caller's whole environment, exception flags included, is put back afterwards:
// a flag the kernel raised (0 * inf in a placeholder lane, say) must neither show up in the
// caller's flags nor fire later as a delayed trap under the caller's unmasked exceptions.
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

}  // namespace

extern "C" ORV_API void orvsbLn2(const float* src, float* dst, int32_t len) noexcept {
    if (!orv::vec::checksPass("orvsbLn2", kFile, len, "len<=0", {{src, "src==0"}, {dst, "dst==0"}}))
        return;
    const orv::LnKernels& kernels = orv::lnKernels();
    KernelFpEnv env;
    kernels.ln(src, dst, len);
}
