// A console reporter that also keeps each benchmark's time per iteration, so that a program can
// print ratios once all cases have run: the median when repetitions were asked for (the machine
// may be shared), else the single run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nsPerIter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            nsPerIter[r.run_name.str()] = r.GetAdjustedRealTime() *
                                          benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                          benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    // 0 when the case did not run.
    double get(const std::string& name) const {
        auto it = nsPerIter.find(name);
        return it == nsPerIter.end() ? 0.0 : it->second;
    }
};
