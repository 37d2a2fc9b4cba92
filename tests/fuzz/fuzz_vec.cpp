// Element operations, the logarithm and the polar conversions on any floats, any length, arrays
// starting anywhere a float may, null arrays and any floating-point environment: results
// against plain loops in double (the logarithm bit for bit against what it promises), refusals
// leave every array as it was, also under the default handler in the mode where it returns.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "fuzz_support.hpp"
#include "orv.h"

namespace {

using orv::fuzz::bitsOf;
using orv::fuzz::Guarded;
using orv::fuzz::Input;
using orv::fuzz::sameFloat;

// Whether this input runs with flush-to-zero or denormals-are-zero set: then a result that is
// subnormal in double may come back as a zero of either sign (a float step after the double
// evaluation reads it as zero).
bool gFlushes = false;

bool nearFloat(float a, double b, double ulps) {
    if (orv::fuzz::nearFloat(a, b, ulps)) return true;
    return gFlushes && std::fabs(b) < 0x1p-126 && (bitsOf(a) & 0x7F800000u) == 0;
}

// The order the threshold ranks floats in: -0 just below +0, NaNs by their bit patterns.
int64_t rankKey(float x) {
    const int32_t b = static_cast<int32_t>(bitsOf(x));
    return b >= 0 ? int64_t{b} : -1 - int64_t{b & 0x7FFFFFFF};
}

// Runs f in the environment the square root and the logarithm set up for themselves: round to
// nearest, no flush to zero.
template <class F>
auto inDefaultEnv(F f) {
    std::fenv_t saved;
    std::feholdexcept(&saved);
    std::fesetround(FE_TONEAREST);
#if defined(__x86_64__)
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr & ~0x8040u);
#endif
    const auto r = f();
#if defined(__x86_64__)
    _mm_setcsr(csr);
#endif
    std::fesetenv(&saved);
    return r;
}

// The logarithm's bits (in the default environment): of a call of n elements the first r (r = n for
// n <= 3, else n mod 4) are ln 2 * log2(x) in double, rounded once; the others, in groups of four
// from r on, depend on their group only, so each group gives the bits of a call on those four
// alone.
void checkLnBits(const std::vector<float>& x, const float* got) {
    const std::size_t n = x.size(), r = n <= 3 ? n : n % 4;
    for (std::size_t i = 0; i < r; ++i) {
        if (!std::isfinite(x[i]) || !(x[i] > 0)) continue;
        const float want =
            static_cast<float>(0.6931471805599453 * std::log2(static_cast<double>(x[i])));
        FUZZ_CHECK(bitsOf(got[i]) == bitsOf(want));
    }
    for (std::size_t g = r; g + 4 <= n; g += 4) {
        float alone[4];
        orvsbLn2(x.data() + g, alone, 4);
        for (std::size_t l = 0; l < 4; ++l)
            FUZZ_CHECK(bitsOf(got[g + l]) == bitsOf(alone[l]));
    }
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
        // At most an ulp from the correctly rounded logarithm (not always within an ulp of
        // the exact value).
        FUZZ_CHECK(
            orv::fuzz::ulpsApart(got, static_cast<float>(std::log(static_cast<double>(x)))) <= 1);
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
    const orv::fuzz::FpEnvScope env(in);
    gFlushes = env.flushes();
    // Every status the library defines has a text of its own; any other value the fallback.
    {
        static const int32_t kDefined[] = {0, -1, -3, -4, -5, -6, -7, -8, -10, -12, -13, -14};
        const int32_t code = in.range(-16, 1);
        const char* unknown = orv::getStatusText(1);
        bool defined = false;
        for (int32_t d : kDefined) {
            defined |= d == code;
            if (d != code) FUZZ_CHECK(std::strcmp(orv::getStatusText(d), orv::getStatusText(code)));
        }
        FUZZ_CHECK((std::strcmp(orv::getStatusText(code), unknown) != 0) == defined);
    }
    const int op = in.range(0, 7);
    const int32_t len = in.byte() < 16 ? in.range(300, 5000) : in.range(-2, 300);
    const bool nullIn = in.byte() == 0xFF, nullOut = in.byte() == 0xFF;
    const bool tame = in.flag();  // values a model can follow closely, or any floats
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 0;
    const bool streamed = n > 300;
    orv::fuzz::Stream stream(in, !tame);
    auto value = [&] {
        if (streamed) return tame ? stream.next(1000.0f) : orv::fuzz::floatOf(stream.bits());
        return tame ? in.unit(1000.0f) : in.anyFloat();
    };

    // Inputs exactly as long as the header says, starting anywhere; outputs with guard words.
    Guarded<float> xs(n, in.byte() % 8), x2s(n, in.byte() % 8);
    Guarded<ComplexFloat> zs(n, in.byte() % 4);
    std::vector<float> x(n), x2(n);
    std::vector<ComplexFloat> z(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = x[i] = value();
        x2s[i] = x2[i] = value();
        zs[i] = z[i] = {value(), value()};
    }
    Guarded<float> v(n, in.byte() % 8), mag(n, in.byte() % 8), phase(n, in.byte() % 8);
    Guarded<ComplexFloat> cart(n, in.byte() % 4);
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
            for (float e : x)  // under DAZ a negative subnormal counts as -0, here as there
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
            orvcbCartToPolar(nullIn ? nullptr : zs.data(), nullOut ? nullptr : mag.data(),
                             nullOut ? nullptr : phase.data(), len);
            break;
        case 6:
            orvcbPolarToCart(nullIn ? nullptr : xs.data(), nullIn ? nullptr : x2s.data(),
                             nullOut ? nullptr : cart.data(), len);
            break;
        case 7:  // out of place
            orvsbLn2(nullIn ? nullptr : xs.data(), nullOut ? nullptr : mag.data(), len);
            break;
    }
    FUZZ_CHECK(v.guardIntact() && mag.guardIntact() && phase.guardIntact() && cart.guardIntact());
    const bool argsBad = len <= 0 || nullIn || (op >= 5 && nullOut);
    if (argsBad) {
        FUZZ_CHECK(orv::fuzz::reportCount() == 1);
        const auto after =
            std::vector{v.snapshot(), mag.snapshot(), phase.snapshot(), cart.snapshot()};
        FUZZ_CHECK(after == before);
        // The default handler in the error mode where it returns: the status is kept and the
        // call again writes nothing.
        if (in.flag()) {
            orv::setErrorHandlerForTesting(nullptr);
            orv::setErrorModeForTesting(1);
            orv::setErrorStatus(0);
            orvsbAbs1(len <= 0 ? v.data() : nullptr, len);
            FUZZ_CHECK(orv::getErrorStatus() == orv::StatusBadArgument &&
                       orv::getErrorMode() == 1 && v.snapshot() == before[0]);
            orv::setErrorModeForTesting(0);
            orv::fuzz::installCounter();
        }
        return 0;
    }
    // A negative square-root argument is reported once, after the work.
    FUZZ_CHECK(orv::fuzz::reportCount() == (negative ? 1 : 0));
    // The logarithm runs in its own environment; the others in the caller's.
    auto checkAll = [&] {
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
                case 7:
                    checkLn(e, mag[i]);
                    break;
                case 5:
                    checkCartToPolar(z[i], mag[i], phase[i]);
                    break;
                case 6:
                    checkPolarToCart(x[i], x2[i], cart[i]);
                    break;
            }
        }
        if (op == 4) checkLnBits(x, v.data());
        if (op == 7) checkLnBits(x, mag.data());
        return 0;
    };
    if (op == 4 || op == 7)
        inDefaultEnv(checkAll);
    else
        checkAll();
    return 0;
}
