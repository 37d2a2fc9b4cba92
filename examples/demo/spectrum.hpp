// Spectra through the library: Hann window, orvsRealFft, orvcbCartToPolar, then decibels with
// orvsbLn2 and orvsbMpy1.
#pragma once

#include <vector>

namespace demo {

/// Level in dB re full scale of each bin 0 .. n/2 of the n = 2^order samples at `frame`,
/// Hann-windowed and scaled so that a sine of amplitude A centred on a bin reads 20 log10 A.
/// Levels below `floorDb` (zero bins give -infinity) are raised to it.
std::vector<float> spectrumDb(const float* frame, int order, float floorDb);

/// Relative RMS error of orvsRealFft forward then orvsCcsFft inverse on n = 2^order samples.
double fftRoundTripError(const float* frame, int order);

}  // namespace demo
