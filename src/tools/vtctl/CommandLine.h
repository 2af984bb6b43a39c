// The commands of vtctl that take Qt, and what they share besides Command.h.
#pragma once

#include "Command.h"

#include "base/DateFormat.h"

#include <QString>
#include <QStringList>

namespace vantrel::vtctl {

const Command& SettingsCommand();
const Command& LogCommand();
const Command& ServerTimeCommand();
const Command& AliasesCommand();
const Command& TablesCommand();
const Command& StatsCommand();
const Command& ServersCommand();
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

// WriteOut and WriteError for Qt's texts.
void PrintOut(const QString& text);
void PrintError(const QString& text);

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
