#include "frame/dispatch.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv {

namespace {

// A group's write range [k*F, k*F + F) lies at or above k, so the only unread source sample
// it can cover is src[k] itself (when k == 0); reading it first makes the group's own store
// order free.
void upScalar(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    for (int64_t k = n - 1; k >= 0; --k) {
        const float v = src[k];
        float* g = dst + k * factor;
        // Plain stores rather than std::fill: the runs are short, and a library fill call per
        // run costs more than the run.
        for (int32_t i = 0; i < factor; ++i)
            g[i] = 0.0f;
        g[phase] = v;
    }
}

int64_t downScalar(const float* src, float* dst, int64_t n, int32_t factor, int32_t phase) {
    int64_t m = 0;
    for (int64_t j = phase; j < n; j += factor)
        dst[m++] = src[j];
    return m;
}

}  // namespace

const SamplKernels kSamplScalar = {upScalar, downScalar};

const SamplKernels& samplKernels() noexcept {
    return pickKernels(kSamplScalar, {.avx2 = ORV_AVX2_TABLE(avx2::kSamplAvx2),
                                      .avx512 = ORV_AVX512_TABLE(avx512::kSamplAvx512),
                                      .neon = ORV_NEON_TABLE(neon::kSamplNeon)});
}

}  // namespace orv
