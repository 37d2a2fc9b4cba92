// Baseline FIR kernels: the shared block driver over a plain C++ dot routine.

#include "firl/firl_engine.hpp"
#include "firl/firl_kernels.hpp"
#include "frame/dispatch.hpp"

namespace orv {

namespace {

// Four outputs at a time: their sums are independent, so the additions of one tap overlap
// instead of waiting on one chain. Each sum still takes its products in tap order.
template <int kLanes, bool kLinear>
void dotLanes(const DotJob& j, std::ptrdiff_t m) {
    double acc[kLanes];
    for (int l = 0; l < kLanes; ++l)
        acc[l] = j.accIn ? j.accIn[m + l] : 0.0;
    Cursor<kLinear> c{j.x + m, j.row};
    const float* h = j.h;
    std::ptrdiff_t k = 0;
    if (j.paired) {
        if (j.lead) {
            const double h0 = *h++;
            for (int l = 0; l < kLanes; ++l)
                acc[l] += h0 * c.p[l];
            c.older(j);
            k = 1;
        }
        for (; k + 2 <= j.taps; k += 2) {
            const double h0 = h[0], h1 = h[1];
            h += 2;
            const double* p0 = c.p;
            c.older(j);
            for (int l = 0; l < kLanes; ++l)
                acc[l] += h0 * p0[l] + h1 * c.p[l];
            c.older(j);
        }
    } else {
        for (; k < j.taps; ++k) {
            const double hk = *h;
            h += j.hStride;
            for (int l = 0; l < kLanes; ++l)
                acc[l] += hk * c.p[l];
            c.older(j);
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        if (j.accOut)
            j.accOut[m + l] = acc[l];
        else
            j.out[(m + l) * j.outStride] = static_cast<float>(acc[l]);
    }
}

template <bool kLinear>
void dotRun(const DotJob& j) {
    std::ptrdiff_t m = 0;
    for (; m + 4 <= j.count; m += 4)
        dotLanes<4, kLinear>(j, m);
    for (; m < j.count; ++m)
        dotLanes<1, kLinear>(j, m);
}

void dotScalar(const DotJob& j) {
    if (j.rows == 1)
        dotRun<true>(j);
    else
        dotRun<false>(j);
}

}  // namespace

const FirKernels kFirScalar = {firSingleRateKernel<dotScalar>, firDecimatingKernel<dotScalar>,
                               firPolyphaseKernel<dotScalar>};

const FirKernels& firKernels() noexcept {
#if defined(ORV_HAVE_AVX2)
    return pickKernels(kFirScalar, &avx2::kFirAvx2);
#else
    return pickKernels<FirKernels>(kFirScalar, nullptr);
#endif
}

}  // namespace orv
