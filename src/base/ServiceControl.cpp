/*
 * Passes service operations on to platform::ServiceControl, converting the strings both ways.
 * Control builds a new platform object for each call, so a changed ServiceWaitSeconds counts from
 * the next call on. LoadSettings has to run first: before it, the wait is the record's default and
 * ExeFolder is empty.
 */
#include "ServiceControl.h"

#include "EventLog.h"

#include "platform/ServiceControl.h"

namespace vantrel {
namespace {

class EventLogLines : public platform::ServiceLog {
public:
    void Status(const std::string& line) override { LogMessage(QString::fromStdString(line), false); }
    void Error(const std::string& line) override { LogMessage(QString::fromStdString(line), true); }
};

platform::ServiceControl Control() {
    // Static, because the log is handed to an object that is returned: a local one would be gone
    // before that object is used.
    static EventLogLines lines;
    return platform::ServiceControl(lines, std::chrono::seconds(TheSettings().ServiceWaitSeconds));
}

std::string Text(const QString& text) { return text.toStdString(); }

}  // namespace

QString ProgramInExeFolder(const QString& programFileName) {
#ifdef _WIN32
    return TheSettings().ExeFolder + programFileName;
#else
    QString name = programFileName;
    // The suffix is matched in any case and a name without it stays as it is: "vtmonitor.exe" and
    // "vtmonitor" both give "vtmonitor".
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
    return TheSettings().ExeFolder + name;
#endif
}

QString ServiceStatusText(const QString& name) { return QString::fromStdString(Control().ServiceStatusText(Text(name))); }

bool IsServiceRunning(const QString& name) { return Control().IsServiceRunning(Text(name)); }

bool QueryServiceRunning(const QString& name, platform::ServiceStatus& status) {
    return Control().QueryServiceRunning(Text(name), status);
}

bool QueryServiceInfo(const QString& name, platform::ServiceStatus& status, QString& displayName, QString& executablePath) {
    std::string display;
    std::string path;
    // Both output texts are replaced whatever the result, so a caller's earlier values do not
    // survive a false.
    const bool result = Control().QueryServiceInfo(Text(name), status, display, path);
    displayName = QString::fromStdString(display);
    executablePath = QString::fromStdString(path);
    return result;
}

bool InstallService(const QString& serviceName, const QString& displayName, const QString& executablePath) {
    return Control().InstallService(Text(serviceName), Text(displayName), Text(executablePath));
}

void RemoveService(const QString& name) { Control().RemoveService(Text(name)); }

bool StartNamedService(const QString& name) { return Control().StartNamedService(Text(name)); }

bool StopNamedService(const QString& name, const QString& programFileName) {
    return Control().StopNamedService(Text(name), Text(programFileName));
}

bool KillProcessByName(const QString& programFileName) {
    // A static call that bypasses Control, so neither the event log adapter nor the configured
    // wait is passed along.
    return platform::ServiceControl::KillProcessByName(Text(programFileName));
}

}  // namespace vantrel
