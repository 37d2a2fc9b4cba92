// AVX-512 element-wise kernels: the shared sweeps (vec/elem_impl.hpp) over the AVX-512 lane
// layer, heads and tails as one masked vector each.
#include "frame/lanes/lanes_avx512.hpp"
#include "frame/lanes/lanes_scalar.hpp"

#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv::avx512 {

const ElemKernels kElem = ElemImpl<F32, scalar::F32>::kTable;

}  // namespace orv::avx512
