// vtmonitor: the monitor service program. Run by the service manager as vtMonitorSvc; INSTALL
// and UNINSTALL register and remove the service (SILENT: nothing printed on success), and
// --console runs the same watch loop in the foreground until Ctrl+C or SIGTERM.
#include "ServerLink.h"
#include "vtMonitorMain.h"

#include "base/EventLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

constexpr char kUsage[] =
    "Usage: vtmonitor INSTALL|UNINSTALL [SILENT]\n"
    "       vtmonitor --console\n"
    "       vtmonitor                      (as started by the service manager)\n"
    "\n"
    "The Vantrel monitor service vtMonitorSvc: keeps the database server service\n"
    "FlashFilerService running, makes the nightly backup at the time the machine setting\n"
    "NextBackup holds, and ends any running vtserver program. It logs to the monthly event log.\n";

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const platform::ServiceCommandLine commandLine = platform::ParseServiceCommandLine(argc, argv);
    if (AsksForHelp(commandLine.otherArguments)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QCoreApplication application(argc, argv);
    SharedSettings& settings = TheSettings();
    try {
        LoadSettings(settings);  // also seeds the random schedule
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vtmonitor: %s\n", error.what());
        return 2;
    }
    settings.ProductTitle = QStringLiteral("Vantrel Monitor");
    settings.LogSource = QStringLiteral("Monitor");
    monitor::SystemServices services;
    monitor::TvtMonitorSvc service(
        settings, services, [&settings] { return std::make_unique<monitor::ServerLink>(settings); },
        monitor::LoadWatchTiming());
    return platform::RunServiceProgram(monitor::MonitorServiceDefinition(settings), service, commandLine);
}
