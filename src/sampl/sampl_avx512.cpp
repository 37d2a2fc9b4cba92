// AVX-512 up- and down-sampling: the shared loops (sampl/sampl_impl.hpp) over the AVX-512 lane
// layer, with masked partial blocks and groups, and lane-permutation blocks for factors 2, 4,
// 8 and 16 (up) and 2, 4 and 8 (down).
#include "frame/lanes/lanes_avx512.hpp"
#include "sampl/sampl_impl.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv::avx512 {

namespace {

struct Blocks {
    static constexpr bool hasUp(int f) { return f == 2 || f == 4 || f == 8 || f == 16; }
    static constexpr bool hasDown(int f) { return f == 2 || f == 4 || f == 8; }

    // The shared permutation blocks over the lane layer (sampl_impl.hpp).
    template <int F>
    using Up = UpByPermutes<F32, F>;

    // Lane l of the result <- lane F l of the pair (a, b), for the 32 / F lanes it fills.
    static __m512i strided(int f) {
        alignas(64) int32_t lanes[16];
        for (int l = 0; l < 16; ++l)
            lanes[l] = (f * l) % 32;
        return _mm512_load_si512(lanes);
    }

    // Sixteen kept samples from 16 F inputs by two-source lane permutations (for 8, two
    // rounds).
    template <int F>
    static void down(const float* src, float* dst, int64_t n, int32_t, int64_t& j, int64_t& m) {
        const __m512i idx = strided(F);
        if constexpr (F == 2) {
            for (; j + 32 <= n; j += 32, m += 16)
                _mm512_storeu_ps(dst + m, _mm512_permutex2var_ps(_mm512_loadu_ps(src + j), idx,
                                                                 _mm512_loadu_ps(src + j + 16)));
        } else {
            constexpr int64_t span = 16 * F;
            constexpr int quarters = F / 2;  // pairs of input vectors per block
            for (; j + span <= n; j += span, m += 16) {
                // Each pair of inputs gives 32 / F kept samples in its low lanes.
                __m512 part[quarters];
                for (int p = 0; p < quarters; ++p)
                    part[p] = _mm512_permutex2var_ps(_mm512_loadu_ps(src + j + 32 * p), idx,
                                                     _mm512_loadu_ps(src + j + 32 * p + 16));
                __m512 out;
                if constexpr (F == 4) {
                    out = _mm512_shuffle_f32x4(part[0], part[1], _MM_SHUFFLE(1, 0, 1, 0));
                } else {
                    const __m512 lo =
                        _mm512_shuffle_f32x4(part[0], part[1], _MM_SHUFFLE(0, 0, 0, 0));
                    const __m512 hi =
                        _mm512_shuffle_f32x4(part[2], part[3], _MM_SHUFFLE(0, 0, 0, 0));
                    out = _mm512_shuffle_f32x4(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
                }
                _mm512_storeu_ps(dst + m, out);
            }
        }
    }
};

}  // namespace

const SamplKernels kSampl = SamplImpl<F32, Blocks>::kTable;

}  // namespace orv::avx512
