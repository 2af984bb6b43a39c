/*
 * Turns an event into one line of text and appends it to a log file chosen by month. LogMessage
 * picks the kind and calls WriteLogLine, which joins date, source, kind name and message;
 * LogMessage then hands the finished line to the echo list. Folder, date format, source name and
 * echo list come from the settings record, so that has to be filled in before the first call.
 */
#include "EventLog.h"

#include "PathText.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <QRegularExpression>

#include <array>

namespace vantrel {
namespace {

// Entry i belongs to kind i + 1: kind 27 (kError) is at index 26. A new name goes at the end, with
// kLast raised; put in earlier, it would rename every kind after it.
constexpr std::array<const char*, log_kind::kLast> kLogKinds = {
    "Delete record",
    "Change record",
    "Read Email",
    "Add record",
    "Computer time corrected",
    "Communications error",
    "Export to Quickbooks",
    "Import from file",
    "Export to file",
    "Quit Vantrel",
    "User login",
    "User logout",
    "Computer time changed",
    "Backup error",
    "Restore data",
    "Start Vantrel",
    "General Error",
    "Update data from remote server",
    "Import changed data",
    "Manually Add Time Record",
    "Backup Failed",
    "Accrue Vacation/Sick",
    "Selected for drug test when clocking in",
    "Selected for drug test when clocking out",
    "Export to ADP",
    "Export to Sharp Payroll",
    "Error",
    "Status",
    "Information",
};

// System messages end in line breaks; a break inside a line would split one event in two.
// Breaks at the very end are dropped, every other run of them becomes one blank.
QString OnOneLine(QString text) {
    static const QRegularExpression trailingBreaks(QStringLiteral("[\\r\\n]+$"));
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // Trailing breaks go first, or they would turn into a blank at the end: "a\r\n\r\nb\r\n" gives
    // "a b".
    text.remove(trailingBreaks);
    text.replace(lineBreaks, QStringLiteral(" "));
    return text;
}

QString DetailParts(int kind, const QString& fileText, const QString& keyText) {
    QString parts;
    if (const QString name = LogKindName(kind); !name.isEmpty()) parts += name + QStringLiteral(". ");
    if (!fileText.isEmpty()) parts += QStringLiteral(" File: ") + fileText;
    if (!keyText.isEmpty()) parts += QStringLiteral(" Key: ") + keyText;
    return parts;
}

}  // namespace

QString LogKindName(int kind) {
    if (kind < 1 || kind > log_kind::kLast) return {};
    return QString::fromLatin1(kLogKinds[static_cast<std::size_t>(kind - 1)]);
}

// Only the date passes through FormatDateTime, since the "t" in "vtLog " and ".txt" would be read
// as a format token. The folder is joined as it stands, so it must already end in a separator.
QString LogFilePath(const SharedSettings& settings, DateTime when) {
    return settings.AppDataFolder + QStringLiteral("vtLog ") +
           FormatDateTime(QStringLiteral("mmm.yyyy"), when, settings.FileDateFormat) + QStringLiteral(".txt");
}

QString WriteLogLine(const SharedSettings& settings, int kind, const QString& fileText, const QString& keyText,
                     const QString& message) {
    const QString path = LogFilePath(settings, platform::Now());
    const QString details = DetailParts(kind, fileText, keyText);
    const QString line = OnOneLine(FileDateText(platform::Now(), settings.FileDateFormat) + QLatin1Char(' ') +
                                   settings.LogSource + QStringLiteral(": ") + details + message);
    try {
        // The 8-bit conversion and the CR LF are for the file alone; the caller gets the line
        // without either.
        const std::string bytes = platform::Utf8ToAnsi(line.toStdString()) + "\r\n";
        platform::AppendToSharedFile(ToPath(path), bytes);
    } catch (const std::exception&) {
        // A line that cannot be written is dropped; the caller still shows it.
    }
    return line;
}

QString LogMessage(const SharedSettings& settings, const QString& message, bool isError) {
    const QString line = WriteLogLine(settings, isError ? log_kind::kError : log_kind::kStatus, QString(), QString(), message);
    // Echoed even when the file write failed. The list is not owned here and must stay alive while
    // it is set.
    if (settings.LogEchoList != nullptr) settings.LogEchoList->AppendLogLine(line);
    return line;
}

QString LogMessage(const QString& message, bool isError) { return LogMessage(TheSettings(), message, isError); }

}  // namespace vantrel
