#include "CommandLine.h"

#include <cstdio>

namespace vantrel::vtctl {

void PrintOut(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

bool IsHelpFlag(const QString& argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QString OptionText(const Arguments& arguments, std::string_view option, const QString& fallback) {
    const auto value = arguments.Value(option);
    return value ? Text(*value) : fallback;
}

}  // namespace vantrel::vtctl
