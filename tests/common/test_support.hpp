// Shared test helpers: a recording error handler and ISA selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// n values drawn uniformly from [-1, 1) by a generator seeded with seed.
std::vector<float> randomSignal(std::size_t n, uint32_t seed);

// The instruction sets this machine can run: always Scalar, and Avx2 where available.
std::vector<Isa> availableIsas();

// Forces an instruction set for the lifetime of the object.
class IsaScope {
  public:
    explicit IsaScope(Isa isa) { forceIsa(isa); }
    ~IsaScope() { forceIsa(detectedIsa()); }
    IsaScope(const IsaScope&) = delete;
    IsaScope& operator=(const IsaScope&) = delete;
};

}  // namespace orv::test
