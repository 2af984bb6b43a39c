/*
 * Reads the event log file of the current month into lines for the activity list and picks out the
 * lines that report an error.
 */
#include "ActivityLog.h"

#include "base/EventLog.h"

#include "platform/AnsiText.h"
#include "platform/Clock.h"

#include <QFile>

namespace vantrel::monitor {

std::optional<QStringList> ReadThisMonthsLog(const SharedSettings& settings) {
    QFile file(LogFilePath(settings, platform::Now()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromStdString(platform::AnsiToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The line end after the last line leaves an empty piece: "a\r\nb\r\n" splits into "a", "b"
    // and "". An empty file thus gives no lines.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool IsErrorLine(const QString& line) { return line.contains(QLatin1String("Error"), Qt::CaseSensitive); }

}  // namespace vantrel::monitor
