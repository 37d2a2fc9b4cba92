/*
 * Captures the library's error reports in one global list and supplies the checks, signals and
 * tier lists that suites share. A RecordingHandler creates the list and installs recordReport,
 * which appends to it under a mutex; the destructor removes the handler before it frees the list.
 * As the list is a single global, only one recorder may be alive at a time.
 */
#include "test_support.hpp"

#include <algorithm>

#include "orv_checks.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "frame/context.hpp"

namespace orv::test {
namespace {

std::mutex gMutex;
std::vector<Report>* gReports = nullptr;

int32_t recordReport(int32_t status, const char* func, const char* context, const char* file,
                     int32_t /*line*/) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Without a live recorder the list is null and the report is dropped.
    if (gReports) {
        // Null texts become empty strings, since a std::string must not be built from a null
        // pointer.
        gReports->push_back({status, func ? func : "", context ? context : "", file ? file : ""});
    }
    // reportError has stored the status already (or, for trace reports, kept the old one).
    return status;
}

}  // namespace

RecordingHandler::RecordingHandler() {
    std::lock_guard<std::mutex> lock(gMutex);
    gReports = new std::vector<Report>();
    setErrorStatus(StatusNoError);
    setErrorHandlerForTesting(&recordReport);
}

RecordingHandler::~RecordingHandler() {
    // The handler goes first, so that new reports no longer head for the list about to be deleted.
    setErrorHandlerForTesting(nullptr);
    std::lock_guard<std::mutex> lock(gMutex);
    delete gReports;
    gReports = nullptr;
    setErrorStatus(StatusNoError);
}

// Reads without the mutex, so threads that may still report must have finished.
const std::vector<Report>& RecordingHandler::reports() const {
    return *gReports;
}
void RecordingHandler::clear() {
    gReports->clear();
}

void expectOneBadArgument(const RecordingHandler& rec, const std::string& func,
                          const std::string& context, const char* file) {
    // ASSERT returns from this function on a mismatch, so the element access below never meets an
    // empty list.
    ASSERT_EQ(rec.reports().size(), 1u);
    const Report& r = rec.reports()[0];
    EXPECT_EQ(r.status, StatusBadArgument);
    EXPECT_EQ(r.func, func);
    EXPECT_EQ(r.context, context);
    if (file) {
        EXPECT_EQ(r.file, file);
    }
}

void expectEveryCheckHasACase(const std::vector<std::string>& functions,
                              const std::vector<CheckCaseRef>& cases,
                              const std::vector<CheckCaseRef>& elsewhere) {
    std::size_t rows = 0;
    for (const checks::Check& row : checks::kAll) {
        if (row.status != StatusBadArgument) continue;
        if (std::find(functions.begin(), functions.end(), row.function) == functions.end())
            continue;
        ++rows;
        const auto names = [&](const CheckCaseRef& c) {
            return c.func == row.function && c.context == row.text;
        };
        const bool covered = std::any_of(cases.begin(), cases.end(), names) ||
                             std::any_of(elsewhere.begin(), elsewhere.end(), names);
        EXPECT_TRUE(covered) << "no case for " << row.function << ": \"" << row.text << "\"";
    }
    // If no name matched the table, the loop would have checked nothing and the test would pass.
    EXPECT_GT(rows, 0u) << "no row of the check table names these functions";
}

std::vector<float> randomSignal(std::size_t n, uint32_t seed) {
    // The engine's sequence is fixed by the standard but the distribution's is not, so values can
    // differ between standard libraries.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

std::vector<Isa> allIsas() {
    const auto built = builtIsas();
    return {built.begin(), built.end()};
}

std::vector<Isa> availableIsas() {
    std::vector<Isa> isas;
    for (Isa isa : builtIsas())
        if (isaRunnable(isa)) isas.push_back(isa);
    return isas;
}

void IsaTest::SetUp() {
    // scope_ has forced the tier by now; skipping here keeps the test body from running on it.
    ORV_SKIP_UNLESS_RUNNABLE(GetParam());
}

}  // namespace orv::test
