// vtctl COMMAND [ARGUMENTS]: see Usage below. Exit status 0 on success, 1 when the command
// failed, 2 for bad usage; verify and repair report their verdict in it instead (see their help).
#include "CommandLine.h"

#include <QCoreApplication>

#include <vector>
#include <exception>

using namespace vantrel::vtctl;

namespace {

// A command is reachable only when it stands in this list, and the order here is the order in the
// usage text. The pointers stay valid because each shown command function returns a static object.
const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> commands = {
        &InstallCommand(),    &UninstallCommand(), &StatusCommand(),  &StartCommand(),    &StopCommand(),
        &RestartCommand(),    &PackCommand(),      &SettingsCommand(), &LogCommand(),     &SampleCommand(),
        &VerifyCommand(),     &RepairCommand(),    &ServerTimeCommand(), &AliasesCommand(), &TablesCommand(),
        &StatsCommand(),      &ServersCommand(),   &BackupCommand(),  &ArchiveCommand(),  &CloudCommand(),
        &ScheduleCommand(),   &ServiceCommand(),     &FirewallCommand(),
        &AccessKeyCommand(),  &UpdateCommand(),   &BrowseCommand(),  &SearchCommand(),  &RestoreCommand()};
    return commands;
}

QString Usage() {
    QString text = QStringLiteral(
        "Usage: vtctl COMMAND [ARGUMENTS]\n"
        "\n"
        "Drives the Vantrel Server programs' own code from the command line.\n"
        "Set VANTREL_SANDBOX to a folder to keep all machine state below it.\n"
        "\n"
        "Commands:\n");
    // The width -12 pads the name on the right, so "verify" gets six blanks before the two of the
    // pattern. A longer name is not cut; it only pushes its synopsis to the right.
    for (const Command* command : Commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(command->name), -12).arg(QString::fromLatin1(command->synopsis));
    return text + QStringLiteral("\nRun \"vtctl COMMAND --help\" for the arguments of a command.\n");
}

// The match is exact, including case: "Verify" or a shortened name finds nothing and gives
// nullptr, which Dispatch turns into a usage error.
const Command* FindCommand(const QString& name) {
    for (const Command* command : Commands())
        if (name == QLatin1String(command->name)) return command;
    return nullptr;
}

int ReportUsageError(const UsageError& error, int status) {
    PrintError(QStringLiteral("vtctl: %1\n").arg(QString::fromStdString(error.what())));
    return status;
}

// The list is taken by value because the command name is removed from it; what remains are the
// command's own arguments.
int Dispatch(QStringList arguments) {
    if (arguments.isEmpty()) throw UsageError("no command given (see vtctl --help)");
    const QString name = arguments.takeFirst();
    if (IsHelpFlag(name)) {
        PrintOut(Usage());
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) throw UsageError("unknown command \"" + name.toStdString() + "\" (see vtctl --help)");
    // Answered before parsing, since the syntax would otherwise demand the command's words: "vtctl
    // verify --help" names no PATH. With further arguments beside it, the flag goes to
    // ParseArguments like the rest.
    if (arguments.size() == 1 && IsHelpFlag(arguments.front())) {
        PrintOut(QString::fromLatin1(command->help));
        return kExitOk;
    }
    std::vector<std::string> line;
    for (const QString& argument : arguments) line.push_back(argument.toStdString());
    // Caught here because only here the command, and so its status, is known: "vtctl verify"
    // without a PATH ends with 4, while an unknown command passes to main and ends with 2. Other
    // exceptions also pass to main.
    try {
        return command->run(ParseArguments(command->name, command->syntax, line));
    } catch (const UsageError& error) {
        return ReportUsageError(error, command->usageStatus);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    try {
        // mid(1) drops the program's own name. Without further arguments the list is empty, which
        // Dispatch reports as a usage error.
        return Dispatch(application.arguments().mid(1));
    } catch (const UsageError& error) {
        return ReportUsageError(error, kExitUsage);
    } catch (const std::exception& error) {
        PrintError(QStringLiteral("vtctl: %1\n").arg(QString::fromStdString(error.what())));
        return kExitFailure;
    }
}
