// A C++17 host of orv.hpp: without std::span the views come from the header's own Span. Each
// family is used once and checked; the program exits 1 on a wrong result.
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "orv.hpp"
#include "orv_fast_fir.hpp"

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

    // The C++17 Span offers std::span's subspan, first and last, so code moves to std::span
    // unchanged; a filter run over pieces of one view gives the outputs of the whole.
    std::vector<float> signal{1, 0, 0, 0, 0, 1}, pieces(6);
    const orv::Span<const float> view(signal);
    const orv::Span<float> dst(pieces);
    orv::FirFilter split(std::array<float, 3>{1, 2, 3});
    split.process(view.first(2), dst.first(2));
    split.process(view.subspan(2, 1), dst.subspan(2, 1));
    split.process(view.subspan(3).first(1), dst.subspan(3).first(1));
    split.process(view.last(2), dst.last(2));
    bad |= pieces != std::vector<float>{1, 2, 3, 0, 0, 1};
    bad |= view.subspan(4).size() != 2 || view.last(1).data() != signal.data() + 5;

    // In place, as the IIR filters and the resamplers also work.
    std::vector<float> inPlace{1, 0, 0, 0};
    orv::FirFilter again(std::array<float, 3>{1, 2, 3});
    again.process(inPlace);
    bad |= inPlace != std::vector<float>{1, 2, 3, 0};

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
    // The fast-convolution filter (its wide products are compiled here with the host's own
    // flags): three taps in partitions of two, an impulse in 64-sample blocks.
    orv::FastFirFilter fast(std::array<float, 3>{1, 2, 3}, orv::FirMethod::fft, 64, 4);
    std::vector<float> impulse(64, 0.0f), response(64);
    impulse[0] = 1;
    fast.process(impulse, response);
    bad |= std::abs(response[0] - 1) > 1e-6f || std::abs(response[1] - 2) > 1e-6f ||
           std::abs(response[2] - 3) > 1e-6f || std::abs(response[3]) > 1e-6f;

    return bad;
}
