// Service control for the programs: the operations of platform::ServiceControl with their lines
// written to the event log, and the wait that the machine settings give (ServiceWaitSeconds).
// Call them on one thread only (the manager's main thread, the monitor's service thread).
#pragma once

#include "platform/ServiceManager.h"

#include <QString>

namespace vantrel {

// The database server service and the monitor service, and their programs.
inline const QString kServerServiceName = QStringLiteral("FlashFilerService");
inline const QString kServerProgramFileName = QStringLiteral("ffsrvice.exe");
inline const QString kMonitorServiceName = QStringLiteral("vtMonitorSvc");
inline const QString kMonitorProgramFileName = QStringLiteral("vtmonitor.exe");
// Another server program of the product that must not run beside this server; both programs
// terminate it wherever they find it.
inline const QString kOtherServerProgramFileName = QStringLiteral("vtserver.exe");

// The full path of one of the project's programs ("ffsrvice.exe") in ExeFolder: the programs are
// installed side by side. Outside Windows they carry no ".exe".
QString ProgramInExeFolder(const QString& programFileName);

QString ServiceStatusText(const QString& name);
bool IsServiceRunning(const QString& name);
bool QueryServiceRunning(const QString& name, platform::ServiceStatus& status);
bool QueryServiceInfo(const QString& name, platform::ServiceStatus& status, QString& displayName, QString& executablePath);
bool InstallService(const QString& serviceName, const QString& displayName, const QString& executablePath);
// Raises platform::ServiceControlError.
void RemoveService(const QString& name);
bool StartNamedService(const QString& name);
bool StopNamedService(const QString& name, const QString& programFileName);
bool KillProcessByName(const QString& programFileName);

}  // namespace vantrel
