// AVX2 element-wise kernels: the shared sweeps (vec/elem_impl.hpp) over the AVX2 lane layer,
// heads and tails one element at a time.
//
// Clang, unless told that exceptions matter, rewrites the quiet ordered compare of the square
// root (_CMP_LT_OQ) as the signalling one, which raises the invalid flag on a quiet NaN. The
// pragma comes first, so that it covers the lane layers' functions too.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

#include "frame/lanes/lanes_avx2.hpp"
#include "frame/lanes/lanes_scalar.hpp"

#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv::avx2 {

const ElemKernels kElem = ElemImpl<F32, scalar::F32>::kTable;

}  // namespace orv::avx2
