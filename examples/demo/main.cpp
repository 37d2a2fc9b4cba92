// orv-demo: the library's main job end to end, checked against the designs.
//
// Two tones and white noise at 48 kHz go through a windowed-sinc FIR low-pass (orvsbFirl) and a
// Butterworth biquad cascade (the managed IIR filter), block by block in uneven sizes, and
// through a multirate FIR record that interpolates by 4. Hann-windowed spectra (orvsRealFft,
// orvcbCartToPolar, orvsbLn2, orvsbMpy1) give each tone's level before and after each filter;
// the demo prints them beside the attenuation its own designs predict, plots the spectra as SVG
// and exits with status 1 if a measurement is more than 1 dB off the design or the FFT round
// trip misses the signal.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "orv.h"

#include "design.hpp"
#include "plot.hpp"
#include "spectrum.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr int kOrder = 14;  // a 16384-point analysis frame: bins 2.93 Hz apart
constexpr int kFrame = 1 << kOrder;
constexpr int kSettle = 4096;  // the filters' start-up transients die out before the frame
constexpr int kTotal = kSettle + kFrame;
constexpr int kUp = 4;
constexpr float kFloorDb = -180.0f;
constexpr double kToleranceDb = 1.0;
constexpr double kRoundTripLimit = 1e-5;

// Each tone sits exactly on a bin of the frame, so with the periodic Hann window its level
// reads straight off that bin, with no scalloping loss to correct.
struct Tone {
    int bin;
    double amplitude;
    double phase;
};
const Tone kTones[] = {{512, 0.5, 0.3}, {3584, 0.25, 1.1}};  // 1500 Hz and 10500 Hz
constexpr double kNoiseRms = 1e-4;

double binHz(int bin) {
    return bin * kRate / kFrame;
}

// Uneven block sizes, as a host sees them from an audio callback or a network: some shorter
// than the filters, so the delay lines carry the history across many calls.
const int kBlocks[] = {1, 7, 64, 3, 500, 129, 2, 997, 31, 256, 5, 1024, 77};

template <class F>
void inBlocks(int total, F&& step) {
    int i = 0;
    for (int off = 0; off < total;) {
        const int n = std::min(kBlocks[i++ % std::size(kBlocks)], total - off);
        step(off, n);
        off += n;
    }
}

// splitmix64 and Box-Muller: the same noise from the same seed on every platform, which the
// standard library's distributions do not promise.
class Noise {
  public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    double gaussian() {
        const double u1 = (next() + 1.0) / 18446744073709551616.0;  // in (0, 1]
        const double u2 = next() / 18446744073709551616.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

  private:
    double next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<double>(z ^ (z >> 31));
    }
    uint64_t state_;
};

struct Options {
    std::string svg = "orv-demo.svg";
    uint64_t seed = 1;
    bool plot = true;
};

constexpr char kUsage[] = "usage: orv-demo [--help] [--svg PATH] [--seed N] [--no-plot]\n";
constexpr char kHelp[] =
    "Filters two tones in white noise through orv's FIR and IIR filters and an interpolator,\n"
    "prints the tone levels beside the attenuation the designs predict, and plots the spectra.\n"
    "Exits with status 1 if a check fails, 2 on a bad option.\n\n"
    "  --help       show this text\n"
    "  --svg PATH   where to write the plot (default orv-demo.svg)\n"
    "  --seed N     seed of the white noise (default 1)\n"
    "  --no-plot    write no plot\n";

// Returns -1 to go on, or the exit status.
int parseOptions(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--no-plot") {
            opt.plot = false;
        } else if (a == "--svg" && hasValue && argv[i + 1][0] != '\0') {
            opt.svg = argv[++i];
        } else if (a == "--seed" && hasValue) {
            const char* s = argv[++i];
            char* end = nullptr;
            errno = 0;
            opt.seed = std::strtoull(s, &end, 10);
            if (*s < '0' || *s > '9' || *end != '\0' || errno == ERANGE) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    return -1;
}

// Rounds away the sign of a negligible value, so that a flat passband prints 0.00, not -0.00.
double tidy(double db) {
    return std::fabs(db) < 0.005 ? 0.0 : db;
}

