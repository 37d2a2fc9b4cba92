// Filter designs of the demo: the library filters, it does not design, so the host brings its
// own coefficients. Both designs also give their frequency response, which is what the demo
// holds the measured spectra against.
#pragma once

#include <vector>

namespace demo {

/// A windowed-sinc low-pass (Kaiser window), sized from the transition width and the stopband
/// attenuation by Kaiser's formulas. The taps sum to `gain` (1 for unit gain at DC).
struct FirDesign {
    std::vector<float> taps;
    double beta;
};
FirDesign kaiserLowPass(double cutoffHz, double transitionHz, double attenuationDb, double rateHz,
                        double gain);

/// A Butterworth low-pass of even order as a cascade of order / 2 biquads, from the bilinear
/// transform with the cutoff prewarped. Six floats per section: b0 b1 b2 a0 a1 a2.
std::vector<float> butterworthLowPass(int order, double cutoffHz, double rateHz);

/// |H| in dB at one frequency, evaluated in double from the single-precision coefficients the
/// library is given.
double firGainDb(const std::vector<float>& taps, double freqHz, double rateHz);
double biquadGainDb(const std::vector<float>& sections, double freqHz, double rateHz);

}  // namespace demo
