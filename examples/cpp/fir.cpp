// FIR filtering in C++: a 3-tap smoother over a signal that arrives in two blocks, then the same
// kind of taps as a 2x linear interpolator. The objects own their taps and delay lines.
#include <cstdio>
#include <vector>

#include <orv.hpp>

int main() {
    // taps[k] weighs the sample k steps old.
    orv::FirFilter smooth(std::vector<float>{0.25f, 0.5f, 0.25f});
    const std::vector<float> in{1, 1, 1, 1, 0, 0, 0, 0};
    std::vector<float> out(8);
    // The filter carries its history, so two blocks give what one block would.
    smooth.process(orv::Span<const float>(in.data(), 5), orv::Span<float>(out.data(), 5));
    smooth.process(orv::Span<const float>(in.data() + 5, 3), orv::Span<float>(out.data() + 5, 3));
    bool bad = out != std::vector<float>{0.25f, 0.75f, 1, 1, 0.75f, 0.25f, 0, 0};
    std::printf("smoothed:");
    for (float v : out)
        std::printf(" %g", static_cast<double>(v));
    std::printf("\n");

    // Interpolation by 2: the taps run over the up-sampled grid, so {0.5, 1, 0.5} fills in the
    // midpoints.
    orv::MultirateFirFilter interp(std::vector<float>{0.5f, 1.0f, 0.5f}, 2, 1);
    const std::vector<float> x{0, 2, 4, 6};
    std::vector<float> y(interp.output_size(x.size()));
    interp.process(x, y);
    bad |= y != std::vector<float>{0, 0, 1, 2, 3, 4, 5, 6};
    std::printf("interpolated:");
    for (float v : y)
        std::printf(" %g", static_cast<double>(v));
    std::printf("\n");

    // A wrong size is an exception, not the end of the process.
    std::vector<float> seven(7);
    try {
        smooth.process(in, seven);
        bad = true;
    } catch (const orv::Error& e) {
        std::printf("refused: %s\n", e.what());
    }
    return bad ? 1 : 0;
}
