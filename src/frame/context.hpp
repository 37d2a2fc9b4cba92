// Library-wide state and the single error path.
#pragma once

#include <atomic>
#include <cstdint>

namespace orv {

enum Status : int32_t {
    StatusNoError = 0,
    StatusBacktrace = -1,
    StatusInternalError = -3,
    StatusOutOfMemory = -4,
    StatusBadArgument = -5,
    StatusUnsupportedFunction = -6,
    StatusConvergenceFailed = -7,
    StatusAutotrace = -8,
    StatusNullPointer = -10,
    StatusBadPointer = -12,
    StatusBadDataStructure = -13,
    StatusBadVectorLength = -14,
};

using ErrorHandler = int32_t (*)(int32_t status, const char* funcName, const char* contextText,
                                 const char* fileName, int32_t line);

// Every member is trivially destructible: the error path calls exit(), which runs static
// destructors while other threads may still be inside a kernel that reads this record.
struct LibContext {
    std::atomic<int32_t> status;
    int32_t errorMode;
    ErrorHandler errorHandler;
};

LibContext* getLibContext() noexcept;
int32_t getErrorStatus() noexcept;
void setErrorStatus(int32_t status) noexcept;
int32_t getErrorMode() noexcept;
int32_t reportError(int32_t status, const char* funcName, const char* contextText,
                    const char* fileName, int32_t line) noexcept;
int32_t defaultErrorHandler(int32_t status, const char* funcName, const char* contextText,
                            const char* fileName, int32_t line) noexcept;
const char* getStatusText(int32_t status) noexcept;

// Test hooks: the library itself never calls these.
void setErrorHandlerForTesting(ErrorHandler handler) noexcept;
void setErrorModeForTesting(int32_t mode) noexcept;

}  // namespace orv

// Reports a failed argument check; the line number is informational.
#define ORV_REPORT(status, func, text, file) \
    ::orv::reportError((status), (func), (text), (file), __LINE__)
