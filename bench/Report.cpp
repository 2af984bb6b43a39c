/*
 * Times each operation once on either store, prints the row at once and keeps both times under the
 * operation's name. Later rows with the same name join the same entry, so the summary takes its
 * medians across runs, in the order the operations first came. A wrong result stops nothing: it
 * marks the entry and the whole report as failed for good.
 */
#include "Report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantrel::bench {
namespace {

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy. The list must not be empty; of four values it averages those at indexes 1
// and 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintHeader() {
    std::printf("%-34s %10s %10s %10s %8s   %s\n", "operation", "records", "engine s", "SQLite s", "eng/SQL", "check / ratio range");
}

}  // namespace

void Report::StartRun(int run, int runs) {
    std::printf("\nrun %d of %d\n", run, runs);
    PrintHeader();
}

// The reference points into lines_, so it holds only until the next new operation is added. The
// record count of the first call stays.
Report::Line& Report::LineFor(const std::string& operation, std::uint64_t records) {
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.operation == operation; });
    if (found != lines_.end()) return *found;
    lines_.push_back({operation, records, {}});
    return lines_.back();
}

void Report::Row(const std::string& operation, std::uint64_t records, const std::function<bool(Store&)>& work,
                 Store& engine, Store& sqlite) {
    bool engineOk = false;
    bool sqliteOk = false;
    const double engineSeconds = Seconds([&] { engineOk = work(engine); });
    const double sqliteSeconds = Seconds([&] { sqliteOk = work(sqlite); });
    // When both stores fail, only the engine is named.
    const char* check = engineOk && sqliteOk ? "ok" : (!engineOk ? "ENGINE WRONG" : "SQLITE WRONG");
    Line& line = LineFor(operation, records);
    line.timings.push_back({engineSeconds, sqliteSeconds});
    line.ok = line.ok && engineOk && sqliteOk;
    failed_ = failed_ || !line.ok;
    std::printf("%-34s %10llu %10.3f %10.3f %8.2f   %s\n", operation.c_str(), static_cast<unsigned long long>(records),
                engineSeconds, sqliteSeconds, engineSeconds / sqliteSeconds, check);
    std::fflush(stdout);
}

void Report::PrintSummary() const {
    // A single run has no spread to show.
    if (lines_.empty() || lines_.front().timings.size() < 2) return;
    std::printf("\nmedian of %zu runs\n", lines_.front().timings.size());
    PrintHeader();
    for (const Line& line : lines_) {
        std::vector<double> engine;
        std::vector<double> sqlite;
        std::vector<double> ratios;
        for (const Timing& t : line.timings) {
            engine.push_back(t.engine);
            sqlite.push_back(t.sqlite);
            // Per-run ratios give only the range; the ratio column divides the medians. Engine 2,
            // 4, 6 s against SQLite 4, 4, 4 s prints 1.00 and 0.50-1.50.
            ratios.push_back(t.engine / t.sqlite);
        }
        const double engineMedian = Median(engine);
        const double sqliteMedian = Median(sqlite);
        std::printf("%-34s %10llu %10.3f %10.3f %8.2f   %s %.2f-%.2f\n", line.operation.c_str(),
                    static_cast<unsigned long long>(line.records), engineMedian, sqliteMedian, engineMedian / sqliteMedian,
                    line.ok ? "ok" : "WRONG", *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
}

}  // namespace vantrel::bench
