/*
 * Joins the Qt side of the commands to the plain C++ side: text crosses as UTF-8 in both
 * directions, and typed times and progress are brought into the form the rest expects.
 */
#include "CommandLine.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace vantrel::vtctl {

void PrintOut(const QString& text) { WriteOut(text.toStdString()); }

void PrintError(const QString& text) { WriteError(text.toStdString()); }

void ShowTerminalProgress(const QString& what, int percent) {
    if (isatty(STDERR_FILENO) == 0) return;
    // The carriage return makes each call overwrite the one before.
    std::fprintf(stderr, "\r%s %3d%%%s", what.toUtf8().constData(), percent, percent >= 100 ? "\n" : "");
    std::fflush(stderr);
}

DateTime ParseScheduleTime(const QString& written) {
    QString text = written;
    // "2024-05-01T22:30:00" becomes "2024.05.01 22.30.00"; the error below still quotes the text
    // as typed.
    text.replace(QLatin1Char('-'), QLatin1Char('.')).replace(QLatin1Char(':'), QLatin1Char('.')).replace(QLatin1Char('T'), QLatin1Char(' '));
    const DateTime value = ParseFileDate(text);
    if (value <= 0) throw UsageError("TIME must be yyyy.mm.dd hh.nn.ss or yyyy-mm-dd hh:mm:ss, not \"" + written.toStdString() + "\"");
    return value;
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QString OptionText(const Arguments& arguments, std::string_view option, const QString& fallback) {
    const auto value = arguments.Value(option);
    // An option given with an empty text yields that text, not the fallback.
    return value ? Text(*value) : fallback;
}

}  // namespace vantrel::vtctl
