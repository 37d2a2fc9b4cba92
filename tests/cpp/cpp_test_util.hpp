// Helpers of the C++ interface tests: random data, block cuts, bit comparison and the check
// that a call threw orv::Error with the library's function name and context text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orv.hpp"

namespace orvcpp {

using Vec = std::vector<float>;
using CVec = std::vector<std::complex<float>>;

inline Vec randomVec(std::mt19937& rng, std::size_t n, float lo = -1.0f, float hi = 1.0f) {
    std::uniform_real_distribution<float> u(lo, hi);
    Vec v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

inline CVec randomCVec(std::mt19937& rng, std::size_t n) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    CVec v(n);
    for (auto& z : v)
        z = {u(rng), u(rng)};
    return v;
}

// Random block lengths of 1 to maxLen summing to total.
inline std::vector<std::size_t> randomCuts(std::mt19937& rng, std::size_t total,
                                           std::size_t maxLen) {
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> len(1, maxLen);
    while (total > 0) {
        const std::size_t l = std::min(total, len(rng));
        cuts.push_back(l);
        total -= l;
    }
    return cuts;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Runs f, expects orv::Error with the given function and context, and returns what() for
// further checks of the sizes it names.
inline std::string expectError(const std::function<void()>& f, const std::string& function,
                               const std::string& context,
                               orv::StatusCode status = orv::StatusCode::bad_argument) {
    try {
        f();
    } catch (const orv::Error& e) {
        EXPECT_EQ(e.function(), function);
        EXPECT_EQ(e.context(), context);
        EXPECT_EQ(e.status(), status);
        const std::string what = e.what();
        EXPECT_NE(what.find(function), std::string::npos) << what;
        EXPECT_NE(what.find(context), std::string::npos) << what;
        return what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected orv::Error, got " << e.what();
        return {};
    }
    ADD_FAILURE() << "expected orv::Error from " << function << " (" << context << ")";
    return {};
}

// Runs work(result) for each result on a thread of its own (one object per thread), then checks
// that every thread got want, bit for bit.
template <class T, class Work>
void expectSameOnThreads(const std::vector<T>& want, Work work, std::size_t threads = 6) {
    std::vector<std::vector<T>> got(threads, std::vector<T>(want.size()));
    std::vector<std::thread> pool;
    for (auto& g : got)
        pool.emplace_back([&work, &g] { work(g); });
    for (auto& t : pool)
        t.join();
    for (const auto& g : got)
        EXPECT_TRUE(sameBits(g, want));
}

inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

}  // namespace orvcpp
