// Independent filter records on many threads at once: each thread's outputs must be the bits a
// single thread computes, whatever the others are doing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

// With five kinds of filter, twelve threads run each kind at least twice at the same time, on
// different data.
constexpr int kThreads = 12;
constexpr int kLen = 3000;
constexpr int kBlock = 700;  // several calls, the last a partial block

// Every filter kind on one signal; the variant picks the kind, the seed the data.
std::vector<float> runVariant(int variant, unsigned seed) {
    const std::vector<float> x = test::randomSignal(kLen, seed);
    std::vector<float> y;
    switch (variant % 5) {
        case 0:
        case 1: {  // FIR, single rate and interpolate-by-3 decimate-by-2
            const bool multi = variant % 5 == 1;
            std::vector<float> taps = test::randomSignal(37, seed + 1);
            FirlTapState tap{};
            orvsFirlInit(taps.data(), static_cast<int32_t>(taps.size()), &tap);
            if (multi) {
                // The rates are set on the record after its set-up and before the delay line is
                // prepared from it.
                tap.multiRate = 1;
                tap.interpFactor = 3;
                tap.decimFactor = 2;
            }
            std::vector<float> dly(taps.size());
            FirlDlyState dst{};
            orvsFirlInitDlyl(&tap, dly.data(), &dst);
            orvsFirlSetDlyl(&tap, nullptr, &dst);
            // n counts steps that read D inputs and write U outputs. The multirate case therefore
            // makes 3000 / 2 = 1500 steps, in blocks of 700, 700 and 100, and gives 4500 samples.
            const int D = multi ? 2 : 1, U = multi ? 3 : 1;
            for (int at = 0; at < kLen / D;) {
                const int n = std::min(kBlock, kLen / D - at);
                std::vector<float> out(static_cast<std::size_t>(U * n));
                orvsbFirl(&tap, &dst, x.data() + D * at, out.data(), n);
                y.insert(y.end(), out.begin(), out.end());
                at += n;
            }
            break;
        }
        case 2: {  // IIR, low level, biquad cascade
            std::vector<float> taps = {0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.25f,
                                       0.3f, 0.1f, 0.3f, 1.0f, 0.2f,  0.1f};
            IirlTapState tap{};
            orvsIirlInitBq(IirTypeArray, taps.data(), 2, &tap);
            // Two sections make order 4, one delay element for each.
            std::vector<float> dly(4);
            IirlDlyState dst{};
            orvsIirlInitDlyl(&tap, dly.data(), &dst);
            y.resize(kLen);
            for (int at = 0; at < kLen; at += kBlock)
                orvsbIirl(&tap, &dst, x.data() + at, y.data() + at, std::min(kBlock, kLen - at));
            break;
        }
        case 3:
        case 4: {  // IIR, managed direct form, real and complex
            const bool complex = variant % 5 == 4;
            const float taps[6] = {0.25f, 0.5f, 0.25f, 1.0f, -0.3f, 0.2f};
            IirState st{};
            (complex ? orvcsIirInit : orvsIirInit)(IirTypeArray, taps, 2, &st);
            y.resize(kLen);
            // Lengths are counted in floats, and a complex element takes two, so a block of 700
            // floats is 350 complex elements and the same offsets into x and y serve both types.
            const int step = complex ? 2 : 1;
            for (int at = 0; at < kLen; at += kBlock) {
                const int n = std::min(kBlock, kLen - at) / step;
                if (complex)
                    orvcsbIir(&st, reinterpret_cast<const ComplexFloat*>(x.data() + at),
                              reinterpret_cast<ComplexFloat*>(y.data() + at), n);
                else
                    orvsbIir(&st, x.data() + at, y.data() + at, n);
            }
            // The state is released on each pass, as every thread runs its variant several times.
            orvIirFree(&st);
            break;
        }
    }
    return y;
}

TEST(RecordThreads, IndependentFiltersGiveTheSingleThreadBits) {
    std::vector<std::vector<float>> want(kThreads), got(kThreads);
    // The reference results are computed before any thread is started, so nothing runs beside
    // them.
    for (int t = 0; t < kThreads; ++t)
        want[t] = runVariant(t, 100u + unsigned(t));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Each thread counts itself in and waits for the rest. Without this the first could
            // finish before the last has started, and the filters would hardly overlap.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // Repeating the work lengthens the overlap. Each thread assigns only its own element
            // of got, whose size was fixed beforehand, so no lock is needed; the last repetition
            // is the one compared.
            for (int rep = 0; rep < 3; ++rep)
                got[t] = runVariant(t, 100u + unsigned(t));
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[t], want[t]) << "thread " << t;
}

}  // namespace
}  // namespace orv
