// NEON up- and down-sampling: the shared loops (sampl/sampl_impl.hpp) over the NEON lane
// layer. Factors 2 to 4 map onto the structure loads and stores, which interleave or
// deinterleave two to four registers of four lanes: up-sampling stores the samples as one of
// the registers and zeros as the others, down-sampling loads the samples as one of them.
#include "frame/lanes/lanes_neon.hpp"
#include "sampl/sampl_impl.hpp"
#include "sampl/sampl_kernels.hpp"

namespace orv::neon {

namespace {

struct Blocks {
    static constexpr bool hasUp(int f) { return f >= 2 && f <= 4; }
    static constexpr bool hasDown(int f) { return f >= 2 && f <= 4; }

    template <int F>
    struct Up {
        int32_t phase;
        explicit Up(int32_t p) : phase(p) {}
        [[gnu::always_inline]] void store(float32x4_t x, float* out) const {
            const float32x4_t zero = vdupq_n_f32(0.0f);
            if constexpr (F == 2) {
                float32x4x2_t v = {{zero, zero}};
                v.val[phase] = x;
                vst2q_f32(out, v);
            } else if constexpr (F == 3) {
                float32x4x3_t v = {{zero, zero, zero}};
                v.val[phase] = x;
                vst3q_f32(out, v);
            } else {
                float32x4x4_t v = {{zero, zero, zero, zero}};
                v.val[phase] = x;
                vst4q_f32(out, v);
            }
        }
    };

    // A structure load from j - phase reads the 4 F inputs from there; the samples are
    // register `phase`.
    template <int F>
    static void down(const float* src, float* dst, int64_t n, int32_t phase, int64_t& j,
                     int64_t& m) {
        for (; j + 4 * F - phase <= n; j += 4 * F, m += 4) {
            const float* p = src + j - phase;
            if constexpr (F == 2)
                vst1q_f32(dst + m, vld2q_f32(p).val[phase]);
            else if constexpr (F == 3)
                vst1q_f32(dst + m, vld3q_f32(p).val[phase]);
            else
                vst1q_f32(dst + m, vld4q_f32(p).val[phase]);
        }
    }
};

}  // namespace

const SamplKernels kSampl = SamplImpl<F32, Blocks>::kTable;

}  // namespace orv::neon
