// Death-test helpers: the default error path ends the process with exit code 1; these make the
// stored status visible in the dying child's stderr so a test can match it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "frame/context.hpp"

namespace orv::test {

inline void printStatusAtExit() {
    std::fprintf(stderr, "status=%d\n", static_cast<int>(getErrorStatus()));
}

// Runs body in the death-test child with an exit hook that prints the status.
template <class Body>
void runReportingStatus(Body body) {
    std::atexit(&printStatusAtExit);
    body();
    std::fprintf(stderr, "returned\n");
    std::exit(0);
}

}  // namespace orv::test

// Expects that stmt ends the process with exit code 1 through the error path, with the
// given status stored at that moment.
#define ORV_EXPECT_ERROR_EXIT(stmt, status)                                                   \
    EXPECT_EXIT(::orv::test::runReportingStatus([&] { stmt; }), ::testing::ExitedWithCode(1), \
                "status=" #status "\n")
