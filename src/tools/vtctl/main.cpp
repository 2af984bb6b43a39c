// vtctl COMMAND [ARGUMENTS]: see Usage below. Exit status 0 on success, 1 when the command
// failed, 2 for bad usage; verify and repair report their verdict in it instead (see their help).
#include "CommandLine.h"

#include <QCoreApplication>

#include <array>
#include <exception>

using namespace vantrel::vtctl;

namespace {

const std::array<const Command*, 16>& Commands() {
    static const std::array<const Command*, 16> commands = {
        &SettingsCommand(),   &LogCommand(),     &SampleCommand(),  &VerifyCommand(), &RepairCommand(),
        &ServerTimeCommand(), &AliasesCommand(), &TablesCommand(),  &StatsCommand(),  &ServersCommand(),
        &BackupCommand(),     &ArchiveCommand(), &CloudCommand(),   &ScheduleCommand(), &ServiceCommand(),
        &AccessKeyCommand()};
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
    for (const Command* command : Commands())
        text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(command->name), -12).arg(QString::fromLatin1(command->synopsis));
    return text + QStringLiteral("\nRun \"vtctl COMMAND --help\" for the arguments of a command.\n");
}

const Command* FindCommand(const QString& name) {
    for (const Command* command : Commands())
        if (name == QLatin1String(command->name)) return command;
    return nullptr;
}

int Dispatch(QStringList arguments) {
    if (arguments.isEmpty()) throw UsageError("no command given (see vtctl --help)");
    const QString name = arguments.takeFirst();
    if (IsHelpFlag(name)) {
        PrintOut(Usage());
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) throw UsageError("unknown command \"" + name.toStdString() + "\" (see vtctl --help)");
    if (arguments.size() == 1 && IsHelpFlag(arguments.front())) {
        PrintOut(QString::fromLatin1(command->help));
        return kExitOk;
    }
    return command->run(arguments);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    try {
        return Dispatch(application.arguments().mid(1));
    } catch (const UsageError& error) {
        PrintError(QStringLiteral("vtctl: %1\n").arg(QString::fromStdString(error.what())));
        return kExitUsage;
    } catch (const std::exception& error) {
        PrintError(QStringLiteral("vtctl: %1\n").arg(QString::fromStdString(error.what())));
        return kExitFailure;
    }
}
