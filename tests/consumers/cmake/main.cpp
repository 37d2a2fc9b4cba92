// Links the installed shared library through orv::orv and checks a few results.
#include <cmath>
#include <cstdio>
#include <vector>

#include <orv.h>

int main() {
    std::vector<float> v = {-4.0f, 1.0f, -0.25f, 9.0f};
    orvsbAbs1(v.data(), static_cast<int32_t>(v.size()));
    orvsbSqrt1(v.data(), static_cast<int32_t>(v.size()));
    orvsbMpy1(2.0f, v.data(), static_cast<int32_t>(v.size()));
    const float want[] = {4.0f, 2.0f, 1.0f, 6.0f};
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != want[i]) {
            std::fprintf(stderr, "cmake consumer: element %zu is %g, expected %g\n", i, v[i],
                         want[i]);
            return 1;
        }
    }
    std::puts("cmake consumer: ok");
    return 0;
}
