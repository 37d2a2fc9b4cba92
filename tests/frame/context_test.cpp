#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "death.hpp"
#include "frame/context.hpp"
#include "orv.h"
#include "test_support.hpp"

namespace orv {
namespace {

// Every status the library reports has a text of its own; any other value, however far out,
// gets the one text for unknown codes rather than an empty or stale string.
TEST(StatusText, KnownCodesDistinctOthersUnknown) {
    const std::string unknown = getStatusText(1);
    const std::vector<int32_t> reported = {
        StatusNoError,           StatusBacktrace,        StatusInternalError,
        StatusOutOfMemory,       StatusBadArgument,      StatusUnsupportedFunction,
        StatusConvergenceFailed, StatusAutotrace,        StatusNullPointer,
        StatusBadPointer,        StatusBadDataStructure, StatusBadVectorLength};
    std::set<std::string> texts;
    for (int32_t s : reported) {
        const std::string t = getStatusText(s);
        EXPECT_FALSE(t.empty()) << s;
        EXPECT_NE(t, unknown) << s;
        texts.insert(t);
    }
    EXPECT_EQ(texts.size(), reported.size());
    for (int32_t s = -64; s <= 64; ++s)
        if (std::find(reported.begin(), reported.end(), s) == reported.end()) {
            EXPECT_EQ(getStatusText(s), unknown) << s;
        }
    EXPECT_EQ(getStatusText(INT32_MIN), unknown);
    EXPECT_EQ(getStatusText(INT32_MAX), unknown);
    EXPECT_EQ(std::string(getStatusText(StatusBadArgument)), "Bad argument");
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

// The error status belongs to the process: a failure reported on one thread is what another
// thread reads afterwards, and a report on one thread does not lose one made on another.
TEST(LibContext, StatusIsSharedBetweenThreads) {
    test::RecordingHandler rec;
    std::thread([] { orvsbAbs1(nullptr, 4); }).join();
    EXPECT_EQ(getErrorStatus(), StatusBadArgument);
    setErrorStatus(StatusNoError);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] { orvsbSqrt1(nullptr, 1); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(getErrorStatus(), StatusBadArgument);
    EXPECT_EQ(rec.reports().size(), 9u);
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
