// A C++17 host of orv.hpp: without std::span the views come from the header's own Span. Each
// family is used once and checked; the program exits 1 on a wrong result.
#include <array>
#include <cstdio>
#include <vector>

#include "orv.hpp"

#if __cplusplus >= 202002L
#error "this host must be compiled as C++17"
#endif

int main() {
    int bad = 0;
    std::vector<float> in{1, 0, 0, 0}, out(4);
    orv::FirFilter fir(std::array<float, 3>{1, 2, 3});
    fir.process(in, out);
    bad |= out != std::vector<float>{1, 2, 3, 0};

    auto iir = orv::IirFilter::from_ba(std::vector<float>{1}, std::vector<float>{1, -0.5f});
    iir.process(in, out);
    bad |= out != std::vector<float>{1, 0.5f, 0.25f, 0.125f};

    orv::RealFft fft(4);
    std::vector<float> buf{1, 2, 3, 4, 0, 0};
    fft.forward(buf);
    const auto spectrum = fft.spectrum(buf);
    bad |= spectrum[1] != std::complex<float>(-2, 2);

    orv::Downsampler down(2, 1);
    std::vector<float> kept(2);
    bad |= down.process(std::vector<float>{0, 1, 2, 3}, kept) != 2 || kept[1] != 3;

    float raw[3] = {-1, 4, -9};
    orv::abs(raw);
    orv::sqrt(raw);
    bad |= raw[2] != 3;
    try {
        float neg[1] = {-1};
        orv::sqrt(neg);
        bad = 1;
    } catch (const orv::Error& e) {
        bad |= std::string(e.context()) != "Element of input vector is negative";
    }
    std::printf("C++17 host of orv %s: %s\n", orv::version_string, bad ? "FAILED" : "ok");
    return bad;
}
