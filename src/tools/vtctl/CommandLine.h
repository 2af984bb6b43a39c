// The commands of vtctl and what they share: each command reads its own arguments and returns
// the process's exit status. Bad usage raises UsageError, which main reports in one line with
// status 2.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vantrel::vtctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    const char* synopsis;     // one line for the command list
    const char* help;         // the whole text of "vtctl COMMAND --help"
    int (*run)(const QStringList& arguments);
};

const Command& SettingsCommand();
const Command& LogCommand();
const Command& SampleCommand();
const Command& ServerTimeCommand();
const Command& AliasesCommand();
const Command& TablesCommand();
const Command& StatsCommand();
const Command& ServersCommand();
const Command& VerifyCommand();
const Command& RepairCommand();
const Command& ServiceCommand();
const Command& BackupCommand();
const Command& ArchiveCommand();
const Command& CloudCommand();
const Command& ScheduleCommand();
const Command& AccessKeyCommand();

// Writes UTF-8 text to standard output or standard error.
void PrintOut(const QString& text);
void PrintError(const QString& text);

bool IsHelpFlag(const QString& argument);

}  // namespace vantrel::vtctl
