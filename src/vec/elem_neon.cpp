// NEON element-wise kernels: the shared sweeps (vec/elem_impl.hpp) over the NEON lane layer,
// tails one element at a time; no alignment step, as unaligned stores cost the same as
// aligned ones on the cores this targets. The copy is the library's memcpy.
#include "frame/lanes/lanes_neon.hpp"
#include "frame/lanes/lanes_scalar.hpp"
#include "vec/elem_impl.hpp"
#include "vec/elem_kernels.hpp"

namespace orv::neon {

namespace {
using Impl = ElemImpl<F32, scalar::F32>;
}  // namespace

constinit const ElemKernels kElem = [] {
    ElemKernels t = Impl::kTable;
    t.copy = Impl::copyBlock;
    return t;
}();

}  // namespace orv::neon
