// SVG plot of magnitude spectra: level in dB against frequency in Hz.
#pragma once

#include <string>
#include <vector>

namespace demo {

struct Trace {
    std::string label;
    std::string colour;
    std::vector<float> db;  // bins 0 .. n/2, evenly spaced from 0 Hz to half the rate
};

struct Marker {
    double freqHz;
    std::string label;
};

struct Plot {
    std::string title;
    double rateHz;
    double bottomDb, topDb;
    std::vector<Trace> traces;
    std::vector<Marker> markers;  // dashed vertical lines, e.g. the filters' cutoffs
    std::vector<size_t> dotBins;  // bins marked with a dot on every trace, e.g. the tones
};

/// Writes the plot; false (with errno set by the C library) if the file cannot be written.
bool writeSvg(const Plot& plot, const std::string& path);

}  // namespace demo
