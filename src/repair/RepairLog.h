// The log of verifying or repairing table files, line by line, as the repair window shows it
// and "vtctl verify" and "vtctl repair" print it: for each file "Working on" and its path, the
// text of each stage as it starts, one line per error and per fix, the verdict and a rule of 60
// "=", and at the end "FINISHED PROCESSING ALL FILES". Single-threaded.
#pragma once

#include "RepairVerdict.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::repair {

class RepairLog {
public:
    using LineSink = std::function<void(const std::string& line)>;

    explicit RepairLog(LineSink sink) : sink_(std::move(sink)) {}

    // Verifies or repairs one table file and logs it. Returns the severity of its verdict
    // (VerdictSeverity); a file that cannot be opened or whose run fails counts as 3, and one
    // that another program holds open (TableInUseError) as kNotProcessed.
    int ProcessFile(const std::filesystem::path& path, RunKind kind);
    void Finish();

    // Optional, for a window beside the lines: the progress of the current stage, the end of
    // each run (after its verdict), and the message of a file that could not be opened or whose
    // run failed (after its verdict line).
    std::function<void(std::uint64_t position, std::uint64_t total)> OnProgress;
    std::function<void()> OnComplete;
    std::function<void(const std::string& message)> OnFailure;

private:
    void Line(const std::string& text) { sink_(text); }

    LineSink sink_;
};

// The table files ("*.ff2", any letter case) of a folder, by name.
std::vector<std::filesystem::path> TableFilesIn(const std::filesystem::path& folder);

inline constexpr const char* kFinishedLine = "FINISHED PROCESSING ALL FILES";

// The severity of a file that was not processed at all because another program holds it: says
// nothing about the table, so it ranks above every verdict.
inline constexpr int kNotProcessed = 4;

}  // namespace vantrel::repair
