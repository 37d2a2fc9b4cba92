// Baseline up- and down-sampling: the shared loops over the one-lane layer.
#include "frame/dispatch.hpp"
#include "frame/lanes/lanes_scalar.hpp"
#include "sampl/sampl_impl.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv {

const SamplKernels kSamplScalar = SamplImpl<scalar::F32, NoBlocks>::kTable;

const SamplKernels& samplKernels() noexcept {
    return pickKernels(kSamplScalar, {.avx2 = ORV_AVX2_TABLE(avx2::kSamplAvx2),
                                      .avx512 = ORV_AVX512_TABLE(avx512::kSamplAvx512),
                                      .neon = ORV_NEON_TABLE(neon::kSamplNeon)});
}

}  // namespace orv
