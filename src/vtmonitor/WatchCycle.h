// The monitor service's watch cycle: one pass over what the service looks after. It terminates
// the product's other server program, keeps the database server service running, and makes the
// nightly backup when the shared schedule has come due, restarting the database server after
// the backup when it has been up for more than seven days. The service thread runs one cycle
// every 30 seconds (TvtMonitorSvc); tests run cycles directly with fakes of the two interfaces.
#pragma once

#include "backup/BackupDatabase.h"
#include "base/ServiceControl.h"
#include "base/Settings.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantrel::monitor {

// The database server as the cycle reaches it: the client components of the live database.
class MonitorServer {
public:
    virtual ~MonitorServer() = default;
    // Opens the session and the database on the alias "Current". Raises when the server does
    // not answer or the alias is missing.
    virtual void OpenDatabase() = 0;
    // The cloud login of the current location, read now; empty when none is current. Raises.
    virtual CloudLogin ReadCloudLogin() = 0;
    // The full backup of the open database, under the backup lock the caller holds.
    virtual BackupOutcome Backup(const CloudLogin& login, const platform::ExclusiveLock& heldLock) = 0;
    // The server's up time from its statistics. Raises when the request fails.
    virtual std::uint64_t UpTimeSeconds() = 0;
    // Closes the database, the session and the client; never raises.
    virtual void Close() = 0;
};

// The services and processes of this computer, with the lines the operations log.
class MonitorServices {
public:
    virtual ~MonitorServices() = default;
    virtual bool KillProcessByName(const QString& programFileName) = 0;
    virtual bool IsServiceRunning(const QString& name) = 0;
    virtual bool StartNamedService(const QString& name) = 0;
    virtual bool StopNamedService(const QString& name, const QString& programFileName) = 0;
};

// An up time above this (seven days) makes the cycle restart the server after its backup.
inline constexpr std::uint64_t kLongestUpTimeSeconds = 7 * 86400;

class WatchCycle {
public:
    WatchCycle(MonitorServer& server, MonitorServices& services, SharedSettings& settings)
        : server_(server), services_(services), settings_(settings) {}

    // One cycle. Never raises: an error ends the cycle with an error line, and the next cycle
    // runs as usual. A call while a cycle runs does nothing.
    void Run();

private:
    void RunSteps();
    // True when the server service runs at the end.
    bool KeepServerRunning();
    bool BackupIsDue();
    void BackupAndCheckUpTime();
    // The server's up time, or nothing when no backup was started.
    std::optional<std::uint64_t> BackupAndReadUpTime();
    bool TakeLockAndMoveSchedule(std::unique_ptr<platform::ExclusiveLock>& lock);
    void ReloadSchedule();
    void StoreMovedSchedule(DateTime previous);
    void RestartServer();
    // Logs `line` once for the due time now in the schedule.
    void ReportOncePerDueTime(DateTime& reportedFor, const QString& line);

    MonitorServer& server_;
    MonitorServices& services_;
    SharedSettings& settings_;
    bool busy_ = false;  // CycleBusy
    DateTime missingLogReportedFor_ = 0;
    DateTime lockBusyReportedFor_ = 0;
    DateTime serverDownReportedFor_ = 0;
    // A move of the schedule the machine store did not take: while the store still holds `from`,
    // the schedule is `to`, so a store that reads but cannot be written does not bring the
    // backup back every cycle.
    struct UnsavedSchedule {
        DateTime from = 0;
        DateTime to = 0;
    };
    std::optional<UnsavedSchedule> unsaved_;
};

// The schedule after a backup made at `now`: the day after, at the time of day of `scheduled`.
DateTime NextBackupAfter(DateTime now, DateTime scheduled);

}  // namespace vantrel::monitor
