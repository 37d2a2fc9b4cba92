// Reference models for the IIR tests, written from the definition of the filtering steps and
// kept apart from the library's kernels: one channel, double state, every store rounded to single
// precision by a cast (or, with rounding off, kept exact so the model can be checked against a
// textbook recursion).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orv::test {

// The state s_ carries over from one run to the next, so a signal cut into odd blocks takes single
// steps where one call would take pairs. With rounding on the two differ: a pair step works with
// unrounded intermediates, while two single steps read them back after they were rounded. The
// direct form at orders 0 and 1 has steps of its own, as the pair step needs at least two states.
class StepModel {
  public:
    // taps: the normalised layout the set-up leaves behind; order: the record's order.
    StepModel(const float* taps, int order, bool biquad, bool roundStores, bool imagChannel = false)
        : c_(taps, taps + (biquad ? 4 * (order / 2) + 1 : 2 * order + 1)),
          n_(order),
          biquad_(biquad),
          round_(roundStores),
          imag_(imagChannel),
          s_(order, 0.0) {}

    // A mutable reference, so a caller can set the state before a run or compare it afterwards. In
    // the direct form s_[0] is what the next output adds; the cascade keeps two values a section,
    // newest first.
    std::vector<double>& state() { return s_; }

    // One call's worth of samples, in the block order of the filtering operation.
    std::vector<double> run(const std::vector<double>& x) {
        std::vector<double> y(x.size());
        const std::size_t n = x.size();
        std::size_t i = 0;
        if (!biquad_ && n_ == 0) {
            for (; i < n; ++i)
                y[i] = rs(x[i] * c_[0]);
            return y;
        }
        if (!biquad_ && n_ == 1) {
            for (; i < n; ++i)
                firstOrder(x[i], y[i]);
            return y;
        }
        // Seven samples make three pairs and one single step. The test is i + 1 < n because n - 1
        // would wrap round for an empty input.
        for (; i + 1 < n; i += 2)
            biquad_ ? cascadePair(x[i], x[i + 1], y[i], y[i + 1])
                    : directPair(x[i], x[i + 1], y[i], y[i + 1]);
        if (i < n) biquad_ ? cascadeOne(x[i], y[i]) : directOne(x[i], y[i]);
        return y;
    }

  private:
    double rs(double v) const { return round_ ? static_cast<double>(static_cast<float>(v)) : v; }
    double b(int k) const { return c_[k]; }
    // Valid for k from 1 to n_, since the leading denominator coefficient is not stored: at order
    // 2 c_ holds b0, b1, b2, a1, a2 and a(1) is c_[3].
    double a(int k) const { return c_[n_ + k]; }

    void firstOrder(double x, double& yOut) {
        const double y = (b(0) * x) + s_[0];
        yOut = rs(y);
        // The real channel feeds back the unrounded output, the imaginary one the rounded output.
        // No other step looks at imag_.
        s_[0] = rs((b(1) * x) - (a(1) * (imag_ ? yOut : y)));
    }

    void directOne(double x, double& yOut) {
        yOut = rs((b(0) * x) + s_[0]);
        const std::vector<double> old = s_;
        // Each state takes over its upper neighbour's old value, and the last one has no neighbour
        // to take from. The feedback uses the rounded yOut, unlike directPair.
        for (int k = 1; k < n_; ++k)
            s_[k - 1] = rs(((b(k) * x) - (a(k) * yOut)) + old[k]);
        s_[n_ - 1] = rs((b(n_) * x) - (a(n_) * yOut));
    }

    void directPair(double x0, double x1, double& y0Out, double& y1Out) {
        const std::vector<double> old = s_;
        const double y0 = (b(0) * x0) + old[0];
        // The part b(1) * x0 - a(1) * y0 + old[1] is what s_[0] would hold after x0 alone; it goes
        // into y1 without being stored, so it is not rounded in between.
        const double y1 = (((b(0) * x1) + (b(1) * x0)) - (a(1) * y0)) + old[1];
        y0Out = rs(y0);
        y1Out = rs(y1);
        const int N = n_;
        // At order 2 this loop does nothing and the two stores below fill s_[0] and s_[1]. At
        // order 1 the index N - 2 would be negative, which is why run sends that order to
        // firstOrder.
        for (int k = 2; k <= N - 1; ++k)
            s_[k - 2] =
                rs(((((b(k - 1) * x1) - (a(k - 1) * y1)) + (b(k) * x0)) - (a(k) * y0)) + old[k]);
        s_[N - 2] = rs((((b(N - 1) * x1) - (a(N - 1) * y1)) + (b(N) * x0)) - (a(N) * y0));
        s_[N - 1] = rs((b(N) * x1) - (a(N) * y1));
    }

    void cascadeOne(double x, double& yOut) {
        double u = c_[0] * x;
        for (int q = 0; q < n_ / 2; ++q) {
            // A section is a1, a2, b1, b2. Its b0 counts as 1, the gain of the whole chain being
            // c_[0].
            const double* sec = &c_[1 + 4 * q];
            double& w1 = s_[2 * q];
            double& w2 = s_[2 * q + 1];
            const double w = (u - (sec[0] * w1)) - (sec[1] * w2);
            u = (w + (sec[2] * w1)) + (sec[3] * w2);
            w2 = w1;
            w1 = rs(w);
        }
        yOut = rs(u);
    }

