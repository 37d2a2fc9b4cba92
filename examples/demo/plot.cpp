/*
 * Turns dB traces into a standalone SVG file, written front to back through one stdio stream. Two
 * mappings, Hz to x and dB to y, place the grid, markers, traces and dots in the same pixel frame,
 * so these line up without further bookkeeping. SVG paints in document order, so the sequence of
 * writes is also the stacking order: background, grid, markers, traces, dots, then frame and
 * legend. Write errors are not checked along the way but gathered once at the end.
 */
#include "plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {
namespace {

constexpr int kWidth = 960, kHeight = 560;
constexpr int kLeft = 80, kRight = 30, kTop = 56, kBottom = 64;
// The drawing area is what the margins leave: 960 - 80 - 30 = 850 pixels wide and 560 - 56 - 64 =
// 440 high.
constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;

// The largest round step (1, 2 or 5 times a power of ten) that gives at least `minTicks`
// divisions of `range`.
double tickStep(double range, int minTicks) {
    // The range must be positive for the logarithm. For 24000 Hz and 8 ticks, raw is 3000 and p is
    // 1000; 5000 is too large, so the step is 2000 and gives 12 divisions. A range of 180 dB gives
    // raw 22.5 and a step of 20.
    const double raw = range / minTicks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * p <= raw) return m * p;
    // Reached when rounding in log10 or pow leaves p slightly above raw, so that even the factor 1
    // fails the test.
    return p;
}

}  // namespace

bool writeSvg(const Plot& plot, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const double nyquist = plot.rateHz / 2.0;
    auto xOf = [&](double hz) { return kLeft + kPlotW * hz / nyquist; };
    // SVG y grows downwards, so topDb lands on kTop. With a range of -180 to 0, -90 dB maps to 56
    // + 440 * 90 / 180 = 276. The clamp holds outliers on the frame's edge and needs bottomDb
    // below topDb.
    auto yOf = [&](double db) {
        db = std::clamp(db, plot.bottomDb, plot.topDb);
        return kTop + kPlotH * (plot.topDb - db) / (plot.topDb - plot.bottomDb);
    };

    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"13\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 kWidth, kHeight, kWidth, kHeight);
    std::fprintf(f, "<text x=\"%d\" y=\"28\" font-size=\"17\" text-anchor=\"middle\">%s</text>\n",
                 kWidth / 2, plot.title.c_str());

    // Grid and tick labels.
    std::fputs("<g stroke=\"#dddddd\" stroke-width=\"1\">\n", f);
    const double fStep = tickStep(nyquist, 8), dbStep = tickStep(plot.topDb - plot.bottomDb, 8);
    // The small slack keeps the last line when the summed steps land a rounding error past the end
    // of the range.
    for (double hz = 0.0; hz <= nyquist + 1e-9; hz += fStep)
        std::fprintf(f, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", xOf(hz), kTop,
                     xOf(hz), kTop + kPlotH);
    for (double db = plot.bottomDb; db <= plot.topDb + 1e-9; db += dbStep)
        std::fprintf(f, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, yOf(db),
                     kLeft + kPlotW, yOf(db));
    std::fputs("</g>\n<g fill=\"#333333\">\n", f);
    for (double hz = 0.0; hz <= nyquist + 1e-9; hz += fStep)
        std::fprintf(f, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.0f</text>\n", xOf(hz),
                     kTop + kPlotH + 18, hz);
    for (double db = plot.bottomDb; db <= plot.topDb + 1e-9; db += dbStep)
        std::fprintf(f, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n", kLeft - 8,
                     yOf(db) + 4, db);
    std::fprintf(f,
                 "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">Frequency (Hz)</text>\n"
                 "<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">"
                 "Level (dB re full scale)</text>\n</g>\n",
                 kLeft + kPlotW / 2, kHeight - 18, kTop + kPlotH / 2);

    // Each label sits 16 pixels below the previous one, so markers at nearby frequencies do not
    // overprint their texts.
    for (size_t i = 0; i < plot.markers.size(); ++i) {
        const Marker& m = plot.markers[i];
        std::fprintf(f,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#888888\" "
                     "stroke-dasharray=\"5 4\"/>\n<text x=\"%.1f\" y=\"%d\" fill=\"#555555\" "
                     "font-size=\"12\">%s</text>\n",
                     xOf(m.freqHz), kTop, xOf(m.freqHz), kTop + kPlotH, xOf(m.freqHz) + 4,
                     kTop + 18 + 16 * static_cast<int>(i), m.label.c_str());
    }

    // Thousands of bins share each pixel column; drawing the largest level of the column keeps
    // narrow tones at their true height, where plain decimation could drop them.
    for (const Trace& t : plot.traces) {
        const size_t bins = t.db.size();
        std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.3\" points=\"",
                     t.colour.c_str());
        size_t b = 0;
        for (int col = 0; col < kPlotW && b < bins; ++col) {
            // The bins are split in proportion: 8193 bins over 850 columns put bins 0 to 8 in
            // column 0 and 9 to 18 in column 1, and the last column ends exactly at bins. The max
            // makes every column consume at least one bin.
            const size_t end = std::max(b + 1, (bins * (col + 1)) / kPlotW);
            // Starts from a real level rather than 0, which would beat every negative dB value.
            float peak = t.db[b];
            for (; b < end && b < bins; ++b)
                peak = std::max(peak, t.db[b]);
            std::fprintf(f, "%s%d,%.1f", col ? " " : "", kLeft + col, yOf(peak));
        }
        std::fputs("\"/>\n", f);
    }

    // A tone's line on one trace can hide another trace's lower peak at the same frequency;
    // a dot per trace keeps every level visible.
    for (const Trace& t : plot.traces)
        for (size_t bin : plot.dotBins)
            if (bin < t.db.size())
                std::fprintf(f,
                             "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\" "
                             "stroke=\"white\" stroke-width=\"0.8\"/>\n",
                             xOf(nyquist * bin / (t.db.size() - 1)), yOf(t.db[bin]),
                             t.colour.c_str());

    // Frame and legend last, so they sit on top of the traces.
    std::fprintf(f,
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
                 "stroke=\"#333333\"/>\n",
                 kLeft, kTop, kPlotW, kPlotH);
    // The 250-pixel box starts 262 left of the frame's right edge, leaving a 12-pixel gap.
    const int lx = kLeft + kPlotW - 262, ly = kTop + 12;
    std::fprintf(f,
                 "<rect x=\"%d\" y=\"%d\" width=\"250\" height=\"%zu\" fill=\"white\" "
                 "fill-opacity=\"0.9\" stroke=\"#999999\"/>\n",
                 lx, ly, 12 + 20 * plot.traces.size());
    for (size_t i = 0; i < plot.traces.size(); ++i) {
        const int y = ly + 18 + 20 * static_cast<int>(i);
        std::fprintf(f,
                     "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" "
                     "stroke-width=\"3\"/>\n<text x=\"%d\" y=\"%d\">%s</text>\n",
                     lx + 10, y - 4, lx + 36, y - 4, plot.traces[i].colour.c_str(), lx + 44, y,
                     plot.traces[i].label.c_str());
    }
    std::fputs("</svg>\n", f);
    // The stream's error flag is sticky, so one test covers all the writes above, but it has to be
    // read before fclose ends the stream.
    const bool written = !std::ferror(f);
    // fclose comes first in the condition so that the file is closed even after a failed write. It
    // also flushes the buffer, so a full disk may show up only here.
    return std::fclose(f) == 0 && written;
}

}  // namespace demo
