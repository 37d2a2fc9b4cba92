// IIR filtering in C++: a Butterworth low-pass as one biquad section (scipy's sos layout), and a
// one-pole smoother from (b, a) run over complex samples.
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <orv.hpp>

int main() {
    // Low-pass at a quarter of the sample rate from the bilinear transform:
    // b = {1, 2, 1}, a = {2 + sqrt2, 0, 2 - sqrt2}.
    const float r2 = std::sqrt(2.0f);
    auto lowpass = orv::IirFilter::from_sos(std::vector<float>{1, 2, 1, 2 + r2, 0, 2 - r2});
    std::vector<float> step(64, 1.0f), out(64);
    lowpass.process(step, out);
    bool bad = std::fabs(out[63] - 1.0f) > 1e-5f;  // unit gain at DC
    std::printf("low-pass step response: %.4f %.4f %.4f ... %.6f\n", static_cast<double>(out[0]),
                static_cast<double>(out[1]), static_cast<double>(out[2]),
                static_cast<double>(out[63]));

    // y[n] = 0.1 x[n] + 0.9 y[n-1] on both parts of a complex signal; in place.
    auto smoother =
        orv::ComplexIirFilter::from_ba(std::vector<float>{0.1f}, std::vector<float>{1.0f, -0.9f});
    std::vector<std::complex<float>> z(200, {1.0f, -2.0f});
    smoother.process(z, z);
    bad |= std::abs(z.back() - std::complex<float>(1.0f, -2.0f)) > 1e-3f;
    std::printf("smoothed complex constant after 200 samples: (%.5f, %.5f)\n",
                static_cast<double>(z.back().real()), static_cast<double>(z.back().imag()));

    // A copy is an independent filter with the same history.
    orv::IirFilter twin = lowpass;
    std::vector<float> a(8), b(8), zeros(8, 0.0f);
    lowpass.process(zeros, a);
    twin.process(zeros, b);
    bad |= a != b;
    return bad ? 1 : 0;
}