    void cascadePair(double x0, double x1, double& y0Out, double& y1Out) {
        double u0 = c_[0] * x0, u1 = c_[0] * x1;
        for (int q = 0; q < n_ / 2; ++q) {
            const double* sec = &c_[1 + 4 * q];
            double& w1 = s_[2 * q];
            double& w2 = s_[2 * q + 1];
            const double w = (u0 - (sec[0] * w1)) - (sec[1] * w2);
            const double wn = (u1 - (sec[0] * w)) - (sec[1] * w1);
            u0 = (w + (sec[2] * w1)) + (sec[3] * w2);
            u1 = (wn + (sec[2] * w)) + (sec[3] * w1);
            // w1 and w2 refer to the state itself, so they are overwritten after u1 has used the
            // old w1. The second sample's wn becomes the newest value.
            w2 = rs(w);
            w1 = rs(wn);
        }
        y0Out = rs(u0);
        y1Out = rs(u1);
    }

    std::vector<double> c_;
    int n_;
    bool biquad_, round_, imag_;
    std::vector<double> s_;
};

// Textbook difference equations in double, from rest: the direct form as
// y[n] = sum b_k x[n-k] - sum a_k y[n-k], the cascade as g times a chain of such sections.
inline std::vector<double> textbook(const float* taps, int order, bool biquad,
                                    const std::vector<double>& x) {
    auto section = [](const std::vector<double>& in, const std::vector<double>& b,
                      const std::vector<double>& a) {
        std::vector<double> out(in.size());
        for (std::size_t n = 0; n < in.size(); ++n) {
            double acc = 0.0;
            // The bound k <= n leaves out samples before the start, which is the same as taking
            // them as zero.
            for (std::size_t k = 0; k < b.size() && k <= n; ++k)
                acc += b[k] * in[n - k];
            for (std::size_t k = 1; k < a.size() && k <= n; ++k)
                acc -= a[k] * out[n - k];
            out[n] = acc;
        }
        return out;
    };
    if (!biquad) {
        std::vector<double> b(taps, taps + order + 1), a(order + 1, 1.0);
        for (int k = 1; k <= order; ++k)
            a[k] = taps[order + k];
        return section(x, b, a);
    }
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        y[n] = taps[0] * x[n];
    for (int q = 0; q < order / 2; ++q) {
        const float* s = taps + 1 + 4 * q;
        y = section(y, {1.0, s[2], s[3]}, {1.0, s[0], s[1]});
    }
    return y;
}

// Host-layout coefficients of random stable filters: poles well inside the unit circle, random
// zeros, and a random non-unit leading coefficient so that the set-up has something to divide.
inline std::vector<float> randomDirect(std::mt19937& rng, int order, double maxRadius = 0.85) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), rad(0.1, maxRadius), ang(0.0, 3.14159);
    std::vector<double> a{1.0};
    auto multiply = [&](std::vector<double> f) {
        std::vector<double> r(a.size() + f.size() - 1, 0.0);
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < f.size(); ++j)
                r[i + j] += a[i] * f[j];
        a = r;
    };
    int k = order;
    for (; k >= 2; k -= 2) {
        const double r = rad(rng), t = ang(rng);
        // A conjugate pole pair at radius r and angle t. An odd order leaves one real pole for the
        // line after the loop.
        multiply({1.0, -2.0 * r * std::cos(t), r * r});
    }
    if (k == 1) multiply({1.0, -u(rng) * maxRadius});
    // This becomes a0, between 0.5 and 2.5. The numerator is scaled by it too, so dividing by a0
    // brings the b values back to between -1 and 1.
    const double scale = 0.5 + std::abs(u(rng)) * 2.0;
    std::vector<float> taps(2 * order + 2);
    for (int i = 0; i <= order; ++i)
        taps[i] = static_cast<float>(u(rng) * scale);
    for (int i = 0; i <= order; ++i)
        taps[order + 1 + i] = static_cast<float>(a[i] * scale);
    if (taps[0] == 0.0f) taps[0] = 0.5f;
    return taps;
}

inline std::vector<float> randomBiquads(std::mt19937& rng, int numQuads, double maxRadius = 0.95) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), rad(0.2, maxRadius), ang(0.0, 3.14159);
    std::vector<float> taps;
    for (int q = 0; q < numQuads; ++q) {
        const double r = rad(rng), t = ang(rng);
        const double sa = 0.5 + std::abs(u(rng)), sb = 0.5 + std::abs(u(rng));
        const double sign = u(rng) < 0 ? -1.0 : 1.0;
        // The leading b is at least 0.5 in size whatever its sign, because the cascade set-up
        // divides by it and refuses zero.
        const float sec[6] = {static_cast<float>(sign * sb),
                              static_cast<float>(u(rng) * 2.0 * sb),
                              static_cast<float>(u(rng) * sb),
                              static_cast<float>(sa),
                              static_cast<float>(-2.0 * r * std::cos(t) * sa),
                              static_cast<float>(r * r * sa)};
        taps.insert(taps.end(), sec, sec + 6);
    }
    return taps;
}

}  // namespace orv::test
