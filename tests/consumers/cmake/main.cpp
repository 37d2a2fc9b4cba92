// Links the installed shared library through orv::orv and checks a few results.
#include <cmath>
#include <cstdio>
#include <vector>

#include <orv.h>

int main() {
    int bad = 0;

    std::vector<float> v = {-4.0f, 1.0f, -0.25f, 9.0f};
    const float want[] = {4.0f, 2.0f, 1.0f, 6.0f};
    orvsbAbs1(v.data(), static_cast<int32_t>(v.size()));
    orvsbSqrt1(v.data(), static_cast<int32_t>(v.size()));
    orvsbMpy1(2.0f, v.data(), static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != want[i]) {
            std::fprintf(stderr, "cmake consumer: element %zu is %g, expected %g\n", i, v[i],
                         want[i]);
            bad = 1;
        }
    }

    // A 1024-point real FFT and back: the round trip returns the signal to float rounding.
    const int order = 10, n = 1 << order;
    std::vector<float> x(n), buf(n + 2);
    for (int i = 0; i < n; ++i)
        buf[i] = x[i] = static_cast<float>(std::sin(0.1 * i) + 0.5);
    orvsRealFft(buf.data(), order, FftForward);
    if (std::fabs(buf[0] - 0.5f * n) > 0.05f * n) {  // the mean shows in X[0]
        std::fprintf(stderr, "cmake consumer: X[0] is %g\n", buf[0]);
        bad = 1;
    }
    orvsCcsFft(buf.data(), order, FftInverse);
    double worst = 0.0;
    // A comparison rather than std::fmax, which GCC 12 for aarch64 fails to vectorise here (an
    // internal compiler error); a NaN counts as off too.
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(buf[i] - x[i]);
        if (!(d <= worst)) worst = d;
    }
    if (!(worst <= 1e-5)) {
        std::fprintf(stderr, "cmake consumer: FFT round trip off by %g\n", worst);
        bad = 1;
    }
    orvsRealFft(nullptr, order, FftFreeTables);
    orvsCcsFft(nullptr, order, FftFreeTables);

    if (!bad) std::puts("cmake consumer: ok");
    return bad;
}
