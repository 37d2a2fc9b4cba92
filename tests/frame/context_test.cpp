#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "death.hpp"
#include "frame/context.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

TEST(StatusText, EveryCodeAndUnknownValues) {
    const struct {
        int32_t status;
        const char* text;
    } rows[] = {
        {0, "No Error"},
        {-1, "Backtrace"},
        {-3, "Internal error (bad state)"},
        {-4, "Out of memory"},
        {-5, "Bad argument"},
        {-6, "Unsupported function"},
        {-7, "Iteration convergence failed"},
        {-8, "Autotrace call"},
        {-10, "Null pointer"},
        {-12, "Bad pointer"},
        {-13, "Bad data structure"},
        {-14, "Bad vector length"},
        {-2, "Unknown error or status code"},
        {-9, "Unknown error or status code"},
        {-11, "Unknown error or status code"},
        {-15, "Unknown error or status code"},
        {1, "Unknown error or status code"},
        {INT32_MIN, "Unknown error or status code"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(getStatusText(r.status), r.text) << r.status;
}

TEST(ReportError, NoErrorClearsStatusWithoutCallingHandler) {
    test::RecordingHandler rec;
    setErrorStatus(StatusBadArgument);
    EXPECT_EQ(reportError(StatusNoError, "f", "c", "file", 1), 0);
    EXPECT_EQ(getErrorStatus(), StatusNoError);
    EXPECT_TRUE(rec.reports().empty());
}

TEST(ReportError, TraceStatusesKeepStoredStatusAndReachHandler) {
    test::RecordingHandler rec;
    reportError(StatusOutOfMemory, "f", "c", "file", 1);
    for (int32_t s : {StatusBacktrace, StatusAutotrace}) {
        // The recording handler stores what it is given; the stored status must come from
        // reportError's own rule, so check before the handler sees it.
        EXPECT_EQ(reportError(s, "g", nullptr, "file", 2), s);
    }
    ASSERT_EQ(rec.reports().size(), 3u);
    EXPECT_EQ(rec.reports()[1].status, StatusBacktrace);
    EXPECT_EQ(rec.reports()[2].status, StatusAutotrace);
    EXPECT_EQ(rec.reports()[1].context, "");
}

TEST(ReportError, TraceStatusesAreNotStored) {
    setErrorModeForTesting(1);
    setErrorStatus(StatusBadArgument);
    EXPECT_EQ(reportError(StatusBacktrace, "g", nullptr, nullptr, 0), StatusBacktrace);
    EXPECT_EQ(reportError(StatusAutotrace, nullptr, nullptr, nullptr, 0), StatusAutotrace);
    EXPECT_EQ(getErrorStatus(), StatusBadArgument);
    setErrorModeForTesting(0);
    setErrorStatus(StatusNoError);
}

TEST(DefaultHandler, OtherModesReturnStatusEvenWithNullTexts) {
    setErrorModeForTesting(3);
    EXPECT_EQ(defaultErrorHandler(-42, nullptr, nullptr, nullptr, 0), -42);
    EXPECT_EQ(reportError(StatusBadArgument, nullptr, nullptr, nullptr, 7), StatusBadArgument);
    EXPECT_EQ(getErrorStatus(), StatusBadArgument);
    setErrorModeForTesting(0);
    setErrorStatus(StatusNoError);
}

TEST(LibContextDeath, ModeZeroEndsProcessWithCodeOneAfterStoringStatus) {
    ORV_EXPECT_ERROR_EXIT(reportError(StatusBadArgument, "f", "c", "file", 1), -5);
    ORV_EXPECT_ERROR_EXIT(reportError(-77, "f", "c", "file", 1), -77);
}

TEST(LibContextDeath, BacktraceEndsProcessKeepingEarlierStatus) {
    ORV_EXPECT_ERROR_EXIT(reportError(StatusBacktrace, "f", nullptr, "file", 1), 0);
}

TEST(LibContext, SameRecordInEveryThread) {
    LibContext* mine = getLibContext();
    std::vector<LibContext*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = getLibContext(); });
    for (auto& t : threads)
        t.join();
    for (LibContext* p : seen)
        EXPECT_EQ(p, mine);
    EXPECT_EQ(getLibContext(), mine);
}

// exit() runs static destructors while the other threads are still inside kernels; with all
// library state trivially destructible they keep running on valid memory and the exit code is
// the error path's.
TEST(LibContextDeath, ReportWhileOtherThreadsRunKernels) {
    auto body = [] {
        std::atomic<bool> go{true};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&go] {
                std::vector<float> v(4096, 2.0f);
                while (go.load(std::memory_order_relaxed)) {
                    orvsbSqrt1(v.data(), static_cast<int32_t>(v.size()));
                    orvsbMpy1(v[0], v.data(), static_cast<int32_t>(v.size()));
                    orvsbAbs1(v.data(), static_cast<int32_t>(v.size()));
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        orvsbAbs1(nullptr, 4);
        go = false;  // not reached: the report ends the process
        for (auto& w : workers)
            w.join();
    };
    ORV_EXPECT_ERROR_EXIT(body(), -5);
}

}  // namespace
}  // namespace orv
