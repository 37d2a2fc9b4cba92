/*
 * Keeps one process-wide record of the last status, the error mode and the handler, and routes
 * reported errors through it. reportError stores the status, then calls the installed handler,
 * whose return value goes back to the reporter. The default handler reads the mode to choose
 * between ending the process and returning. Status is atomic, while the mode and handler are plain
 * fields, so the setters must not run while another thread may be reporting.
 */
#include "frame/context.hpp"

#include <cstdlib>
#include <type_traits>

namespace orv {

static_assert(std::is_trivially_destructible_v<LibContext>,
              "exit() must not tear down state that running kernels may read");

namespace {
// Constant-initialised: it exists before any constructor of the host runs.
constinit LibContext gContext{0, 0, &defaultErrorHandler};
}  // namespace

LibContext* getLibContext() noexcept {
    return &gContext;
}

int32_t getErrorStatus() noexcept {
    return gContext.status.load(std::memory_order_relaxed);
}

void setErrorStatus(int32_t status) noexcept {
    gContext.status.store(status, std::memory_order_relaxed);
}

int32_t getErrorMode() noexcept {
    return gContext.errorMode;
}

int32_t reportError(int32_t status, const char* funcName, const char* contextText,
                    const char* fileName, int32_t line) noexcept {
    // The two trace codes still reach the handler but leave the stored status alone, so an earlier
    // error stays readable.
    if (status != StatusBacktrace && status != StatusAutotrace) {
        setErrorStatus(status);
        // Reporting no error clears the status and must stop here: under mode 0 the default
        // handler would exit.
        if (status == StatusNoError) return 0;
    }
    return gContext.errorHandler(status, funcName, contextText, fileName, line);
}

int32_t defaultErrorHandler(int32_t status, const char*, const char*, const char*,
                            int32_t) noexcept {
    // Mode 0 is the initial setting, so an unconfigured process ends here with exit code 1.
    if (getErrorMode() == 0) std::exit(1);
    return status;
}

const char* getStatusText(int32_t status) noexcept {
    switch (status) {
        case StatusNoError:
            return "No Error";
        case StatusBacktrace:
            return "Backtrace";
        case StatusInternalError:
            return "Internal error (bad state)";
        case StatusOutOfMemory:
            return "Out of memory";
        case StatusBadArgument:
            return "Bad argument";
        case StatusUnsupportedFunction:
            return "Unsupported function";
        case StatusConvergenceFailed:
            return "Iteration convergence failed";
        case StatusAutotrace:
            return "Autotrace call";
        case StatusNullPointer:
            return "Null pointer";
        case StatusBadPointer:
            return "Bad pointer";
        case StatusBadDataStructure:
            return "Bad data structure";
        case StatusBadVectorLength:
            return "Bad vector length";
        default:
            return "Unknown error or status code";
    }
}

void setErrorHandlerForTesting(ErrorHandler handler) noexcept {
    // Null restores the default, which lets reportError call the pointer unchecked.
    gContext.errorHandler = handler ? handler : &defaultErrorHandler;
}

void setErrorModeForTesting(int32_t mode) noexcept {
    gContext.errorMode = mode;
}

}  // namespace orv
