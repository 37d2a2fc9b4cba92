// Element operations, the logarithm and the polar conversions on any floats, any length and
// null arrays: results against plain loops in double, refusals leave every array as it was.
#include <cmath>
#include <numbers>
#include <vector>

#include "fuzz_support.hpp"
#include "orv.h"

namespace {

using orv::fuzz::bitsOf;
using orv::fuzz::Guarded;
using orv::fuzz::Input;
using orv::fuzz::nearFloat;
using orv::fuzz::sameFloat;

// The order the threshold ranks floats in: -0 just below +0, NaNs by their bit patterns.
int64_t rankKey(float x) {
    const int32_t b = static_cast<int32_t>(bitsOf(x));
    return b >= 0 ? int64_t{b} : -1 - int64_t{b & 0x7FFFFFFF};
}

void checkLn(float x, float got) {
    const uint32_t b = bitsOf(x);
    if (std::isnan(x))
        FUZZ_CHECK(bitsOf(got) == (b | 0x00400000u));
    else if (x == 0.0f)
        FUZZ_CHECK(got == -INFINITY);
    else if (b & 0x80000000u)
        FUZZ_CHECK(bitsOf(got) == 0xFFC00000u);
    else if (std::isinf(x))
        FUZZ_CHECK(got == INFINITY);
    else
        FUZZ_CHECK(nearFloat(got, std::log(static_cast<double>(x)), 1.0));
}

void checkCartToPolar(ComplexFloat z, float mag, float phase) {
    if (!std::isfinite(z.re) || !std::isfinite(z.im)) return;  // no model for these
    if (z.im == 0.0f) {  // on the real axis the signs of the zeros do not matter
        if (z.re > 0) FUZZ_CHECK(mag == z.re && bitsOf(phase) == 0);
        if (z.re < 0) FUZZ_CHECK(mag == -z.re && phase == 3.14159274f);
        if (z.re == 0) FUZZ_CHECK(bitsOf(mag) == 0 && bitsOf(phase) == 0);
        return;
    }
    FUZZ_CHECK(nearFloat(mag, std::hypot(double{z.re}, double{z.im}), 1.0));
    FUZZ_CHECK(nearFloat(phase, std::atan2(double{z.im}, double{z.re}), 1.0));
    FUZZ_CHECK(std::fabs(phase) <= 3.14159274f);
}

void checkPolarToCart(float mag, float phase, ComplexFloat got) {
    if (!std::isfinite(mag) || !std::isfinite(phase)) return;
    // Near a zero of the cosine or sine the result is tiny against mag: allow an absolute
    // error of an ulp of mag as well, the double evaluation's reach.
    const double slack = std::ldexp(std::fabs(double{mag}), -50);
    auto near = [&](float a, double b) {
        return nearFloat(a, b, 1.0) || std::fabs(double{a} - b) <= slack;
    };
    FUZZ_CHECK(near(got.re, std::cos(double{phase}) * mag));
    FUZZ_CHECK(near(got.im, std::sin(double{phase}) * mag));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    orv::fuzz::pickIsa(in);
    const int op = in.range(0, 6);
    const int32_t len = in.range(-2, 300);
    const bool nullIn = in.byte() == 0xFF, nullOut = in.byte() == 0xFF;
    const bool tame = in.flag();  // values a model can follow closely, or any floats
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 0;
    auto value = [&] { return tame ? in.unit(1000.0f) : in.anyFloat(); };

    // Inputs exactly as long as the header says; outputs with guard words behind them.
    std::vector<float> x(n), x2(n);
    std::vector<ComplexFloat> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = value();
        x2[i] = value();
        z[i] = {value(), value()};
    }
    Guarded<float> v(n), mag(n), phase(n);
    Guarded<ComplexFloat> cart(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = x[i];
    const float scalar = value();
    const int32_t relation = in.range(-2, 2);
    const auto before =
        std::vector{v.snapshot(), mag.snapshot(), phase.snapshot(), cart.snapshot()};

    orv::fuzz::beforeCall();
    float* vec = nullIn ? nullptr : v.data();
    bool negative = false;
    switch (op) {
        case 0:
            orvsbAbs1(vec, len);
            break;
        case 1:
            orvsbThresh1(vec, len, scalar, relation);
            break;
        case 2:
            for (float e : x)
                negative |= std::isless(e, 0.0f);
            orvsbSqrt1(vec, len);
            break;
        case 3:
            orvsbMpy1(scalar, vec, len);
            break;
        case 4:  // in place, which the header allows
            orvsbLn2(vec, vec, len);
            break;
        case 5:
            orvcbCartToPolar(nullIn ? nullptr : z.data(), nullOut ? nullptr : mag.data(),
                             nullOut ? nullptr : phase.data(), len);
            break;
        case 6:
            orvcbPolarToCart(nullIn ? nullptr : x.data(), nullIn ? nullptr : x2.data(),
                             nullOut ? nullptr : cart.data(), len);
            break;
    }
    FUZZ_CHECK(v.guardIntact() && mag.guardIntact() && phase.guardIntact() && cart.guardIntact());
    const bool argsBad = len <= 0 || nullIn || (op >= 5 && nullOut);
    if (argsBad) {
        FUZZ_CHECK(orv::fuzz::reportCount() == 1);
        const auto after =
            std::vector{v.snapshot(), mag.snapshot(), phase.snapshot(), cart.snapshot()};
        FUZZ_CHECK(after == before);
        return 0;
    }
    // A negative square-root argument is reported once, after the work.
    FUZZ_CHECK(orv::fuzz::reportCount() == (negative ? 1 : 0));
    for (std::size_t i = 0; i < n; ++i) {
        const float e = x[i];
        switch (op) {
            case 0:
                FUZZ_CHECK(bitsOf(v[i]) == (bitsOf(e) & 0x7FFFFFFFu));
                break;
            case 1: {
                const bool replace =
                    relation == 0 ? rankKey(e) < rankKey(scalar) : rankKey(e) > rankKey(scalar);
                FUZZ_CHECK(bitsOf(v[i]) == bitsOf(replace ? scalar : e));
                break;
            }
            case 2:
                FUZZ_CHECK(sameFloat(v[i], std::isless(e, 0.0f) ? e : std::sqrt(e)));
                break;
            case 3:
                FUZZ_CHECK(sameFloat(v[i], e * scalar));
                break;
            case 4:
                checkLn(e, v[i]);
                break;
            case 5:
                checkCartToPolar(z[i], mag[i], phase[i]);
                break;
            case 6:
                checkPolarToCart(x[i], x2[i], cart[i]);
                break;
        }
    }
    return 0;
}