struct Check {
    int failures = 0;
    // A note for the table row when the measurement is more than 1 dB off the prediction.
    const char* against(double predicted, double measured) {
        if (std::fabs(measured - predicted) <= kToleranceDb) return "";
        ++failures;
        return "  << off the design";
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (const int status = parseOptions(argc, argv, opt); status >= 0) return status;

    // The test signal, rounded to single precision once.
    std::vector<float> x(kTotal);
    Noise noise(opt.seed);
    for (int i = 0; i < kTotal; ++i) {
        double v = kNoiseRms * noise.gaussian();
        for (const Tone& t : kTones)
            v += t.amplitude * std::cos(2.0 * std::numbers::pi * t.bin * i / kFrame + t.phase);
        x[i] = static_cast<float>(v);
    }

    // FIR low-pass through caller-held records. The tap record keeps the address of firTaps,
    // so the design's own copy stays untouched for the predictions.
    const demo::FirDesign fir = demo::kaiserLowPass(5000.0, 4000.0, 80.0, kRate, 1.0);
    std::vector<float> firTaps = fir.taps, firDlyl(fir.taps.size()), yFir(kTotal);
    FirlTapState firTap;
    FirlDlyState firDly;
    orvsFirlInit(firTaps.data(), static_cast<int32_t>(firTaps.size()), &firTap);
    orvsFirlInitDlyl(&firTap, firDlyl.data(), &firDly);
    orvsFirlSetDlyl(&firTap, nullptr, &firDly);
    inBlocks(kTotal, [&](int off, int n) { orvsbFirl(&firTap, &firDly, &x[off], &yFir[off], n); });

    // Butterworth low-pass through the managed filter, which copies the coefficients.
    const int iirOrder = 6;
    const std::vector<float> iirSections = demo::butterworthLowPass(iirOrder, 4000.0, kRate);
    std::vector<float> yIir(kTotal);
    IirState iir{};
    orvsIirInitBq(IirTypeArray, iirSections.data(), iirOrder / 2, &iir);
    inBlocks(kTotal, [&](int off, int n) { orvsbIir(&iir, &x[off], &yIir[off], n); });
    orvIirFree(&iir);

    // Interpolation by 4: one multirate FIR record, rate fields set by the host before the
    // delay line is attached (its length becomes ceil(taps / 4)). The taps sum to 4 to make
    // up for the zeros the up-sampling grid inserts.
    const double upRate = kRate * kUp;
    const demo::FirDesign up = demo::kaiserLowPass(24000.0, 22000.0, 80.0, upRate, kUp);
    std::vector<float> upTaps = up.taps, yUp(static_cast<size_t>(kTotal) * kUp);
    FirlTapState upTap;
    FirlDlyState upDly;
    orvsFirlInit(upTaps.data(), static_cast<int32_t>(upTaps.size()), &upTap);
    upTap.multiRate = 1;
    upTap.interpFactor = kUp;
    std::vector<float> upDlyl((upTaps.size() + kUp - 1) / kUp);
    orvsFirlInitDlyl(&upTap, upDlyl.data(), &upDly);
    orvsFirlSetDlyl(&upTap, nullptr, &upDly);
    inBlocks(kTotal,
             [&](int off, int n) { orvsbFirl(&upTap, &upDly, &x[off], &yUp[off * kUp], n); });

    // Spectra of the settled part of each signal.
    const std::vector<float> sIn = demo::spectrumDb(&x[kSettle], kOrder, kFloorDb);
    const std::vector<float> sFir = demo::spectrumDb(&yFir[kSettle], kOrder, kFloorDb);
    const std::vector<float> sIir = demo::spectrumDb(&yIir[kSettle], kOrder, kFloorDb);
    const std::vector<float> sUp =
        demo::spectrumDb(&yUp[kSettle * kUp], kOrder + 2, kFloorDb);  // same bin spacing

    std::printf(
        "orv demo: %zu tones and white noise (seed %llu) at %.0f Hz, %d samples in blocks "
        "of 1 to 1024\n",
        std::size(kTones), static_cast<unsigned long long>(opt.seed), kRate, kTotal);
    std::printf("  FIR  %zu-tap windowed-sinc low-pass, Kaiser beta %.2f, cutoff 5000 Hz\n",
                fir.taps.size(), fir.beta);
    std::printf("  IIR  order-%d Butterworth low-pass, %d biquads, cutoff 4000 Hz\n", iirOrder,
                iirOrder / 2);
    std::printf("  x4   %zu-tap windowed-sinc interpolator to %.0f Hz\n\n", up.taps.size(), upRate);

    Check check;
    std::printf("Tone levels in dB re full scale, attenuation in dB (%d-point Hann spectra)\n",
                kFrame);
    std::printf("%9s %8s | %-28s | %-28s\n", "", "", "  FIR low-pass (orvsbFirl)",
                "  IIR low-pass (orvsbIir)");
    std::printf("%9s %8s | %8s %9s %9s | %8s %9s %9s\n", "tone", "input", "output", "predicted",
                "measured", "output", "predicted", "measured");
    for (const Tone& t : kTones) {
        const double f = binHz(t.bin);
        const double in = sIn[t.bin];
        const double predFir = -demo::firGainDb(fir.taps, f, kRate);
        const double predIir = -demo::biquadGainDb(iirSections, f, kRate);
        const double measFir = in - sFir[t.bin], measIir = in - sIir[t.bin];
        std::printf("%6.0f Hz %8.2f | %8.2f %9.2f %9.2f | %8.2f %9.2f %9.2f", f, in,
                    double(sFir[t.bin]), tidy(predFir), tidy(measFir), double(sIir[t.bin]),
                    tidy(predIir), tidy(measIir));
        const char* a = check.against(predFir, measFir);
        const char* b = check.against(predIir, measIir);
        std::printf("%s\n", *a ? a : b);
    }

    // After interpolation each tone keeps its level and leaves an image at 48 kHz minus its
    // frequency, which the interpolator's stopband has to remove.
    std::printf("\nInterpolation by %d (%d-point spectrum at %.0f Hz)\n", kUp, kFrame * kUp,
                upRate);
    std::printf("%9s %8s %9s %9s | %9s %8s %9s %9s\n", "tone", "level", "predicted", "measured",
                "image", "level", "predicted", "measured");
    for (const Tone& t : kTones) {
        const double f = binHz(t.bin), fi = binHz(kFrame - t.bin);
        const double in = sIn[t.bin];
        const double gainUp = demo::firGainDb(up.taps, f, upRate) - 20.0 * std::log10(kUp);
        const double predImage = -(demo::firGainDb(up.taps, fi, upRate) - 20.0 * std::log10(kUp));
        const double measGain = sUp[t.bin] - in, measImage = in - sUp[kFrame - t.bin];
        std::printf("%6.0f Hz %8.2f %9.2f %9.2f | %6.0f Hz %8.2f %9.2f %9.2f", f,
                    double(sUp[t.bin]), tidy(gainUp), tidy(measGain), fi,
                    double(sUp[kFrame - t.bin]), predImage, measImage);
        const char* a = check.against(gainUp, measGain);
        const char* b = check.against(predImage, measImage);
        std::printf("%s\n", *a ? a : b);
    }
    std::printf("  (level change of the tone, attenuation of the image)\n\n");

    const double roundTrip = demo::fftRoundTripError(&x[kSettle], kOrder);
    std::printf(
        "FFT round trip, orvsRealFft forward then orvsCcsFft inverse: relative RMS error "
        "%.2e (limit %.0e)\n",
        roundTrip, kRoundTripLimit);
    if (!(roundTrip <= kRoundTripLimit)) ++check.failures;
    // The tables of both orders stay cached until released; a long-running host would keep them.
    for (int order : {kOrder, kOrder + 2}) {
        orvsRealFft(nullptr, order, FftFreeTables);
        orvsCcsFft(nullptr, order, FftFreeTables);
    }

    if (opt.plot) {
        demo::Plot plot;
        plot.title = "orv demo: two tones in white noise, " + std::to_string(kFrame) +
                     "-point Hann spectra at 48 kHz";
        plot.rateHz = kRate;
        plot.bottomDb = kFloorDb;
        plot.topDb = 0.0;
        plot.traces = {{"input", "#444444", sIn},
                       {"FIR low-pass output", "#1f6fd1", sFir},
                       {"IIR low-pass output", "#d6452a", sIir}};
        plot.markers = {{4000.0, "IIR cutoff 4000 Hz"}, {5000.0, "FIR cutoff 5000 Hz"}};
        for (const Tone& t : kTones)
            plot.dotBins.push_back(t.bin);
        if (!demo::writeSvg(plot, opt.svg)) {
            std::fprintf(stderr, "orv-demo: cannot write %s: %s\n", opt.svg.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::error_code ec;
        const std::filesystem::path where = std::filesystem::absolute(opt.svg, ec);
        std::printf("wrote the plot to %s\n", ec ? opt.svg.c_str() : where.c_str());
    }

    if (check.failures) {
        std::printf("%d check(s) failed\n", check.failures);
        return 1;
    }
    std::printf("all checks passed (measured within %.0f dB of the designs)\n", kToleranceDb);
    return 0;
}
