/*
 * Races twelve threads through first-time FFT table building and checks their spectra. Each
 * prepares its input and double-precision reference, waits at a spin barrier, then transforms
 * three times and stores its worst error. The main thread joins them before comparing the errors
 * with the bounds.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fft/fft_tables.hpp"
#include "fft_ref.hpp"
#include "orv.h"

namespace orv {
namespace {

// Threads start together on an empty cache, several on each order, so builds of the same
// table race and builds of different tables interleave under the lock.
TEST(FftThreads, ConcurrentTransformsFromEmptyCache) {
    freeAllTwdTbls();
    const std::vector<int> orders = {5, 9, 11, 12, 13, 15, 5, 11, 13, 15, 16, 12};
    std::vector<double> errors(orders.size());
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (std::size_t t = 0; t < orders.size(); ++t) {
        // t is captured by value because the loop changes it; the other captures outlive the
        // threads thanks to the joins.
        threads.emplace_back([&, t] {
            const int order = orders[t];
            const std::size_t n = std::size_t{1} << order;
            const std::vector<float> x = test::randomSignal(n, unsigned(t));
            const std::vector<test::Cd> ref = test::refRealSpectrum(x, -1);
            // Holds n/2 + 1 complex bins as pairs: order 5 gives n = 32, so 17 bins and 34 values.
            std::vector<double> want(n + 2);
            for (std::size_t j = 0; j <= n / 2; ++j) {
                want[2 * j] = ref[j].real();
                want[2 * j + 1] = ref[j].imag();
            }
            std::vector<float> buf(n + 2);
            std::copy(x.begin(), x.end(), buf.begin());
            ++ready;
            while (ready.load() < int(orders.size()))
                std::this_thread::yield();
            double worst = 0;
            for (int rep = 0; rep < 3; ++rep) {
                std::vector<float> b = buf;
                // Even threads request the other export's tables first, adding those builds to the
                // race.
                if (t % 2) {
                    orvsRealFft(b.data(), order, FftForward);
                } else {
                    orvsCcsFft(b.data(), order, FftTablesOnly);
                    orvsRealFft(b.data(), order, FftForward);
                }
                worst = std::max(worst, test::relRms(b.data(), want.data(), n + 2));
            }
            // Each thread writes only its own element, so no lock is needed.
            errors[t] = worst;
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < orders.size(); ++t) {
        EXPECT_LT(errors[t], test::rmsBound(orders[t])) << "thread " << t << " order " << orders[t];
    }
    freeAllTwdTbls();
}

}  // namespace
}  // namespace orv
