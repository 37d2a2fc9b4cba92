// NEON FIR kernels: the shared block driver over a dot routine with one output per double
// lane, two outputs a register (firl/firl_impl.hpp). Window entries are floats widened to
// double, so a product of one with a tap is exact in double: fma(h, x, acc) then rounds exactly
// as the baseline's acc + h * x, and fma(h1, x1, h0 * x0) as its h0 * x0 + h1 * x1. Each lane
// still adds its own products in tap order, so the sums are the baseline's bit for bit.
//
// Unaligned loads cost nothing extra on the cores this targets, so unlike the x86 versions
// this one reads the window directly instead of through a transposed copy: eight independent
// chains of fused adds cover the adds' latency on two pipes.

#include "firl/firl_engine.hpp"
#include "firl/firl_impl.hpp"
#include "firl/firl_kernels.hpp"
#include "frame/lanes/lanes_neon.hpp"
#include "frame/lanes/lanes_scalar.hpp"

namespace orv::neon {

namespace {

void dotNeon(const DotJob& j) {
    dotTails<F64, 8, scalar::F64>(j, 0);
}

}  // namespace

const FirKernels kFir = {firSingleRateKernel<dotNeon>, firDecimatingKernel<dotNeon>,
                         firPolyphaseKernel<dotNeon>};

}  // namespace orv::neon
