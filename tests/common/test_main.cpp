// main() of the test programs: GoogleTest's, with one difference in what they list.
//
// Suites run per tier name their tests after the tier (".../avx512"). Run directly, a program
// runs those of the tiers this CPU has and reports the others skipped. Listed with
// --gtest_list_tests, which is how ctest learns the tests, it leaves out the tiers this CPU
// lacks: ctest would show each of them among the tests that did not run, as if something had
// gone wrong, when the CPU simply has no such instructions. --orv_tiers prints which tiers are
// built and which this CPU runs (the ctest entry `tiers`).
#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/dispatch.hpp"

namespace {

void printTiers() {
    std::string run, notRun;
    for (orv::Isa isa : orv::builtIsas())
        (orv::isaRunnable(isa) ? run : notRun) += std::string(" ") + orv::isaName(isa);
    std::cout << "tiers this CPU runs, all tested:" << run << "\n";
    if (!notRun.empty())
        std::cout << "tiers built but not run on this CPU, their tests skipped:" << notRun << "\n";
}

// Appends "*/<tier>" to the negative part of the filter for each tier this CPU cannot run.
void leaveOutTiersThisCpuLacks() {
    std::string filter = GTEST_FLAG_GET(filter);
    bool negative = filter.find('-') != std::string::npos;
    for (orv::Isa isa : orv::builtIsas()) {
        if (orv::isaRunnable(isa)) continue;
        filter += negative ? ":" : "-";
        filter += std::string("*/") + orv::isaName(isa);
        negative = true;
    }
    GTEST_FLAG_SET(filter, filter);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--orv_tiers") == 0) {
            printTiers();
            return 0;
        }
    }
    if (GTEST_FLAG_GET(list_tests)) leaveOutTiersThisCpuLacks();
    return RUN_ALL_TESTS();
}
