// The sample database of the time-clock product: the tables "times", "log", "loc", "id" and
// "employees", one table file "<name>.ff2" each, filled with a few years of made-up but
// plausible data. Everything except the locations' cloud passwords follows from the options,
// so the same options give the same files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::sample {

inline constexpr int kMaxEmployees = 1000;
inline constexpr int kMaxYears = 30;

struct SampleOptions {
    int employees = 25;            // 1 .. kMaxEmployees
    int years = 3;                 // 1 .. kMaxYears of history
    std::uint32_t blockSize = 4096;
    int lastDay = 0;               // day number of the history's last day
    std::string scrambleKey;       // the installation's key phrase of stored passwords; a secret
    bool replace = false;          // write over sample tables already in the folder
};

struct TableSummary {
    std::string name;
    std::uint64_t records = 0;
};

// The names of the tables, in the order of the summary.
const std::vector<std::string>& SampleTableNames();

// The sample table files that `folder` holds already.
std::vector<std::filesystem::path> ExistingSampleTables(const std::filesystem::path& folder);

// Writes every table into `folder`, creating the folder when missing. Raises
// std::invalid_argument for options out of range, StorageError when the folder holds one of the
// tables already and `replace` is not set, and the engine's errors; the files a failed call
// created are removed again.
std::vector<TableSummary> WriteSampleDatabase(const std::filesystem::path& folder, const SampleOptions& options);

}  // namespace vantrel::sample
