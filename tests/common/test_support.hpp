// Shared test helpers: a recording error handler and ISA selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/dispatch.hpp"

namespace orv::test {

struct Report {
    int32_t status;
    std::string func;
    std::string context;
    std::string file;
};

// Installs a handler that records every report and returns (so the library goes on past a
// failed check, as it does when a host handler returns). Restores the default on destruction.
class RecordingHandler {
  public:
    RecordingHandler();
    ~RecordingHandler();
    RecordingHandler(const RecordingHandler&) = delete;
    RecordingHandler& operator=(const RecordingHandler&) = delete;

    const std::vector<Report>& reports() const;
    void clear();
};

// Expects exactly one report: a bad argument from func with the given context text and, when
// file is not null, from that source file.
void expectOneBadArgument(const RecordingHandler& rec, const std::string& func,
                          const std::string& context, const char* file);

// The (function, context) a case of a check table expects the library to report.
struct CheckCaseRef {
    std::string func;
    std::string context;
};

// Expects that every bad-argument row of the library's check table (include/orv_checks.hpp)
// whose function is one of functions is what some case expects, so that a check added to the
// table without a case fails here. Out-of-memory rows are left to the tests that starve the heap.
// elsewhere: rows that tests outside the table check (they need a state the table's fixture
// cannot start from); name those tests beside the list.
void expectEveryCheckHasACase(const std::vector<std::string>& functions,
                              const std::vector<CheckCaseRef>& cases,
                              const std::vector<CheckCaseRef>& elsewhere = {});

// n values drawn uniformly from [-1, 1) by a generator seeded with seed.
std::vector<float> randomSignal(std::size_t n, uint32_t seed);

// Every instruction-set tier of this architecture built in, Scalar first: the parameters of
// suites run per tier, so that a tier this CPU lacks shows up as skipped.
std::vector<Isa> allIsas();
// The ones this machine runs, Scalar first: for loops that compare tiers with each other.
std::vector<Isa> availableIsas();

// Forces an instruction set for the lifetime of the object.
class IsaScope {
  public:
    explicit IsaScope(Isa isa) { forceIsa(isa); }
    ~IsaScope() { forceIsa(detectedIsa()); }
    IsaScope(const IsaScope&) = delete;
    IsaScope& operator=(const IsaScope&) = delete;
};

// Base of suites run once per tier (INSTANTIATE_TEST_SUITE_P(..., ValuesIn(allIsas()),
// IsaTest::name)): each test runs under its tier, or is skipped if the CPU cannot run it.
class IsaTest : public ::testing::TestWithParam<Isa> {
  public:
    static std::string name(const ::testing::TestParamInfo<Isa>& info) {
        return isaName(info.param);
    }

  protected:
    void SetUp() override;

  private:
    IsaScope scope_{GetParam()};
};

}  // namespace orv::test

// In a test body: skips the test when the CPU cannot run the tier.
#define ORV_SKIP_UNLESS_RUNNABLE(isa)                                                        \
    do {                                                                                     \
        if (!::orv::isaRunnable(isa))                                                        \
            GTEST_SKIP() << "this CPU cannot run the " << ::orv::isaName(isa) << " kernels"; \
    } while (0)
