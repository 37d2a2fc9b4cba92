#include "spectrum.hpp"

#include <cmath>

#include "orv.h"

namespace demo {

std::vector<float> spectrumDb(const float* frame, int order, float floorDb) {
    const int n = 1 << order, bins = n / 2 + 1;
    // The transform works in place on n + 2 floats, which the CCS layout fills with bins
    // (re, im) pairs; holding them as ComplexFloat lets orvcbCartToPolar read them directly.
    std::vector<ComplexFloat> ccs(bins);
    float* buf = &ccs[0].re;
    // The periodic Hann window: a tone on a bin then leaks into its two neighbours only.
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i)
        buf[i] = static_cast<float>(frame[i] * (0.5 - 0.5 * std::cos(2.0 * pi * i / n)));
    orvsRealFft(buf, order, FftForward);

    std::vector<float> mag(bins), phase(bins), db(bins);
    orvcbCartToPolar(ccs.data(), mag.data(), phase.data(), bins);
    // A sine of amplitude A on bin k gives |X[k]| = A n / 4: the window's mean is 1/2 and the
    // other half of the energy sits at -k.
    orvsbMpy1(4.0f / static_cast<float>(n), mag.data(), bins);
    orvsbLn2(mag.data(), db.data(), bins);
    orvsbMpy1(static_cast<float>(20.0 / std::log(10.0)), db.data(), bins);
    orvsbThresh1(db.data(), bins, floorDb, ThreshLessThan);
    return db;
}

double fftRoundTripError(const float* frame, int order) {
    const int n = 1 << order;
    std::vector<float> buf(frame, frame + n);
    buf.resize(n + 2);
    orvsRealFft(buf.data(), order, FftForward);
    orvsCcsFft(buf.data(), order, FftInverse);
    double err = 0.0, ref = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(buf[i]) - frame[i];
        err += d * d;
        ref += static_cast<double>(frame[i]) * frame[i];
    }
    return std::sqrt(err / ref);
}

}  // namespace demo
