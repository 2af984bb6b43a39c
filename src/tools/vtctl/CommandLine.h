// The commands of vtctl and what they share: each command declares its syntax, main parses the
// line against it, and the command runs on the parsed arguments and returns the process's exit
// status. Bad usage raises UsageError, which main reports in one line with the command's usage
// status (2 unless the command says otherwise).
#pragma once

#include "Arguments.h"

#include "base/DateFormat.h"

#include <QString>
#include <QStringList>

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
const Command& InstallCommand();
const Command& UninstallCommand();
const Command& StatusCommand();
const Command& StartCommand();
const Command& StopCommand();
const Command& RestartCommand();
const Command& PackCommand();
const Command& FirewallCommand();
const Command& AccessKeyCommand();
const Command& UpdateCommand();
const Command& BrowseCommand();
const Command& SearchCommand();
const Command& RestoreCommand();

// Writes UTF-8 text to standard output or standard error.
void PrintOut(const QString& text);
void PrintError(const QString& text);

bool IsHelpFlag(const QString& argument);

// "what  42%" on one line of the terminal, ended at 100; nothing when standard error is not a
// terminal.
void ShowTerminalProgress(const QString& what, int percent);

// A backup time in the stored form "yyyy.mm.dd[ hh.nn[.ss]]", or the same with "-" and ":" (and
// "T") as ISO 8601 writes it. Raises UsageError.
DateTime ParseScheduleTime(const QString& written);

// An option's value or a word as the Qt side of a command takes it.
QString Text(const std::string& utf8);
QString OptionText(const Arguments& arguments, std::string_view option, const QString& fallback = QString());

}  // namespace vantrel::vtctl
