// vtctl install, uninstall, status, start, stop, restart, pack: the server monitor's start-up
// check, status panel and server and maintenance commands without a window, on the same code,
// for servers that have no desktop. The lines they log are printed as they are written.
#include "CommandLine.h"
#include "ConsoleMonitor.h"

#include "base/Firewall.h"
#include "base/ServiceControl.h"

#include "platform/ServiceControl.h"

namespace vantrel::vtctl {
namespace {

// Only the state kRunning counts; a service in any other state is reported as not running.
bool Running(const QString& serviceName) {
    platform::ServiceStatus status;
    QueryServiceRunning(serviceName, status);
    return status.currentState == platform::service_state::kRunning;
}

// What the window's start-up check leaves behind when it worked: both services running and a
// session with the server.
int ExitForRunningServer(ConsoleMonitor& console) {
    // The session is tested first, so the services are queried only when there is one.
    return console.monitor().SessionActive() && Running(kServerServiceName) && Running(kMonitorServiceName)
               ? kExitOk
               : kExitFailure;
}

// The firewall is handled after OpenServer and whatever state that left the server in. Its result
// is kept until the end: a refused exception gives status 1 even when both services run.
int RunInstall(const Arguments&) {
    // Built first because its constructor loads the settings and sets the log source, which the
    // firewall command does for itself before the same CheckServerFirewall call.
    ConsoleMonitor console;
    console.monitor().OpenServer();
    const bool firewall = CheckServerFirewall();
    return firewall ? ExitForRunningServer(console) : kExitFailure;
}

int RunUninstall(const Arguments&) {
    ConsoleMonitor console;
    // Nothing is removed unless the stop succeeded, so a failure here leaves both services
    // installed.
    if (!console.monitor().StopServer()) return kExitFailure;
    bool removed = true;
    for (const QString& service : {kMonitorServiceName, kServerServiceName}) {
        QString display;
        QString path;
        platform::ServiceStatus status;
        // A service that is not there counts as removed, so uninstalling again is no failure.
        if (!QueryServiceInfo(service, status, display, path)) continue;  // not installed
        // Caught per service, so that a failure with the monitor service still lets the database
        // server's be tried. The failure is logged and remembered for the exit status.
        try {
            RemoveService(service);
        } catch (const std::exception& error) {
            console.monitor().AddLog(QString::fromStdString(error.what()), true);
            removed = false;
        }
    }
    return removed ? kExitOk : kExitFailure;
}

// Missing contact with the server is not the end of this command: the error is noted, the rows are
// printed all the same, and only the exit status tells the difference.
int RunStatus(const Arguments&) {
    ConsoleMonitor console;
    bool connected = true;
    try {
        console.monitor().Connect();
        // Skipped when Connect raises; if this call raises instead, the status is reported as not
        // connected too.
        console.monitor().ComputeDatabaseAgeAndSize();
    } catch (const std::exception& error) {
        connected = false;
        // Goes to standard error, so that standard output carries only the name and value rows for
        // a script to read.
        PrintError(QStringLiteral("vtctl: status: not connected: %1\n").arg(QString::fromStdString(error.what())));
    }
    // Comes after the attempt to connect, so that the rows show its outcome; the view collects
    // them and the loop below prints them in the order they were first set.
    console.monitor().RefreshStatus();
    QString text;
    for (const auto& [name, value] : console.view().rows()) text += name + QLatin1Char('\t') + value + QLatin1Char('\n');
    PrintOut(text);
    return connected ? kExitOk : kExitFailure;
}

// The same start-up check as RunInstall, without its separate firewall step.
int RunStart(const Arguments&) {
    ConsoleMonitor console;
    console.monitor().OpenServer();
    return ExitForRunningServer(console);
}

int RunStop(const Arguments&) {
    ConsoleMonitor console;
    // The answer of StopServer alone decides the status; the services are not queried again.
    return console.monitor().StopServer() ? kExitOk : kExitFailure;
}

int RunRestart(const Arguments&) {
    ConsoleMonitor console;
    console.monitor().AddLog(QStringLiteral("Restarting server..."));
    console.monitor().StopServer();
    console.monitor().OpenServer();
    // Judged by the state after the new start, not by what StopServer returned.
    return ExitForRunningServer(console);
}

int RunPack(const Arguments&) {
    ConsoleMonitor console;
    try {
        // Tried first, so that without a server the command ends before any backup or packing
        // begins.
        console.monitor().Connect();
    } catch (const std::exception& error) {
        PrintError(QStringLiteral("vtctl: pack: Please start server first. (%1)\n").arg(QString::fromStdString(error.what())));
        return kExitFailure;
    }
    const bool backedUp = console.maintenance().BackupNow();
    console.maintenance().PackDatabase();
    // A failed backup gives status 1 even if the server is running again; after a good one the
    // state of the server decides.
    return backedUp ? ExitForRunningServer(console) : kExitFailure;
}

// Shared ending of the install and uninstall help texts.
constexpr char kServiceNote[] =
    "The services are FlashFilerService (the database server ffsrvice) and vtMonitorSvc (the\n"
    "monitor service vtmonitor), from this program's folder. Every line logged is also printed.\n";

}  // namespace

const Command& InstallCommand() {
    // Static because Command keeps only the raw pointer from c_str(): a plain local string would
    // be gone after the first call and leave that pointer dangling. It stands before `command` so
    // that it exists when the pointer is taken.
    static const std::string help = std::string(
        "Usage: vtctl install\n"
        "\n"
        "Runs the server monitor's start-up check without a window: installs both services when\n"
        "they are missing or of another version, starts them, points the aliases Current, Backup\n"
        "and Sample at the product's folders, and adds the firewall exception of the server (as\n"
        "vtctl firewall add). Exit status 0 when both services run, the server answers and the\n"
        "firewall took the exception (or no firewall manager is active).\n\n") +
        kServiceNote;
    static const Command command{"install", "set up and start both services without a window", help.c_str(), {},
                                 RunInstall};
    return command;
}

const Command& UninstallCommand() {
    // Joined at run time like the install text, and static for the same reason.
    static const std::string help = std::string(
        "Usage: vtctl uninstall\n"
        "\n"
        "Stops both services, the monitor service first, and removes them. The data, the backups\n"
        "and the settings stay. Exit status 0 when both are stopped and removed.\n\n") +
        kServiceNote;
    static const Command command{"uninstall", "stop and remove both services", help.c_str(), {}, RunUninstall};
    return command;
}

const Command& StatusCommand() {
    // The help is a single literal here and in the commands below, so it needs no string object to
    // keep it alive.
    static const Command command{
        "status", "print the rows of the server monitor's status panel",
        "Usage: vtctl status\n"
        "\n"
        "Connects to this computer's server, without touching the services, and prints the rows\n"
        "of the server monitor's status panel, refreshed once, as name, a tab, the value. Exit\n"
        "status 1 when no server answers (the rows that need none are still printed).\n",
        {}, RunStatus};
    return command;
}

const Command& StartCommand() {
    static const Command command{
        "start", "start the server as the window's Start Server does",
        "Usage: vtctl start\n"
        "\n"
        "The server monitor's Start Server: the start-up check, which starts both services.\n"
        "Exit status 0 when both run and the server answers.\n",
        {}, RunStart};
    return command;
}

const Command& StopCommand() {
    // No usageStatus is given, so extra words on the line end with the default status 2, apart
    // from the 1 of a failed stop.
    static const Command command{
        "stop", "stop the server as the window's Stop Server does",
        "Usage: vtctl stop\n"
        "\n"
        "The server monitor's Stop Server: stops the monitor service first, so that it does not\n"
        "start the server again, then the database server. Exit status 0 when neither runs.\n",
        {}, RunStop};
    return command;
}

const Command& RestartCommand() {
    static const Command command{
        "restart", "stop and start the server as the window's Restart Server does",
        "Usage: vtctl restart\n"
        "\n"
        "The server monitor's Restart Server: Stop Server, then the start-up check. Exit status 0\n"
        "when both services run again and the server answers.\n",
        {}, RunRestart};
    return command;
}

const Command& PackCommand() {
    // Status 1 stands for three different endings of RunPack, so a caller must read the printed
    // lines to tell a missing server from a failed backup or a failed restart.
    static const Command command{
        "pack", "back up, then pack every table of the data folder",
        "Usage: vtctl pack\n"
        "\n"
        "The server monitor's Pack Database: a full backup through the running server (as vtctl\n"
        "backup, moving the nightly schedule to tomorrow), then both services are stopped, every\n"
        "table of the data folder is packed in process, and everything is started again. Exit\n"
        "status 1 when the server does not answer, the backup made no ZIP, or the server does\n"
        "not run again afterwards.\n",
        {}, RunPack};
    return command;
}

}  // namespace vantrel::vtctl
