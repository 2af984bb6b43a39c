// vtctl service status|install|remove|start|stop NAME: the service control of the programs, for
// operators and checks. The lines the operations log go to the event log and to standard output.
#include "CommandLine.h"
#include "ServerSession.h"

#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/ServiceControl.h"
#include "base/Settings.h"
#include "dbserver/protocol/AccessKey.h"

#include "platform/Folders.h"
#include "platform/ServiceControl.h"

#include <QFileInfo>

namespace vantrel::vtctl {
namespace {

constexpr char kHelp[] =
    "Usage: vtctl service status NAME\n"
    "       vtctl service install NAME [--display-name TEXT] [--program PATH]\n"
    "       vtctl service remove NAME [--program-file FILE]\n"
    "       vtctl service start NAME\n"
    "       vtctl service stop NAME [--program-file FILE]\n"
    "\n"
    "Controls the service NAME through the local service manager, as the programs do, and\n"
    "writes the lines they log to the event log and to standard output.\n"
    "  status   prints the status text: display name, state and program path (exit\n"
    "           status 1 when the service is not installed)\n"
    "  install  registers the service; defaults for FlashFilerService and vtMonitorSvc are\n"
    "           their programs in this program's folder and their product names\n"
    "  remove   stops a service that runs first (as stop does), so that no process is\n"
    "           left that nothing can stop by name\n"
    "  stop     terminates the processes of FILE (default: the registered program's file\n"
    "           name) when the service does not stop in time. FlashFilerService stopped\n"
    "           alone is started again by a running vtMonitorSvc; \"vtctl stop\" stops both\n"
    "Exit status: 0 when the operation succeeded, 1 when it failed.\n";

// An empty text means that the option was not given. The defaults are filled in later, by
// FillInstallDefaults for an install and by ProgramFileOf for a stop or remove.
struct ServiceArguments {
    QString action;
    QString name;
    QString displayName;
    QString program;
    QString programFile;
};

// The first two words are read without a check, which rests on the command's syntax asking for
// exactly two.
ServiceArguments ServiceArgumentsOf(const Arguments& arguments) {
    return {Text(arguments.words()[0]), Text(arguments.words()[1]), OptionText(arguments, "--display-name"),
            OptionText(arguments, "--program"), OptionText(arguments, "--program-file")};
}

// Completes only what was left empty, so given options win. For FlashFilerService the display name
// becomes "Vantrel Server " with the version, and the program is ffsrvice in this program's
// folder.
void FillInstallDefaults(ServiceArguments& arguments, const SharedSettings& settings) {
    const bool server = arguments.name.compare(kServerServiceName, Qt::CaseInsensitive) == 0;
    const bool monitor = arguments.name.compare(kMonitorServiceName, Qt::CaseInsensitive) == 0;
    if (arguments.displayName.isEmpty() && server) arguments.displayName = "Vantrel Server " + settings.VersionText;
    if (arguments.displayName.isEmpty() && monitor) arguments.displayName = "Vantrel Monitor " + settings.VersionText;
    // Comes after the two product names, as the last resort: a service of another name is
    // displayed under that name.
    if (arguments.displayName.isEmpty()) arguments.displayName = arguments.name;
    if (arguments.program.isEmpty() && (server || monitor))
        arguments.program = FromPath(platform::ExecutableFolder() / (server ? "ffsrvice" : "vtmonitor"));
    // Only a service other than the two known ones can get here without a program, as there is no
    // default to offer for it.
    if (arguments.program.isEmpty()) throw UsageError("service install: give the program with --program PATH");
}

// Letter case is ignored because Windows service names ignore it, so "flashfilerservice" gets the
// same treatment.
bool IsServer(const QString& name) { return name.compare(kServerServiceName, Qt::CaseInsensitive) == 0; }

// Without --program-file: the file name of the program the service is registered with.
QString ProgramFileOf(const ServiceArguments& arguments) {
    // The answer is read from the registration, so this has to run while the service is still
    // installed; RunRemove asks before it removes. The query's result is not checked: when no path
    // comes back, the file name is empty as well.
    if (!arguments.programFile.isEmpty()) return arguments.programFile;
    platform::ServiceStatus status;
    QString displayName;
    QString executablePath;
    QueryServiceInfo(arguments.name, status, displayName, executablePath);
    return QFileInfo(executablePath).fileName();
}

// Gives only the bare state number. RunRemove calls it twice, before the stop and after a failed
// one, and takes 0 to mean that there is nothing to stop.
std::uint32_t StateOf(const QString& name) {
    platform::ServiceStatus status;
    QueryServiceRunning(name, status);
    return status.currentState;
}

// The status text goes to standard output in both cases. The note on a missing service goes to the
// error output, so a script that reads the text does not get it mixed in.
int RunStatus(const QString& name) {
    platform::ServiceStatus status;
    QString displayName;
    QString executablePath;
    const bool installed = QueryServiceInfo(name, status, displayName, executablePath);
    PrintOut(ServiceStatusText(name) + QLatin1Char('\n'));
    if (!installed) PrintError(QStringLiteral("vtctl: service status: %1 is not installed\n").arg(name));
    return installed ? kExitOk : kExitFailure;
}

// A service deleted while it runs keeps its process, which nothing can stop by name afterwards:
// it is stopped first, as the window's reinstall does, and stays installed when it will not stop.
int RunRemove(const ServiceArguments& arguments) {
    const QString& name = arguments.name;
    const std::uint32_t state = StateOf(name);
    // The order of the tests matters. A stop is tried only for a service that has a state other
    // than stopped, and the state is read again only when that stop reports failure. A service
    // that ended just after the wait is thus still removed: running, stop failed, now stopped
    // leads on to the removal.
    if (state != 0 && state != platform::service_state::kStopped && !StopNamedService(name, ProgramFileOf(arguments)) &&
        StateOf(name) != platform::service_state::kStopped) {
        LogMessage(QStringLiteral("%1 still runs; it is not removed.").arg(name), true);
        return kExitFailure;
    }
    // RemoveService reports failure by throwing. It is caught here so that the reason reaches the
    // event log and the echo, and the command ends with status 1.
    try {
        RemoveService(name);
        return kExitOk;
    } catch (const platform::ServiceControlError& error) {
        LogMessage(QString::fromStdString(error.what()), true);
        return kExitFailure;
    }
}

// The monitor service starts a stopped database server again in its next watch cycle.
int RunStop(const ServiceArguments& arguments) {
    // The exit status comes from this result alone; the warning that may follow does not change
    // it.
    const bool stopped = StopNamedService(arguments.name, ProgramFileOf(arguments));
    // Checked after the stop, and given even when the stop failed. It concerns only the database
    // server, and only while the monitor service is running.
    if (IsServer(arguments.name) && IsServiceRunning(kMonitorServiceName))
        PrintError(QStringLiteral("vtctl: %1 runs and starts %2 again within a minute; \"vtctl stop\" stops both, "
                                  "the monitor service first.\n")
                       .arg(kMonitorServiceName, kServerServiceName));
    return stopped ? kExitOk : kExitFailure;
}

// Loads the settings and sets up logging once for all the actions, then chooses by the first word.
// The action must match exactly, in lower case.
int Run(const Arguments& commandArguments) {
    ServiceArguments arguments = ServiceArgumentsOf(commandArguments);
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    // Has to be a named object: it echoes until Run is left, by a return or an exception, while an
    // unnamed one would be gone at the end of this line.
    const LogEchoToOutput echo;
    // Refers into arguments, which FillInstallDefaults changes later; that is harmless because it
    // fills only the display name and the program.
    const QString& name = arguments.name;
    if (arguments.action == QLatin1String("status")) return RunStatus(name);
    if (arguments.action == QLatin1String("install")) {
        // Comes first, since it can throw a usage error, and at that point neither the access key
        // nor the service has been touched.
        FillInstallDefaults(arguments, settings);
        // The server's clients need the installation's access key from the start.
        if (IsServer(name))
            db::wire::EnsureAccessKey(db::wire::DefaultAccessKeyFile());
        return InstallService(name, arguments.displayName, arguments.program) ? kExitOk : kExitFailure;
    }
    if (arguments.action == QLatin1String("remove")) return RunRemove(arguments);
    if (arguments.action == QLatin1String("start")) return StartNamedService(name) ? kExitOk : kExitFailure;
    if (arguments.action == QLatin1String("stop")) return RunStop(arguments);
    // Reached only when no action matched, so a new action needs its branch above this line as
    // well as an entry in the help text.
    throw UsageError("service: unknown action \"" + arguments.action.toStdString() + "\" (see vtctl service --help)");
}

}  // namespace

// The options belong to the command as a whole. Each action reads the ones it needs: install the
// display name and program, stop and remove the program file.
const Command& ServiceCommand() {
    static const Command command{
        "service", "status|install|remove|start|stop NAME: control a service", kHelp,
        {{{"--display-name", "TEXT"}, {"--program", "PATH"}, {"--program-file", "FILE"}}, 2, 2,
         "needs an action and a service name"},
        Run};
    return command;
}

}  // namespace vantrel::vtctl
