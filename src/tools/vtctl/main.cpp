// vtctl COMMAND [ARGUMENTS]: see Usage below. Exit status 0 on success, 1 when the command
// failed, 2 for bad usage; verify and repair report their verdict in it instead (see their help).
#include "CommandLine.h"

#include <QCoreApplication>

#include <string>
#include <vector>

using namespace vantrel::vtctl;

namespace {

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

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::vector<std::string> line;
    for (const QString& argument : application.arguments().mid(1)) line.push_back(argument.toStdString());
    return RunCommandLine(Commands(), line);
}
