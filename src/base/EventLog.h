// The monthly event log shared by both programs: AppDataFolder + "vtLog mmm.yyyy.txt", one line
// per event, "<file date> <source>: <kind>. [ File: f][ Key: k]<message>", in the system's
// 8-bit encoding with CR LF line ends. Each line is appended with the file opened for that line
// only, so the two programs can write to the same file.
#pragma once

#include "Settings.h"

#include <QString>
#include <QStringList>

namespace vantrel {

// Receives every line logged through LogMessage, for the server monitor's activity list.
class LogEchoSink {
public:
    virtual ~LogEchoSink() = default;
    virtual void AppendLogLine(const QString& line) = 0;
};

namespace log_kind {
inline constexpr int kNone = 0;
inline constexpr int kError = 27;
inline constexpr int kStatus = 28;
inline constexpr int kLast = 29;
}  // namespace log_kind

// Name of a kind from 1 to 29; empty for any other index.
QString LogKindName(int kind);

// The month's log file for the moment `when`.
QString LogFilePath(const SharedSettings& settings, DateTime when);

// Composes the line and appends it to the month's file. Never raises: the caller gets the line
// even when it could not be written. Line breaks inside the texts become single blanks so that
// one event stays one line.
QString WriteLogLine(const SharedSettings& settings, int kind, const QString& fileText, const QString& keyText,
                     const QString& message);

// Logs a status line (kind "Status") or, with `isError`, an error line (kind "Error"), and echoes
// it to LogEchoList when one is set.
QString LogMessage(const SharedSettings& settings, const QString& message, bool isError);

// The same for the process's settings record.
QString LogMessage(const QString& message, bool isError = false);

}  // namespace vantrel
