// Resampling in C++: the samplers carry their phase, so a signal cut into blocks gives what one
// call on the whole would.
#include <cstdio>
#include <vector>

#include <orv.hpp>

int main() {
    std::vector<float> x(10);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i);

    // Keep every third sample starting at index 2, in blocks of 4, 3 and 3.
    orv::Downsampler down(3, 2);
    std::vector<float> kept, part(2);
    for (std::size_t at : {0, 4, 7}) {
        const std::size_t len = at == 0 ? 4 : 3;
        const std::size_t m = down.process(orv::Span<const float>(x.data() + at, len), part);
        kept.insert(kept.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(m));
    }
    bool bad = kept != std::vector<float>{2, 5, 8};
    std::printf("kept: %g %g %g, next phase %d\n", static_cast<double>(kept[0]),
                static_cast<double>(kept[1]), static_cast<double>(kept[2]), down.phase());

    // Zero insertion by 3 with the sample in the middle of each group.
    orv::Upsampler up(3, 1);
    std::vector<float> grid(up.output_size(3));
    up.process(std::vector<float>{1, 2, 3}, grid);
    bad |= grid != std::vector<float>{0, 1, 0, 0, 2, 0, 0, 3, 0};
    std::printf("up-sampled:");
    for (float v : grid)
        std::printf(" %g", static_cast<double>(v));
    std::printf("\n");
    return bad ? 1 : 0;
}
