// Baseline element-wise kernels: the shared sweeps over the one-lane layer.
// Clang, unless told that exceptions matter, may turn the quiet comparisons of the square
// root's sweep into signalling vector compares, which raise the invalid flag on a quiet NaN.
#if defined(__clang__)
#pragma clang fp exceptions(maytrap)
#endif

#include "frame/dispatch.hpp"
#include "frame/lanes/lanes_scalar.hpp"
#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv {

namespace {
using Impl = ElemImpl<scalar::F32, scalar::F32>;
}  // namespace

constinit const ElemKernels scalar::kElem = [] {
    ElemKernels t = Impl::kTable;
    t.copy = Impl::copyBlock;
    return t;
}();

const ElemKernels& elemKernels() noexcept {
    return pickKernels<ElemKernels>();
}

}  // namespace orv
