// AVX-512 element-wise kernels: the shared sweeps (vec/elem_impl.hpp) over the AVX-512 lane
// layer, heads and tails as one masked vector each.
//
// Clang, unless told that exceptions matter, rewrites the quiet ordered compare of the square
// root (_CMP_LT_OQ) as the signalling one, which raises the invalid flag on a quiet NaN. The
// pragma comes first, so that it covers the lane layers' functions too.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

#include "frame/lanes/lanes_avx512.hpp"
#include "frame/lanes/lanes_scalar.hpp"

#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv::avx512 {

const ElemKernels kElem = ElemImpl<F32, scalar::F32>::kTable;

}  // namespace orv::avx512
