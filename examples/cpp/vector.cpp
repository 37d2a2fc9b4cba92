// Vector math in C++: levels in dB of complex values, with the functions over spans, and the
// square root refusing a negative element before it writes anything.
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <orv.hpp>

int main() {
    const std::vector<std::complex<float>> z{{3, 4}, {0, -2}, {-1, 0}, {0.001f, 0}};
    std::vector<float> mag(z.size()), phase(z.size()), db(z.size());
    orv::cart_to_polar(z, mag, phase);
    orv::threshold(mag, 1e-6f, orv::Threshold::below);  // keep the logarithm finite
    orv::log(mag, db);
    orv::scale(db, static_cast<float>(20.0 / std::log(10.0)));  // ln to dB
    bool bad = std::fabs(db[0] - 13.9794f) > 1e-3f || std::fabs(db[3] + 60.0f) > 1e-3f;
    for (std::size_t i = 0; i < z.size(); ++i)
        std::printf("|z| = %-6g  %7.3f dB  phase %8.5f\n", static_cast<double>(mag[i]),
                    static_cast<double>(db[i]), static_cast<double>(phase[i]));

    std::vector<float> v{4, 9, -1e-9f, 16};
    try {
        orv::sqrt(v);
        bad = true;
    } catch (const orv::Error& e) {
        std::printf("refused: %s\n", e.what());
        bad |= v[0] != 4;  // nothing written
    }
    orv::abs(v);
    orv::sqrt(v);
    bad |= v[1] != 3;
    return bad ? 1 : 0;
}
