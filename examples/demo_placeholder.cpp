// Stand-in for orv-demo while some families are still missing from the library: it takes the
// demo's options, runs the vector operations that exist and writes a one-line plot.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orv.h"

int main(int argc, char** argv) {
    std::string svg = "orv-demo.svg";
    bool plot = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("usage: orv-demo [--svg PATH] [--seed N] [--no-plot]");
            return 0;
        } else if (!std::strcmp(argv[i], "--no-plot")) {
            plot = false;
        } else if ((!std::strcmp(argv[i], "--svg") || !std::strcmp(argv[i], "--seed")) &&
                   i + 1 < argc) {
            if (argv[i][2] == 's' && argv[i][3] == 'v') svg = argv[i + 1];
            ++i;
        } else {
            std::fputs("usage: orv-demo [--help] [--svg PATH] [--seed N] [--no-plot]\n", stderr);
            return 2;
        }
    }
    // A sampled tone, rectified and scaled: the simplest end-to-end use of the vector family.
    const int n = 480;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    orvsbAbs1(x.data(), n);
    orvsbMpy1(2.0f, x.data(), n);
    orvsbThresh1(x.data(), n, 1.5f, ThreshGreaterThan);
    orvsbSqrt1(x.data(), n);
    double peak = 0.0;
    for (float v : x)
        peak = std::fmax(peak, v);
    const double want = std::sqrt(1.5);
    std::printf("peak after rectify, scale, clip and square root: %.6f (expected %.6f)\n", peak,
                want);
    if (plot) {
        FILE* f = std::fopen(svg.c_str(), "w");
        if (!f) {
            std::perror(svg.c_str());
            return 1;
        }
        std::fputs(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"40\">"
            "<text x=\"10\" y=\"25\">The spectra need every family of the library.</text></svg>\n",
            f);
        std::fclose(f);
        std::printf("wrote %s\n", svg.c_str());
    }
    return std::fabs(peak - want) < 1e-6 ? 0 : 1;
}
