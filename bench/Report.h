// The table of figures: one row per operation with the engine's and SQLite's times and their
// ratio (lower is better for the engine), printed as each run goes, then the medians over runs.
#pragma once

#include "Store.h"

#include <functional>
#include <string>
#include <vector>

namespace vantrel::bench {

class Report {
public:
    void StartRun(int run, int runs);
    // Times `work` on the engine, then on SQLite; `work` says whether the store gave the
    // expected result.
    void Row(const std::string& operation, std::uint64_t records, const std::function<bool(Store&)>& work,
             Store& engine, Store& sqlite);
    // Median times per operation over the runs, with the spread of the ratio.
    void PrintSummary() const;
    bool failed() const { return failed_; }

private:
    struct Timing {
        double engine;
        double sqlite;
    };
    struct Line {
        std::string operation;
        std::uint64_t records;
        std::vector<Timing> timings;
        bool ok = true;
    };
    Line& LineFor(const std::string& operation, std::uint64_t records);

    std::vector<Line> lines_;
    bool failed_ = false;
};

}  // namespace vantrel::bench
