// AVX2 up- and down-sampling: the shared loops (sampl/sampl_impl.hpp) over the AVX2 lane layer
// with lane-permutation blocks for factors 2, 4 and 8 (up) and 2 and 4 (down).
#include "frame/lanes/lanes_avx2.hpp"
#include "sampl/sampl_impl.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv::avx2 {

namespace {

struct Blocks {
    static constexpr bool hasUp(int f) { return f == 2 || f == 4 || f == 8; }
    static constexpr bool hasDown(int f) { return f == 2 || f == 4; }

    // The shared permutation blocks over the lane layer (sampl_impl.hpp).
    template <int F>
    using Up = UpByPermutes<F32, F>;

    // Factors 2 and 4: the kept samples of consecutive vectors are gathered by in-lane
    // shuffles and one cross-lane permutation.
    template <int F>
    static void down(const float* src, float* dst, int64_t n, int32_t, int64_t& j, int64_t& m) {
        if constexpr (F == 2) {
            for (; j + 16 <= n; j += 16, m += 8) {
                const __m256 a = _mm256_loadu_ps(src + j);
                const __m256 b = _mm256_loadu_ps(src + j + 8);
                const __m256 ab = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                _mm256_storeu_ps(dst + m, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                              _mm256_castps_pd(ab), _MM_SHUFFLE(3, 1, 2, 0))));
            }
        } else {
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; j + 32 <= n; j += 32, m += 8) {
                const __m256 a = _mm256_loadu_ps(src + j);
                const __m256 b = _mm256_loadu_ps(src + j + 8);
                const __m256 c = _mm256_loadu_ps(src + j + 16);
                const __m256 d = _mm256_loadu_ps(src + j + 24);
                const __m256 ab = _mm256_shuffle_ps(a, b, 0);
                const __m256 cd = _mm256_shuffle_ps(c, d, 0);
                const __m256 abcd = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
                _mm256_storeu_ps(dst + m, _mm256_permutevar8x32_ps(abcd, order));
            }
        }
    }
};

}  // namespace

const SamplKernels kSampl = SamplImpl<F32, Blocks>::kTable;

}  // namespace orv::avx2
