// Baseline FIR kernels: the shared block driver over the shared dot routine on the one-lane
// layer, four outputs at a time: their sums are independent, so the additions of one tap
// overlap instead of waiting on one chain. Each sum still takes its products in tap order.

#include "firl/firl_engine.hpp"
#include "firl/firl_impl.hpp"
#include "firl/firl_kernels.hpp"
#include "frame/dispatch.hpp"
#include "frame/lanes/lanes_scalar.hpp"

namespace orv {

namespace {

void dotScalar(const DotJob& j) {
    dotTails<scalar::F64, 4, scalar::F64>(j, 0);
}

}  // namespace

const FirKernels scalar::kFir = {firSingleRateKernel<dotScalar>, firDecimatingKernel<dotScalar>,
                                 firPolyphaseKernel<dotScalar>};

const FirKernels& firKernels() noexcept {
    return pickKernels<FirKernels>();
}

}  // namespace orv
