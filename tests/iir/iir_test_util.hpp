// Small helpers shared by the IIR tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "float_bits.hpp"
#include "test_support.hpp"

namespace orv::test {

// One expected report; the source file follows from the function (low-level or managed).
struct Expected {
    std::string func;
    std::string context;
    int32_t status = -5;
};

inline void expectReports(const RecordingHandler& rec, const std::vector<Expected>& want) {
    const auto& got = rec.reports();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].func, want[i].func) << "report " << i;
        EXPECT_EQ(got[i].context, want[i].context) << "report " << i;
        EXPECT_EQ(got[i].status, want[i].status) << "report " << i;
        const char* file = want[i].func.find("Iirl") != std::string::npos ? "orviirl" : "orviirh";
        EXPECT_EQ(got[i].file, file) << "report " << i;
    }
}

}  // namespace orv::test
