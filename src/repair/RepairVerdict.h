// The verdict of one verification or repair run of one table file: the closing text that the
// repair window and "vtctl verify/repair" both write, and the severity the command line turns
// into its exit status. Pure functions of the run's outcome.
#pragma once

#include "ffrepcnst.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::repair {

enum class RunKind { Verify, Repair };

struct RunOutcome {
    RunKind kind = RunKind::Verify;
    std::vector<int> errorCodes;      // every error reported, in order
    std::size_t fixCount = 0;
    bool errorLimitReached = false;
    std::optional<std::string> failure;  // the message of an exception that ended the run early
    std::uint64_t recordsCompleted = 0;  // kept by the pack with a value completed or a BLOB emptied
    std::uint64_t recordsSetAside = 0;   // left out of the packed table, written to the side file
    std::string sideFile;                // where both kinds are listed, a line per record
};

// The highest repair class among the codes (rcReportOnly when there are none).
TffRepairClass HighestClass(const std::vector<int>& codes);

// The verdict text; paragraphs are separated by two CR LF pairs.
std::string VerdictText(const RunOutcome& outcome);

// 0 no error; 1 errors repaired or repairable in place; 2 the table needs or got a pack (errors
// that are only reported count here too: nothing repairs them in place); 3 the table cannot be
// saved, or the run did not complete.
int VerdictSeverity(const RunOutcome& outcome);

}  // namespace vantrel::repair
