// Baseline up- and down-sampling: the shared loops over the one-lane layer.
#include "frame/dispatch.hpp"
#include "frame/lanes/lanes_scalar.hpp"
#include "sampl/sampl_impl.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv {

const SamplKernels scalar::kSampl = SamplImpl<scalar::F32, NoBlocks>::kTable;

const SamplKernels& samplKernels() noexcept {
    return pickKernels<SamplKernels>();
}

}  // namespace orv
