// What every vtctl command shares, in plain C++: each command declares its syntax, the
// dispatcher parses the line against it, and the command runs on the parsed arguments and
// returns the process's exit status. Bad usage raises UsageError, which the dispatcher reports
// in one line with the command's usage status (2 unless the command says otherwise).
//
// The table commands (sample, verify, repair) need nothing more, so the Windows build without Qt
// has them too (cmake/windows); CommandLine.h adds what the other commands take from Qt.
#pragma once

#include "Arguments.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::vtctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
    const char* name;
    const char* synopsis;  // one line for the command list
    const char* help;      // the whole text of "vtctl COMMAND --help"
    Syntax syntax;
    int (*run)(const Arguments& arguments);
    int usageStatus = kExitUsage;  // the exit status of a line that does not fit the syntax
};

const Command& SampleCommand();
const Command& VerifyCommand();
const Command& RepairCommand();

// Runs the command that the line names, or prints the list of `commands`, and gives the exit
// status. `line` holds the program's arguments after its name, in UTF-8.
int RunCommandLine(const std::vector<const Command*>& commands, const std::vector<std::string>& line);

// Writes UTF-8 text to standard output or standard error.
void WriteOut(std::string_view text);
void WriteError(std::string_view text);

// What the table commands take from the installation, found in one of two places: with Qt
// through the settings (TableCommandSettings.cpp), without it straight from the registry and
// the build's defaults (TableCommandsWithoutQt.cpp).
// The key phrase of stored passwords (a secret: never printed).
std::string InstallationScrambleKey();
// Zips the tables of each mask (a file, or a folder's "*.ff2") into BackupFolder before a
// repair; gives the lines to print. Raises when a backup cannot be made.
std::vector<std::string> BackUpTablesBeforeRepair(const std::vector<std::string>& masks);
// Why tables were held open and left alone: the usual holder is this computer's database server.
std::string TablesInUseExplanation();

}  // namespace vantrel::vtctl
