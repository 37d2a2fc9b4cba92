// AVX2 element-wise kernels: the shared sweeps (vec/elem_impl.hpp) over the AVX2 lane layer,
// heads and tails one element at a time.
#include "frame/lanes/lanes_avx2.hpp"
#include "frame/lanes/lanes_scalar.hpp"

#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv::avx2 {

const ElemKernels kElem = ElemImpl<F32, scalar::F32>::kTable;

}  // namespace orv::avx2
