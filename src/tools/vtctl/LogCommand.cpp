// vtctl log: writes one status or error line to the month's event log, as the programs do.
#include "CommandLine.h"

#include "base/EventLog.h"

namespace vantrel::vtctl {
namespace {

int RunLog(const QStringList& arguments) {
    bool isError = false;
    QStringList words;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--error")) isError = true;
        else if (!optionsEnded && argument == QLatin1String("--")) optionsEnded = true;
        else if (!optionsEnded && argument.startsWith(QLatin1String("--")))
            throw UsageError("log: unknown option " + argument.toStdString());
        else words << argument;
    }
    if (words.size() != 1) throw UsageError("log takes exactly one MESSAGE (quote a message with blanks)");

    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    PrintOut(LogMessage(settings, words.front(), isError) + QLatin1Char('\n'));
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
        RunLog};
    return command;
}

}  // namespace vantrel::vtctl
