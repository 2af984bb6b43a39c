// Settings of the table benchmark: from VANTREL_BENCH_* environment variables, then from the
// command line (which wins).
#pragma once

#include "TimesData.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantrel::bench {

struct BenchSettings {
    std::size_t records = 1'000'000;
    int runs = 3;  // each operation's median over the runs is reported
    std::size_t blobRecords = 20'000;
    std::uint32_t blobMinBytes = 2 * 1024;
    std::uint32_t blobMaxBytes = 50 * 1024;
    std::size_t memoryTableMb = 200;  // the large table of the peak-memory phases; 0 skips them
    std::uint32_t blockSize = 4096;
    std::size_t cacheMb = 20;
    InsertOrder order = InsertOrder::Time;
    std::filesystem::path folder;  // empty: a fresh temporary folder, removed afterwards
    bool keepFiles = false;
};

// Raises std::invalid_argument for an unknown option or a value out of range.
BenchSettings ParseSettings(int argc, char** argv);
const char* SettingsUsage();

}  // namespace vantrel::bench
