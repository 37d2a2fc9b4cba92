// orv demo: runs a signal through the library's operations and checks the results.
#include <cmath>
#include <cstdio>
#include <vector>

#include "orv.h"

int main() {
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
    return std::fabs(peak - want) < 1e-6 ? 0 : 1;
}
