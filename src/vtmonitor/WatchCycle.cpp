#include "WatchCycle.h"

#include "base/EventLog.h"
#include "base/ServiceControl.h"

#include "platform/Clock.h"

#include <QFileInfo>

namespace vantrel::monitor {
namespace {

// Closes the database connection on every way out of the backup steps.
class ClosesServer {
public:
    explicit ClosesServer(MonitorServer& server) : server_(server) {}
    ~ClosesServer() { server_.Close(); }
    ClosesServer(const ClosesServer&) = delete;
    ClosesServer& operator=(const ClosesServer&) = delete;

private:
    MonitorServer& server_;
};

}  // namespace

DateTime NextBackupAfter(DateTime now, DateTime scheduled) {
    return platform::DateOf(now) + 1.0 + platform::TimeOf(scheduled);
}

void WatchCycle::Run() {
    if (busy_) return;
    busy_ = true;
    try {
        RunSteps();
    } catch (const std::exception& error) {
        LogMessage(settings_, QString::fromStdString(error.what()), true);
    } catch (...) {
        LogMessage(settings_, QStringLiteral("Unknown error in the watch cycle."), true);
    }
    busy_ = false;
}

void WatchCycle::RunSteps() {
    services_.KillProcessByName(kOtherServerProgramFileName);
    const bool serverRuns = KeepServerRunning();
    ReloadSchedule();
    if (!BackupIsDue()) return;
    // Whatever answers on the port while the service does not run is another program's server:
    // its data is not this computer's to back up.
    if (!serverRuns) {
        ReportOncePerDueTime(serverDownReportedFor_,
                             QStringLiteral("Backup due at %1 waits: %2 does not run.")
                                 .arg(FormatDateIfSet(QStringLiteral("c"), settings_.NextBackup), kServerServiceName));
        return;
    }
    BackupAndCheckUpTime();
}

// The server monitor may have moved the schedule; a move of our own that could not be stored
// still holds unless the store shows a different time by now.
void WatchCycle::ReloadSchedule() {
    LoadNextBackup(settings_);
    if (!unsaved_) return;
    if (settings_.NextBackup != unsaved_->from) {
        unsaved_.reset();
        return;
    }
    settings_.NextBackup = unsaved_->to;
    if (SaveNextBackup(settings_)) unsaved_.reset();
}

bool WatchCycle::KeepServerRunning() {
    if (services_.IsServiceRunning(kServerServiceName)) return true;
    services_.StartNamedService(kServerServiceName);
    if (services_.IsServiceRunning(kServerServiceName)) return true;
    services_.StopNamedService(kServerServiceName, kServerProgramFileName);
    services_.StartNamedService(kServerServiceName);
    return services_.IsServiceRunning(kServerServiceName);
}

bool WatchCycle::BackupIsDue() {
    if (platform::Now() < settings_.NextBackup) return false;
    const QString logTable = settings_.DataFolder + QStringLiteral("log.ff2");
    if (QFileInfo::exists(logTable)) return true;
    // The schedule stays, so the backup is made in the first cycle that finds the file; one line
    // tells the operator why it waits.
    ReportOncePerDueTime(missingLogReportedFor_,
                         QStringLiteral("Backup due at %1 waits: %2 does not exist.")
                             .arg(FormatDateIfSet(QStringLiteral("c"), settings_.NextBackup), logTable));
    return false;
}

void WatchCycle::BackupAndCheckUpTime() {
    const std::optional<std::uint64_t> upTime = BackupAndReadUpTime();
    // The connection is closed by now, so it does not outlive the server it was made to.
    if (upTime && *upTime > kLongestUpTimeSeconds) RestartServer();
}

std::optional<std::uint64_t> WatchCycle::BackupAndReadUpTime() {
    ClosesServer closes(server_);
    server_.OpenDatabase();
    std::unique_ptr<platform::ExclusiveLock> lock;
    if (!TakeLockAndMoveSchedule(lock)) return std::nullopt;
    const CloudLogin login = server_.ReadCloudLogin();
    server_.Backup(login, *lock);  // logs its own failures
    lock.reset();
    return server_.UpTimeSeconds();
}

// Moved before the backup, so a failed backup is not retried before the next day. A backup
// that is running elsewhere (the server monitor's) keeps the schedule: the next cycle tries again.
bool WatchCycle::TakeLockAndMoveSchedule(std::unique_ptr<platform::ExclusiveLock>& lock) {
    lock = TryTakeBackupLock(settings_);
    if (!lock) {
        ReportOncePerDueTime(lockBusyReportedFor_,
                             QStringLiteral("Backup due at %1 waits: another backup is running on this computer.")
                                 .arg(FormatDateIfSet(QStringLiteral("c"), settings_.NextBackup)));
        return false;
    }
    StoreMovedSchedule(settings_.NextBackup);
    return true;
}

void WatchCycle::StoreMovedSchedule(DateTime previous) {
    settings_.NextBackup = NextBackupAfter(platform::Now(), previous);
    if (SaveNextBackup(settings_)) {
        unsaved_.reset();
        return;
    }
    if (!unsaved_) unsaved_ = UnsavedSchedule{previous, 0};
    unsaved_->to = settings_.NextBackup;
    LogMessage(settings_,
               QStringLiteral("The next backup time %1 could not be stored; it is kept until the store takes it.")
                   .arg(FormatDateIfSet(QStringLiteral("c"), settings_.NextBackup)),
               true);
}

void WatchCycle::RestartServer() {
    LogMessage(settings_, QStringLiteral("Restarting Server (up over 7 days)"), false);
    services_.StopNamedService(kServerServiceName, kServerProgramFileName);
    services_.StartNamedService(kServerServiceName);
}

void WatchCycle::ReportOncePerDueTime(DateTime& reportedFor, const QString& line) {
    if (reportedFor == settings_.NextBackup) return;
    reportedFor = settings_.NextBackup;
    LogMessage(settings_, line, false);
}

}  // namespace vantrel::monitor
