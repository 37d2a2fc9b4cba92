// Golden outputs: the FIR and IIR filters and the logarithm are fixed to the bit, so their
// outputs for fixed inputs hash to values kept here, on every kernel tier and every
// architecture. The inputs come from an integer generator and exact conversions, so no maths
// library takes part in making them. The FFT is free in its order of operations and is held
// to an error bound against a double-precision reference instead.
//
// A failure prints the hash it got: a change that is meant to alter the bits (and only such a
// change) updates the table, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fft_ref.hpp"
#include "float_bits.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

using Vec = std::vector<float>;

using test::floatOf;
using test::IntGen;

// FNV-1a over the bits of each float, least significant byte first on every machine.
uint64_t hashFloats(const Vec& v) {
    uint64_t h = 0xcbf29ce484222325u;
    for (float x : v) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        for (int k = 0; k < 4; ++k) {
            h ^= (b >> (8 * k)) & 0xffu;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

void append(Vec& to, const float* from, std::size_t n) {
    to.insert(to.end(), from, from + n);
}

// Block lengths that reach the short, the odd and the long paths of the kernels.
const std::vector<int> kCuts = {1, 2, 7, 64, 333, 1024, 3, 500};

int total(const std::vector<int>& cuts) {
    int n = 0;
    for (int c : cuts)
        n += c;
    return n;
}

// ---- FIR ----------------------------------------------------------------------------------

Vec firOutputs(int tapsLen, int interp, int decim, int interpPhase, int decimPhase, uint64_t seed) {
    IntGen g(seed);
    Vec taps = g.unitVec(tapsLen, 0.25f);
    FirlTapState tap{};
    orvsFirlInit(taps.data(), tapsLen, &tap);
    const bool multi = interp != 1 || decim != 1;
    if (multi) {
        tap.multiRate = 1;
        tap.interpFactor = interp;
        tap.decimFactor = decim;
        tap.interpPhase = interpPhase;
        tap.decimPhase = decimPhase;
    }
    Vec dly(tapsLen);
    FirlDlyState dst{};
    orvsFirlInitDlyl(&tap, dly.data(), &dst);
    const Vec history = g.unitVec(multi ? dst.dlylLen : dst.dlylLen - 1);
    orvsFirlSetDlyl(&tap, history.data(), &dst);
    Vec out;
    for (int n : kCuts) {
        const Vec in = g.unitVec(static_cast<std::size_t>(decim * n));
        Vec y(static_cast<std::size_t>(interp * n));
        orvsbFirl(&tap, &dst, in.data(), y.data(), n);
        append(out, y.data(), y.size());
    }
    return out;
}

// ---- IIR ----------------------------------------------------------------------------------

// Sections inside the stability triangle (|a2| < 1, |a1| < 1 + a2), with margin: host layout
// b0 b1 b2 a0 a1 a2.
Vec stableBiquads(IntGen& g, int sections) {
    Vec t;
    for (int s = 0; s < sections; ++s) {
        const float a2 = g.unit(0.75f);
        const float a1 = g.unit(0.75f) * (1.0f + a2);
        const float b[3] = {g.unit(), g.unit(), g.unit()};
        t.insert(t.end(), {b[0] == 0.0f ? 0.5f : b[0], b[1], b[2], 1.0f, a1, a2});
    }
    return t;
}

// A direct form of order 2 * sections: the products of the sections' polynomials, in double
// (exact for these few terms of 24-bit values) and rounded once. Host layout b0..bN a0..aN.
Vec stableDirect(IntGen& g, int sections) {
    const Vec bq = stableBiquads(g, sections);
    std::vector<double> b = {1.0}, a = {1.0};
    auto mul = [](const std::vector<double>& p, const float* q) {
        std::vector<double> r(p.size() + 2, 0.0);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (int j = 0; j < 3; ++j)
                r[i + j] += p[i] * static_cast<double>(q[j]);
        return r;
    };
    for (int s = 0; s < sections; ++s) {
        b = mul(b, &bq[6 * s]);
        a = mul(a, &bq[6 * s + 3]);
    }
    Vec t;
    for (double v : b)
        t.push_back(static_cast<float>(v));
    for (double v : a)
        t.push_back(static_cast<float>(v));
    return t;
}

Vec iirlOutputs(bool biquad, uint64_t seed) {
    IntGen g(seed);
    const int sections = 3;
    Vec taps = biquad ? stableBiquads(g, sections) : stableDirect(g, sections);
    IirlTapState tap{};
    if (biquad)
        orvsIirlInitBq(IirTypeArray, taps.data(), sections, &tap);
    else
        orvsIirlInit(IirTypeArray, taps.data(), 2 * sections, &tap);
    Vec dly(static_cast<std::size_t>(tap.order));
    IirlDlyState dst{};
    orvsIirlInitDlyl(&tap, dly.data(), &dst);
    const Vec in = g.unitVec(total(kCuts));
    Vec out(in.size());
    std::size_t at = 0;
    for (int n : kCuts) {
        orvsbIirl(&tap, &dst, in.data() + at, out.data() + at, n);
        at += n;
    }
    append(out, dly.data(), dly.size());
    return out;
}

Vec iirManagedOutputs(bool biquad, bool complex, uint64_t seed) {
    IntGen g(seed);
    const int sections = 2;
    const Vec taps = biquad ? stableBiquads(g, sections) : stableDirect(g, sections);
    IirState st{};
    const int count = biquad ? sections : 2 * sections;
    if (complex)
        (biquad ? orvcsIirInitBq : orvcsIirInit)(IirTypeArray, taps.data(), count, &st);
    else
        (biquad ? orvsIirInitBq : orvsIirInit)(IirTypeArray, taps.data(), count, &st);
    const int ch = complex ? 2 : 1;
    const Vec in = g.unitVec(static_cast<std::size_t>(ch * total(kCuts)));
    Vec out(in.size());
    std::size_t at = 0;
    for (int n : kCuts) {
        if (complex)
            orvcsbIir(&st, reinterpret_cast<const ComplexFloat*>(in.data() + at),
                      reinterpret_cast<ComplexFloat*>(out.data() + at), n);
        else
            orvsbIir(&st, in.data() + at, out.data() + at, n);
        at += static_cast<std::size_t>(ch * n);
    }
    append(out, st.dlySt.dlyl, static_cast<std::size_t>(ch * st.tapSt.order));
    orvIirFree(&st);
    return out;
}

// ---- logarithm ----------------------------------------------------------------------------

// Every kind of float: arbitrary bit patterns (signs, NaNs, subnormals), values near 1 where
// the result is smallest, and the special values.
Vec lnOutputs(uint64_t seed) {
    IntGen g(seed);
    Vec in;
    for (int i = 0; i < 3000; ++i)
        in.push_back(floatOf(g.next()));
    for (int i = 0; i < 3000; ++i)
        in.push_back(floatOf(0x3f000000u + (g.next() >> 8)));  // [0.5, 2)
    for (uint32_t b : {0x00000000u, 0x80000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x3f800000u,
                       0x3f7fffffu, 0x3f800001u, 0x7f7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u,
                       0x7f800001u, 0xffc00001u, 0xbf800000u})
        in.push_back(floatOf(b));
    Vec out(in.size());
    orvsbLn2(in.data(), out.data(), static_cast<int32_t>(in.size()));
    Vec inPlace = in;  // the same results when dst is src
    orvsbLn2(inPlace.data(), inPlace.data(), static_cast<int32_t>(in.size()));
    append(out, inPlace.data(), inPlace.size());
    return out;
}

// True when no value is infinite or NaN, told from the bits alone.
bool allFinite(const Vec& v) {
    return std::all_of(v.begin(), v.end(), [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return (b & 0x7f800000u) != 0x7f800000u;
    });
}

// ---- the golden table ---------------------------------------------------------------------

struct Golden {
    const char* name;
    std::function<Vec()> outputs;
    uint64_t hash;
};

const std::vector<Golden>& goldens() {
    static const std::vector<Golden> table = {
        {"fir_single_61", [] { return firOutputs(61, 1, 1, 0, 0, 1); }, 0x356f9f9a8fe77c09u},
        {"fir_single_3", [] { return firOutputs(3, 1, 1, 0, 0, 2); }, 0x372a09d762cec266u},
        {"fir_single_1", [] { return firOutputs(1, 1, 1, 0, 0, 3); }, 0x66cbd759fbe4d4c9u},
        {"fir_up3_down2", [] { return firOutputs(23, 3, 2, 1, 1, 4); }, 0xc1663142f8f3034eu},
        {"fir_up2", [] { return firOutputs(32, 2, 1, 1, 0, 5); }, 0x4b6d0aa6a788916du},
        {"fir_down4", [] { return firOutputs(40, 1, 4, 0, 3, 6); }, 0x848f767849c75e5bu},
        {"iirl_direct", [] { return iirlOutputs(false, 7); }, 0x68447cc5c6038f83u},
        {"iirl_biquad", [] { return iirlOutputs(true, 8); }, 0x01abeeccc989c355u},
        {"iir_direct_real", [] { return iirManagedOutputs(false, false, 9); }, 0x571c912361f3a313u},
        {"iir_biquad_real", [] { return iirManagedOutputs(true, false, 10); }, 0x54eac32d47dc97eau},
        {"iir_direct_complex", [] { return iirManagedOutputs(false, true, 11); },
         0xadff6cab90643998u},
        {"iir_biquad_complex", [] { return iirManagedOutputs(true, true, 12); },
         0xd34ed9e3a4930bc2u},
        {"ln", [] { return lnOutputs(13); }, 0xd51f165c42d3f025u},
    };
    return table;
}

class GoldenOutputs : public test::IsaTest {};

TEST_P(GoldenOutputs, FiltersAndLogarithmHashToTheKeptValues) {
    for (const Golden& g : goldens()) {
        const Vec out = g.outputs();
        // The filters are stable and their inputs bounded: a hash of overflowed values would
        // prove little.
        if (std::string(g.name) != "ln") {
            EXPECT_TRUE(allFinite(out)) << g.name;
        }
        const uint64_t got = hashFloats(out);
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%016llxu", static_cast<unsigned long long>(got));
        EXPECT_EQ(got, g.hash) << g.name << ": got " << hex;
    }
}

// Forward real transforms and their inverses against the double-precision reference, for
// inputs from the same generator.
TEST_P(GoldenOutputs, FftWithinItsErrorBound) {
    IntGen g(14);
    for (int order = 0; order <= 14; ++order) {
        const std::size_t n = std::size_t{1} << order;
        const Vec x = g.unitVec(n);
        const std::vector<test::Cd> ref = test::refRealSpectrum(x, -1);
        std::vector<double> want(n + 2);
        for (std::size_t j = 0; j <= n / 2; ++j) {
            want[2 * j] = ref[j].real();
            want[2 * j + 1] = ref[j].imag();
        }
        Vec buf(n + 2, 0.0f);
        std::copy(x.begin(), x.end(), buf.begin());
        orvsRealFft(buf.data(), order, FftForward);
        EXPECT_LT(test::relRms(buf.data(), want.data(), n + 2), test::rmsBound(order))
            << "forward, order " << order;
        orvsCcsFft(buf.data(), order, FftInverse);
        const std::vector<double> back(x.begin(), x.end());
        EXPECT_LT(test::relRms(buf.data(), back.data(), n), 2 * test::rmsBound(order))
            << "round trip, order " << order;
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, GoldenOutputs, ::testing::ValuesIn(test::allIsas()),
                         test::IsaTest::name);

}  // namespace
}  // namespace orv
