// Baseline FIR kernels: the shared block driver over a plain C++ dot routine.

#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"
#include "frame/dispatch.hpp"

namespace orv {

namespace {

// Four outputs at a time: their sums are independent, so the additions of one tap overlap
// instead of waiting on one chain. Each sum still takes its products in tap order.
template <int kLanes>
void dotLanes(const DotJob& j, std::ptrdiff_t m) {
    double acc[kLanes];
    for (int l = 0; l < kLanes; ++l)
        acc[l] = j.accIn ? j.accIn[m + l] : 0.0;
    const std::ptrdiff_t step = j.step;
    const double* p = j.x + m * step;
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            const double h0 = *h++;
            for (int l = 0; l < kLanes; ++l)
                acc[l] += h0 * p[l * step];
            --p;
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2, h += 2, p -= 2) {
            const double h0 = h[0], h1 = h[1];
            for (int l = 0; l < kLanes; ++l)
                acc[l] += h0 * p[l * step] + h1 * p[l * step - 1];
        }
    } else {
        for (; k < j.taps; ++k, h += j.hStride, --p) {
            const double hk = *h;
            for (int l = 0; l < kLanes; ++l)
                acc[l] += hk * p[l * step];
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        if (j.accOut)
            j.accOut[m + l] = acc[l];
        else
            j.out[(m + l) * j.outStride] = static_cast<float>(acc[l]);
    }
}

void dotScalar(const DotJob& j) {
    std::ptrdiff_t m = 0;
    for (; m + 4 <= j.count; m += 4)
        dotLanes<4>(j, m);
    for (; m < j.count; ++m)
        dotLanes<1>(j, m);
}

}  // namespace

const FirKernels scalar::kFir = {firSingleRateKernel<dotScalar>, firDecimatingKernel<dotScalar>,
                                 firPolyphaseKernel<dotScalar>};

const FirKernels& firKernels() noexcept {
    return pickKernels<FirKernels>();
}

}  // namespace orv
