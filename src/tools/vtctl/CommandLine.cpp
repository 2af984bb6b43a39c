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

}  // namespace vantrel::vtctl
