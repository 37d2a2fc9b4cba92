// Baseline element-wise kernels: the shared sweeps over the one-lane layer.
// Clang, unless told that exceptions matter, joins neighbouring elements of the unrolled sweep
// into one packed compare, which signals on a quiet NaN, and takes the square roots of the
// skipped elements too: the flags would no longer be the element loop's.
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
