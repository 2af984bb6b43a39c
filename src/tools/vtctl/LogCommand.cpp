// vtctl log: writes one status or error line to the month's event log, as the programs do.
#include "CommandLine.h"

#include "base/EventLog.h"

namespace vantrel::vtctl {
namespace {

int RunLog(const Arguments& arguments) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    PrintOut(LogMessage(settings, Text(arguments.words().front()), arguments.Has("--error")) + QLatin1Char('\n'));
    return kExitOk;
}

}  // namespace

const Command& LogCommand() {
    static const Command command{
        "log", "write a line to the month's event log",
        "Usage: vtctl log [--error] [--] MESSAGE\n"
        "\n"
        "Appends MESSAGE to this month's event log in the application-data folder as a status\n"
        "line, or as an error line with --error, with the source word \"vtctl\", and prints the\n"
        "line that was written.\n",
        {{{"--error", ""}}, 1, 1, "takes exactly one MESSAGE (quote a message with blanks)"},
        RunLog};
    return command;
}

}  // namespace vantrel::vtctl
