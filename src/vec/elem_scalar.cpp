// Baseline element-wise kernels: the shared sweeps over the one-lane layer.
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
